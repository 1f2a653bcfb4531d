#include "FlashJob.h"

#include "platform/FileManager.h"
#include "platform/Log.h"

#include <utility>

FlashJob::FlashJob(FlashTarget target, std::vector<ToolCommand> commands,
                   platform::Services &services, FlashJobDelegate &delegate)
    : target_(std::move(target)), commands_(std::move(commands)), services_(services),
      delegate_(delegate) {}

FlashJob::~FlashJob() = default;

void FlashJob::start() {
    phase_ = 0;
    startPhase();
}

void FlashJob::startPhase() {
    const ToolCommand &command = commands_.at(phase_);
    task_ = services_.newTask(*this);
    task_->setLaunchPath(command.program);
    task_->setArguments(command.arguments);
    task_->setEnvironment(command.environment);
    qCInfo(lcFlasher).noquote() << task_->launchPath() << task_->arguments()
                                << task_->environment();
    output_ = Utf8Stream();
    progress_ = FlashProgress(platform::fileSize(target_.imagePath).value_or(0));
    lastLine_ = LastLine();
    task_->launch();
}

void FlashJob::terminate() {
    if (!task_)
        return;
    // Taken out of the member first, so task_ is already empty during the wait and a second call
    // returns at once.
    const std::unique_ptr<platform::Task> task = std::move(task_);
    task->terminate();
    task->waitUntilExit();
}

void FlashJob::abandon() {
    if (!task_)
        return;
    qCInfo(lcFlasher).noquote() << "leaving" << task_->launchPath() << "to finish on its own";
    task_->release();
    task_.reset();
}

void FlashJob::readNotification(platform::Task &, const QByteArray &data) {
    if (data.isEmpty()) {
        phaseEnded();
        return;
    }
    qCInfo(lcFlasher, "received %d bytes", int(data.size()));
    const QString text = output_.decode(data);
    lastLine_.append(text);
    if (!text.isEmpty())
        delegate_.flashJobOutput(*this, text);
    // The progress reader gets the raw bytes, not the decoded text. A percentage is reported when
    // it first becomes known and then only when a chunk changes it.
    const std::optional<double> before = progress_.percentDone();
    progress_.read(data);
    const std::optional<double> after = progress_.percentDone();
    if (after && after != before)
        delegate_.flashJobProgress(*this, *after);
}

void FlashJob::phaseEnded() {
    qCInfo(lcFlasher, "flashing done");
    // Ends here, after its report, whatever the delegate does with the job.
    const std::unique_ptr<platform::Task> ended = std::move(task_);
    const QString rest = output_.finish();
    lastLine_.append(rest);
    if (!rest.isEmpty())
        delegate_.flashJobOutput(*this, rest);
    ended->waitUntilExit();
    if (ended->terminatedBySignal() || ended->terminationStatus() != 0) {
        const QString reason =
            ended->terminatedBySignal()
                ? QStringLiteral("ended by a signal")
                : QStringLiteral("exit status %1").arg(ended->terminationStatus());
        delegate_.flashJobFailed(
            *this, {FlashFailure::Kind::ToolFailed, phase_, reason, lastLine_.text()});
        return;
    }
    if (phase_ + 1 < commands_.size()) {
        ++phase_;
        startPhase();
        return;
    }
    delegate_.flashJobSucceeded(*this);
}

void FlashJob::taskDidFailToLaunch(platform::Task &, const QString &reason) {
    const std::unique_ptr<platform::Task> ended = std::move(task_);
    qCWarning(lcFlasher).noquote()
        << "cannot start" << commands_.at(phase_).program << "-" << reason;
    delegate_.flashJobFailed(*this, {FlashFailure::Kind::NotStarted, phase_, reason, QString()});
}
