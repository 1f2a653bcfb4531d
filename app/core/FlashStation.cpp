#include "core/FlashStation.h"

#include "core/FlashCommands.h"
#include "platform/qt/FileManager.h"

#include <QDateTime>
#include <algorithm>

FlashStation::FlashStation(platform::Services &services, FlashHistory &history)
    : services_(services), history_(history) {}

FlashStation::~FlashStation() = default;

bool FlashStation::canStart(const std::optional<QString> &port) const {
    if (!port)
        return jobs_.empty() && ending_.empty();
    for (const auto *held : {&jobs_, &ending_}) {
        if (held->count(QString()) || held->count(*port))
            return false;
    }
    return true;
}

FlashJob *FlashStation::start(const Request &request, QString &readBackError,
                              std::shared_ptr<platform::Inhibitor> hold) {
    if (!canStart(request.port))
        return nullptr;
    FlashOptions options{request.port, request.verify, QString(), 0};
    std::unique_ptr<ReadBackFile> readBack;
    if (request.verify) {
        readBack = std::make_unique<ReadBackFile>();
        if (!readBack->isValid()) {
            readBackError = readBack->errorString();
            return nullptr;
        }
        options.readBackPath = readBack->path();
        options.imageSize = platform::fileSize(request.target.imagePath).value_or(0);
    }
    std::unique_ptr<BackupFile> backup;
    if (request.backUpFirst) {
        backup = std::make_unique<BackupFile>(request.target.tag, request.target.title,
                                              request.phonePort, QDateTime::currentDateTime());
        if (!backup->isValid()) {
            readBackError = backup->errorString();
            return nullptr;
        }
        options.backupPath = backup->path();
    }
    FlashJobDelegate &reports = *this;
    return run(std::make_unique<FlashJob>(request.target,
                                          flashCommands(tool(), request.target, options), services_,
                                          reports, std::move(readBack),
                                          request.port.value_or(QString()), std::move(backup)),
               request.port, std::move(hold));
}

FlashJob *FlashStation::startBackup(const BackupRequest &request, QString &folderError) {
    if (!canStart(request.port))
        return nullptr;
    auto backup = std::make_unique<BackupFile>(request.tag, request.title, request.phonePort,
                                               QDateTime::currentDateTime());
    if (!backup->isValid()) {
        folderError = backup->errorString();
        return nullptr;
    }
    const FlashTarget target{QString(), request.tag, request.title};
    std::vector<ToolCommand> commands{
        backupCommand(tool(), request.tag, request.port, backup->path())};
    FlashJobDelegate &reports = *this;
    return run(std::make_unique<FlashJob>(target, std::move(commands), services_, reports, nullptr,
                                          request.port.value_or(QString()), std::move(backup)),
               request.port, nullptr);
}

FlashTool FlashStation::tool() const {
    return {services_.pathForAuxiliaryExecutable(QStringLiteral("fwxfer")),
            services_.resourcePath()};
}

FlashJob *FlashStation::run(std::unique_ptr<FlashJob> job, const std::optional<QString> &port,
                            std::shared_ptr<platform::Inhibitor> hold) {
    FlashJob &started = *job;
    started.setHold(std::move(hold));
    jobs_[port.value_or(QString())] = std::move(job);
    started.start();
    return &started;
}

FlashJob *FlashStation::job(const QString &port) const {
    const auto found = jobs_.find(port);
    return found == jobs_.end() ? nullptr : found->second.get();
}

bool FlashStation::stop(const FlashJob &job) {
    if (job.phaseKind() != FlashJob::Phase::Backup)
        return false;
    std::unique_ptr<FlashJob> stopped = take(job);
    if (!stopped)
        return false;
    FlashJob &ending = *stopped;
    // A job whose tool has not started yet, or has ended, goes at once.
    if (ending.terminate([this, &ending] { stoppedJobEnded(ending); }))
        ending_[ending.port()] = std::move(stopped);
    return true;
}

void FlashStation::stoppedJobEnded(const FlashJob &job) {
    const auto found = ending_.find(job.port());
    if (found == ending_.end() || found->second.get() != &job)
        return;
    const std::unique_ptr<FlashJob> ended = std::move(found->second);
    ending_.erase(found);
    if (phoneFreed_)
        phoneFreed_();
}

FlashJob *FlashStation::job() const {
    return jobs_.empty() ? nullptr : jobs_.begin()->second.get();
}

void FlashStation::terminate() {
    std::map<QString, std::unique_ptr<FlashJob>> running, stopped;
    running.swap(jobs_);
    stopped.swap(ending_);
    for (const auto &[port, job] : running)
        job->terminate();
    // The graces run side by side: the first wait takes the most of them.
    for (const auto *ending : {&running, &stopped}) {
        for (const auto &[port, job] : *ending)
            job->waitUntilEnded();
    }
}

void FlashStation::abandon() {
    std::map<QString, std::unique_ptr<FlashJob>> running, stopped;
    running.swap(jobs_);
    stopped.swap(ending_);
    for (const auto *leaving : {&running, &stopped}) {
        for (const auto &[port, job] : *leaving)
            job->abandon();
    }
}

std::unique_ptr<FlashJob> FlashStation::take(const FlashJob &job) {
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [&job](const auto &entry) {
        return entry.second.get() == &job;
    });
    if (found == jobs_.end())
        return nullptr;
    std::unique_ptr<FlashJob> taken = std::move(found->second);
    jobs_.erase(found);
    return taken;
}

void FlashStation::flashJobOutput(FlashJob &job, const QString &text) {
    if (delegate_)
        delegate_->flashJobOutput(job, text);
}

void FlashStation::flashJobPhaseStarted(FlashJob &job) {
    if (delegate_)
        delegate_->flashJobPhaseStarted(job);
}

void FlashStation::flashJobProgress(FlashJob &job, double percent) {
    if (delegate_)
        delegate_->flashJobProgress(job, percent);
}

void FlashStation::flashJobBytesRead(FlashJob &job, qint64 bytes) {
    if (delegate_)
        delegate_->flashJobBytesRead(job, bytes);
}

void FlashStation::flashJobBackedUp(FlashJob &job, const std::optional<QString> &identifier) {
    if (delegate_)
        delegate_->flashJobBackedUp(job, identifier);
}

void FlashStation::flashJobSucceeded(FlashJob &job) {
    const std::unique_ptr<FlashJob> ended = take(job);
    if (job.writes())
        history_.record(job.target().title, job.target().imagePath);
    if (delegate_)
        delegate_->flashJobSucceeded(job);
}

void FlashStation::flashJobFailed(FlashJob &job, const FlashFailure &failure) {
    // The job is no longer held while its failure is shown: a quit meanwhile
    // has nothing to ask.
    const std::unique_ptr<FlashJob> ended = take(job);
    if (delegate_)
        delegate_->flashJobFailed(job, failure);
}
