/*
 * Runs a job's commands one at a time and passes the events of each child process on to the
 * delegate. start() claims the phone and startPhase() launches a command; readNotification() takes
 * its output until an empty piece marks the end, and phaseEnded() then judges the exit, keeps a
 * backup, and starts the next command or reports the outcome. terminating_ turns this path aside,
 * so that terminated() runs in place of a report. Delegate calls that end the job come last on
 * their path, because the delegate may destroy the job there.
 */
#include "core/FlashJob.h"

#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "platform/qt/ProcessFolder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>

namespace {

// The start of a read-back folder's name; the rest names its process.
const QString readBackPrefix = QStringLiteral("quorvel-flasher-read-back-");

// fwxfer's exit status for a device that offers no upload.
constexpr int cannotUploadStatus = 4;

// How often the size of a backup being read is looked at.
constexpr int bytesReadIntervalMs = 200;

// The offset of the first byte at which the read-back differs from the image;
// a read-back that ends early differs where it ends. None when both hold the
// same bytes; 0 when either cannot be read.
std::optional<qint64> firstDifference(const QString &imagePath, const QString &readBackPath) {
    QFile image(imagePath), readBack(readBackPath);
    if (!image.open(QIODevice::ReadOnly) || !readBack.open(QIODevice::ReadOnly))
        return 0;
    constexpr qint64 pieceSize = qint64(1) << 20;
    for (qint64 offset = 0;;) {
        const QByteArray a = image.read(pieceSize), b = readBack.read(pieceSize);
        const qint64 common = std::min(a.size(), b.size());
        for (qint64 i = 0; i < common; ++i) {
            if (a[i] != b[i])
                return offset + i;
        }
        // With the common bytes equal, the shorter piece marks where its file ends: an image of 5
        // bytes against a read-back of 3 gives 0 + 3 = 3.
        if (a.size() != b.size())
            return offset + common;
        if (a.isEmpty())
            return std::nullopt;
        offset += a.size();
    }
}

} // namespace

ReadBackFile::ReadBackFile()
    : dir_(platform::processFolderTemplate(QDir::tempPath(), readBackPrefix)) {}

void ReadBackFile::removeLeftovers() {
    platform::removeFoldersOfEndedProcesses(QDir::tempPath(), readBackPrefix);
}

QString ReadBackFile::path() const {
    return dir_.filePath(QStringLiteral("read-back"));
}

FlashJob::FlashJob(FlashTarget target, std::vector<ToolCommand> commands,
                   platform::Services &services, FlashJobDelegate &delegate,
                   std::unique_ptr<ReadBackFile> readBack, QString port,
                   std::unique_ptr<BackupFile> backup)
    : target_(std::move(target)), commands_(std::move(commands)), port_(std::move(port)),
      services_(services), delegate_(delegate), readBack_(std::move(readBack)),
      backup_(std::move(backup)) {
    bytesTimer_.setInterval(bytesReadIntervalMs);
    // reports_ is the context and the last member declared, so it is destroyed first and cuts this
    // connection before the backup goes.
    QObject::connect(&bytesTimer_, &QTimer::timeout, &reports_, [this] { noteBytesRead(); });
}

FlashJob::~FlashJob() = default;

FlashJob::Phase FlashJob::phaseKind() const {
    // Position alone decides: with a backup and a read-back, commands 0, 1 and 2 are Backup, Write
    // and ReadBack. phase_ must therefore not move on until the ended command has been judged.
    if (backup_ && phase_ == 0)
        return Phase::Backup;
    if (readBack_ && phase_ + 1 == commands_.size())
        return Phase::ReadBack;
    return Phase::Write;
}

void FlashJob::start() {
    phase_ = 0;
    platform::PhoneClaim claim = services_.claimPhone(port_);
    if (!claim.lock) {
        refuse(claim);
        return;
    }
    lock_ = std::move(claim.lock);
    // Without a hold the first phase starts inside start() itself, so the delegate can hear of it
    // before start() returns.
    if (!hold_) {
        startPhase();
        return;
    }
    // The tool starts covered by the hold, or once the services have failed
    // to give one in time.
    hold_->whenSettled(reports_, [this] {
        // terminate() may have come during the wait; it found no task to end, so this check is
        // what keeps the tool from starting.
        if (!terminating_)
            startPhase();
    });
}

void FlashJob::refuse(const platform::PhoneClaim &claim) {
    FlashFailure failure{FlashFailure::Kind::CannotLock, phase_, claim.error, QString()};
    if (claim.busy()) {
        failure.kind = FlashFailure::Kind::PhoneBusy;
        failure.holder = claim.holder;
        failure.reason = QStringLiteral("the phone is held by process %1").arg(claim.holder);
    }
    qCWarning(lcFlasher).noquote() << "not flashing:" << failure.reason;
    // Queued, so that start() has returned before the delegate hears of the failure and perhaps
    // destroys the job. The failure is captured by value because the claim is gone by then.
    QMetaObject::invokeMethod(
        &reports_,
        [this, failure] {
            if (!terminating_)
                delegate_.flashJobFailed(*this, failure);
        },
        Qt::QueuedConnection);
}

void FlashJob::startPhase() {
    const ToolCommand &command = commands_.at(phase_);
    task_ = services_.newTask(*this);
    task_->setLaunchPath(command.program);
    task_->setArguments(command.arguments);
    task_->setEnvironment(command.environment);
    task_->setInheritedDescriptors(lock_->descriptors() +
                                   (hold_ ? hold_->descriptors() : QList<int>()));
    qCInfo(lcFlasher).noquote() << task_->launchPath() << task_->arguments()
                                << task_->environment();
    // Each command gets fresh parsers, so that the text, percentage or last line of one does not
    // run into the next.
    output_ = Utf8Stream();
    progress_ = FlashProgress(platform::fileSize(target_.imagePath).value_or(0));
    lastLine_ = LastLine();
    delegate_.flashJobPhaseStarted(*this);
    task_->launch();
    if (phaseKind() == Phase::Backup)
        bytesTimer_.start();
}

void FlashJob::noteBytesRead() {
    const qint64 bytes = backup_->bytesRead();
    // bytesShown_ starts at -1, so a first look that finds 0 bytes is still reported.
    if (bytes == bytesShown_)
        return;
    bytesShown_ = bytes;
    delegate_.flashJobBytesRead(*this, bytes);
}

bool FlashJob::terminate(std::function<void()> ended) {
    bytesTimer_.stop();
    terminating_ = true;
    if (!task_)
        return false;
    ended_ = std::move(ended);
    task_->terminate();
    return true;
}

void FlashJob::waitUntilEnded() {
    if (!terminating_ || !task_)
        return;
    task_->waitUntilExit();
    task_.reset();
    // The caller has waited for the end itself, so the callback is dropped rather than called.
    ended_ = nullptr;
    releasePhone();
}

void FlashJob::terminated() {
    // Held here until the method returns, since done() may destroy the job. ended_ is emptied
    // before the call for the same reason: a function must not be destroyed while it runs.
    const std::unique_ptr<platform::Task> ended = std::move(task_);
    releasePhone();
    // The last thing the job does: the call may destroy it.
    if (const std::function<void()> done = std::exchange(ended_, nullptr))
        done();
}

// The tool keeps the phone's lock it inherited until it ends.
void FlashJob::abandon() {
    if (!task_)
        return;
    qCInfo(lcFlasher).noquote() << "leaving" << task_->launchPath() << "to finish on its own";
    task_->release();
    task_.reset();
    ended_ = nullptr;
    // Only the job's own handle goes; release(), which releasePhone() calls first, is left out
    // because the tool still runs.
    lock_.reset();
}

void FlashJob::releasePhone() {
    if (lock_)
        lock_->release();
    lock_.reset();
}

void FlashJob::readNotification(platform::Task &, const QByteArray &data) {
    // After terminate() the output is still received but thrown away, since its end is what tells
    // that the tool has finished.
    if (terminating_) {
        if (data.isEmpty())
            terminated();
        return;
    }
    if (data.isEmpty()) {
        phaseEnded();
        return;
    }
    qCInfo(lcFlasher, "received %d bytes", int(data.size()));
    const QString text = output_.decode(data);
    lastLine_.append(text);
    if (!text.isEmpty())
        delegate_.flashJobOutput(*this, text);
    // The delegate hears only of a changed figure. The job's members are still used after
    // flashJobOutput(), so the job must outlive that call.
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
    // The output can end before the process does, and the exit status is known only after this
    // wait.
    ended->waitUntilExit();
    std::optional<FlashFailure> failure = phaseFailure(*ended);
    if (phaseKind() == Phase::Backup) {
        bytesTimer_.stop();
        if (!failure)
            failure = keepBackup();
    }
    // The lock stays held from one command to the next, so a second job cannot claim the phone
    // between them.
    if (!failure && phase_ + 1 < commands_.size()) {
        ++phase_;
        startPhase();
        return;
    }
    // The job's last tool has ended.
    releasePhone();
    // The comparison needs only the two files, so the phone is already free while it runs.
    if (!failure)
        failure = readBackFailure();
    if (failure) {
        delegate_.flashJobFailed(*this, *failure);
        return;
    }
    delegate_.flashJobSucceeded(*this);
}

std::optional<FlashFailure> FlashJob::phaseFailure(const platform::Task &ended) const {
    if (!ended.terminatedBySignal() && ended.terminationStatus() == 0)
        return std::nullopt;
    // The tool's own word on the failure, without the bar its error cut short.
    const QString lastLine = withoutUnfinishedBar(lastLine_.text());
    if (ended.terminatedBySignal())
        return FlashFailure{FlashFailure::Kind::ToolFailed, phase_,
                            QStringLiteral("ended by a signal"), lastLine};
    const QString reason = QStringLiteral("exit status %1").arg(ended.terminationStatus());
    // This status has its own meaning only where the command reads from the phone; in the write
    // phase it falls through to ToolFailed.
    if (ended.terminationStatus() == cannotUploadStatus) {
        if (phaseKind() == Phase::ReadBack)
            return FlashFailure{FlashFailure::Kind::CannotReadBack, phase_, reason, lastLine};
        if (phaseKind() == Phase::Backup)
            return FlashFailure{FlashFailure::Kind::CannotBackUp, phase_, reason, lastLine};
    }
    return FlashFailure{FlashFailure::Kind::ToolFailed, phase_, reason, lastLine};
}

std::optional<FlashFailure> FlashJob::readBackFailure() const {
    if (!readBack_)
        return std::nullopt;
    const std::optional<qint64> offset = firstDifference(target_.imagePath, readBack_->path());
    // This tests whether there is an offset, not its value: a difference at byte 0 is a failure
    // too.
    if (!offset) {
        qCInfo(lcFlasher).noquote() << "read-back matches" << target_.imagePath;
        return std::nullopt;
    }
    qCInfo(lcFlasher).noquote() << "read-back differs from" << target_.imagePath << "at byte"
                                << *offset;
    FlashFailure failure{FlashFailure::Kind::ReadBackDiffers, phase_,
                         QStringLiteral("read-back differs at byte %1").arg(*offset), QString()};
    failure.offset = *offset;
    return failure;
}

std::optional<FlashFailure> FlashJob::keepBackup() {
    // The timer's last look may be out of date by now, so the final size is reported here.
    noteBytesRead();
    if (platform::fileSize(backup_->path()).value_or(0) == 0) {
        // A partition that holds nothing leaves nothing to restore: a write
        // goes on without a copy, a backup alone has failed.
        if (writes()) {
            delegate_.flashJobBackedUp(*this, std::nullopt);
            return std::nullopt;
        }
        return FlashFailure{FlashFailure::Kind::BackupEmpty, phase_,
                            QStringLiteral("the partition holds nothing"), QString()};
    }
    QString error;
    const std::optional<QString> identifier = backup_->keep(error);
    // Failing here ends the job before the write, so the partition is not overwritten without its
    // copy in the cache.
    if (!identifier) {
        qCWarning(lcFlasher).noquote() << "cannot keep the backup:" << error;
        return FlashFailure{FlashFailure::Kind::CannotKeep, phase_, error, QString()};
    }
    delegate_.flashJobBackedUp(*this, identifier);
    return std::nullopt;
}

void FlashJob::taskDidFailToLaunch(platform::Task &, const QString &reason) {
    // After terminate() a failed launch counts as the tool's end, so the callback still comes.
    if (terminating_) {
        terminated();
        return;
    }
    bytesTimer_.stop();
    const std::unique_ptr<platform::Task> ended = std::move(task_);
    releasePhone();
    qCWarning(lcFlasher).noquote()
        << "cannot start" << commands_.at(phase_).program << "-" << reason;
    delegate_.flashJobFailed(*this, {FlashFailure::Kind::NotStarted, phase_, reason, QString()});
}
