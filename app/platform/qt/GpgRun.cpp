/*
 * Runs one gpg command in a home folder of its own and passes its output, or an error text, to
 * `done`. The constructor does all the work of starting it; each outcome, from a missing program
 * to a normal exit, goes through finish(), which delivers it from the event loop. Destroying the
 * object earlier means that `done` is not called.
 */
#include "platform/qt/GpgRun.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace platform {

GpgRun::GpgRun(const QStringList &arguments, Done done) : done_(std::move(done)) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gpg"));
    if (program.isEmpty() || !home_.isValid()) {
        finish(std::nullopt, program.isEmpty()
                                 ? QCoreApplication::translate("GpgRun", "gpg is not installed")
                                 : home_.errorString());
        return;
    }
    // Starts empty, so gpg inherits none of the user's variables. The program is given by its full
    // path and needs no PATH, and the C locale keeps its messages untranslated.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process_.setProcessEnvironment(environment);
    process_.setProgram(program);
    // The caller's arguments come last because gpg expects its options before the command's file
    // names.
    process_.setArguments(QStringList{QStringLiteral("--homedir"), home_.path(),
                                      QStringLiteral("--batch"), QStringLiteral("--no-tty"),
                                      QStringLiteral("--no-autostart")} +
                          arguments);
    QObject::connect(&process_, &QProcess::finished, &reports_, [this] {
        // Trimmed so that the last piece after the split is a real line: "a\nb\n" gives "b". With
        // no error output the text is empty.
        const QByteArray error = process_.readAllStandardError().trimmed();
        if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
            finish(process_.readAllStandardOutput(), QString());
        else
            finish(std::nullopt, QString::fromUtf8(error.split('\n').last()));
    });
    QObject::connect(&process_, &QProcess::errorOccurred, &reports_,
                     [this](QProcess::ProcessError error) {
                         // A program that fails to start emits no finished(). A crash emits both
                         // signals, so reacting to other errors here would call `done` twice.
                         if (error == QProcess::FailedToStart)
                             finish(std::nullopt, process_.errorString());
                     });
    process_.start(QIODevice::ReadOnly);
}

GpgRun::~GpgRun() {
    // Ending a process that still runs can emit finished(), which must not reach the handlers
    // while this object is being destroyed.
    QObject::disconnect(&process_, nullptr, &reports_, nullptr);
}

// One event-loop turn later, so that `done` may destroy this object.
void GpgRun::finish(const std::optional<QByteArray> &output, const QString &error) {
    // The call is queued on reports_ and is dropped if that object goes first. Early failures in
    // the constructor also arrive this way, after the caller holds the finished object.
    QMetaObject::invokeMethod(
        &reports_, [this, output, error] { done_(output, error); }, Qt::QueuedConnection);
}

} // namespace platform
