#include "core/BundleCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

constexpr int toolTimeoutMs = 30000;

// Runs "fwxfer -h" with the one variable a flash job gives it; answers what
// went wrong, or nothing.
QString runToolHelp(const QString &tool, const QString &resources) {
    QProcess process;
    process.setProgram(tool);
    process.setArguments({QStringLiteral("-h")});
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), resources);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("fwxfer -h did not finish: %1").arg(process.errorString());
    }
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("fwxfer -h failed with status %1:\n%2")
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(output));
    if (!output.contains("Usage: fwxfer"))
        return QStringLiteral("fwxfer -h printed no usage text:\n%1")
            .arg(QString::fromLocal8Bit(output));
    return {};
}

} // namespace

int checkBundle(const platform::Services &services, QTextStream &out, QTextStream &err) {
    const QString tool =
        QDir::cleanPath(services.pathForAuxiliaryExecutable(QStringLiteral("fwxfer")));
    const QString resources = QDir::cleanPath(services.resourcePath());
    out << "fwxfer: " << tool << "\nresources: " << resources << Qt::endl;

    QString problem;
    if (tool.isEmpty())
        problem = QStringLiteral("the tool fwxfer is not in the application's bundle");
    else if (!QFileInfo(tool).isExecutable())
        problem = QStringLiteral("the tool fwxfer is missing: no executable file at %1").arg(tool);
    else if (!QFileInfo(resources).isDir())
        problem = QStringLiteral("the resource folder is missing: %1").arg(resources);
    else
        problem = runToolHelp(tool, resources);
    if (!problem.isEmpty()) {
        err << "quorvel-flasher: " << problem << Qt::endl;
        return 1;
    }
    out << "fwxfer -h: ok" << Qt::endl;
    return 0;
}
