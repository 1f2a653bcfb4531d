#include "platform/qt/QtTask.h"

#include "platform/qt/Log.h"

#include <QProcessEnvironment>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int terminateGraceMs = 1000;
} // namespace

QtTask::QtTask(TaskDelegate &delegate) : delegate_(delegate) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setInputChannelMode(QProcess::ForwardedInputChannel);
    grace_.setSingleShot(true);
    QObject::connect(&grace_, &QTimer::timeout, &reports_, [this] { process_.kill(); });
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &reports_,
                     [this] { deliverOutput(); });
    QObject::connect(&process_, &QProcess::finished, &reports_, [this] { processFinished(); });
    QObject::connect(&process_, &QProcess::errorOccurred, &reports_,
                     [this](QProcess::ProcessError error) { processError(error); });
}

QtTask::~QtTask() {
    QObject::disconnect(&process_, nullptr, &reports_, nullptr);
    if (process_.state() != QProcess::NotRunning)
        kill();
}

void QtTask::setEnvironment(const QMap<QString, QString> &environment) {
    environment_ = environment;
    // An empty QProcessEnvironment gives the child nothing but what is inserted.
    QProcessEnvironment exact;
    for (auto entry = environment.cbegin(); entry != environment.cend(); ++entry)
        exact.insert(entry.key(), entry.value());
    process_.setProcessEnvironment(exact);
}

void QtTask::setInheritedDescriptors(const QList<int> &descriptors) {
    inherited_.assign(descriptors.cbegin(), descriptors.cend());
}

void QtTask::launch() {
    // Runs in the child, between fork and exec.
    process_.setChildProcessModifier([inherited = inherited_] {
        // A terminal's Ctrl-C goes to its foreground process group: the
        // application decides what becomes of the tool, not the key.
        ::setpgid(0, 0);
        for (const int fd : inherited)
            ::fcntl(fd, F_SETFD, 0);
    });
    process_.start(launchPath_, arguments_);
}

void QtTask::release() {
    QObject::disconnect(&process_, nullptr, &reports_, nullptr);
    grace_.stop();
    process_.release();
}

// Asks the tool to end; one that is still running after a short grace is
// killed, from the event loop or by a wait, so that a wait on the thread
// that paints the window is bounded whatever the tool does with SIGTERM.
void QtTask::terminate() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    terminated_ = true;
    grace_.start(terminateGraceMs);
}

// Without terminate() this is only called for a child that has reported its
// end, so it returns at once. After it, the wait lasts at most what is left of
// the grace, then the kill's short wait.
void QtTask::waitUntilExit() {
    if (process_.state() == QProcess::NotRunning)
        return;
    if (!terminated_) {
        process_.waitForFinished(-1);
        return;
    }
    if (!grace_.isActive() || !process_.waitForFinished(int(grace_.remainingTime())))
        kill();
}

// No wait on the thread that paints the window lasts longer than the
// process's short wait after SIGKILL.
void QtTask::kill() {
    grace_.stop();
    if (!process_.end())
        release();
}

bool QtTask::terminatedBySignal() const {
    return process_.exitStatus() == QProcess::CrashExit;
}

void QtTask::deliverOutput() {
    const QByteArray chunk = process_.readAllStandardOutput();
    if (!chunk.isEmpty())
        delegate_.readNotification(*this, chunk);
}

// QProcess reports the exit, not the end of the pipe: whatever it read last
// goes out first, then the end.
void QtTask::processFinished() {
    deliverOutput();
    QMetaObject::invokeMethod(
        &reports_, [this] { delegate_.readNotification(*this, QByteArray()); },
        Qt::QueuedConnection);
}

// A program that fails to start never finishes; a crash is reported through
// finished() as well and needs nothing here.
void QtTask::processError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
        return;
    const QString reason = process_.errorString();
    QMetaObject::invokeMethod(
        &reports_, [this, reason] { delegate_.taskDidFailToLaunch(*this, reason); },
        Qt::QueuedConnection);
}

} // namespace platform
