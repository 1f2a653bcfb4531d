#include "core/BundleCheck.h"

#include "Info.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTranslator>

namespace {

constexpr int toolTimeoutMs = 30000;

// Where udev also reads rules: an administrator's copy of the rule counts.
const QStringList udevRuleFolders = {QStringLiteral("/etc/udev/rules.d"),
                                     QStringLiteral("/run/udev/rules.d")};

// The platform plugins that open windows on a desktop, by file name.
const QStringList desktopPlatforms = {QStringLiteral("libqxcb.so"),
                                      QStringLiteral("libqwayland-generic.so"),
                                      QStringLiteral("libqwayland-egl.so")};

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

QString checkTool(const QString &tool, const QString &resources, QTextStream &out) {
    out << "fwxfer: " << tool << Qt::endl;
    if (!QFileInfo(tool).isExecutable())
        return QStringLiteral("the tool fwxfer is missing: no executable file at %1").arg(tool);
    const QString problem = runToolHelp(tool, resources);
    if (problem.isEmpty())
        out << "fwxfer -h: ok" << Qt::endl;
    return problem;
}

// Each language the application is built with has a translation that loads.
QString checkTranslations(const QString &folder, QTextStream &out) {
    out << "translations: " << folder << Qt::endl;
    for (const QString &language : QString::fromLatin1(info::languages).split(QLatin1Char(';'))) {
        const QString name = QStringLiteral("quorvel-flasher_%1.qm").arg(language);
        QTranslator translator;
        if (!translator.load(name, folder))
            return QStringLiteral("the translation %1 is missing or unreadable in %2")
                .arg(name, folder);
    }
    return {};
}

QString checkUdevRule(const QString &bundleFolder, QTextStream &out) {
    const QString name = QString::fromLatin1(info::udevRule);
    for (const QString &folder : QStringList{bundleFolder} + udevRuleFolders) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile()) {
            out << "udev rule: " << path << Qt::endl;
            return {};
        }
    }
    return QStringLiteral("the udev rule %1 is missing: it is not in %2, so the phone cannot be "
                          "opened without root rights")
        .arg(name, (QStringList{bundleFolder} + udevRuleFolders).join(QStringLiteral(", ")));
}

QString checkPlatformPlugin(QTextStream &out) {
    const QString folder =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    QStringList found;
    for (const QString &plugin : desktopPlatforms) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + plugin))
            found << plugin;
    }
    out << "platform plugins: " << folder << " (" << found.join(QStringLiteral(", ")) << ")"
        << Qt::endl;
    if (found.isEmpty())
        return QStringLiteral("no platform plugin for X11 or Wayland is installed in %1, so no "
                              "window can open (Debian package qt6-qpa-plugins)")
            .arg(folder);
    return {};
}

} // namespace

int checkBundle(const platform::Bundle &bundle, QTextStream &out, QTextStream &err) {
    const QStringList problems = {
        checkTool(QDir::cleanPath(bundle.pathForAuxiliaryExecutable(QStringLiteral("fwxfer"))),
                  QDir::cleanPath(bundle.resourcePath()), out),
        checkTranslations(bundle.translationsPath(), out),
        checkUdevRule(bundle.udevRulesPath(), out),
        checkPlatformPlugin(out),
    };
    int status = 0;
    for (const QString &problem : problems) {
        if (problem.isEmpty())
            continue;
        err << "quorvel-flasher: " << problem << Qt::endl;
        status = 1;
    }
    return status;
}
