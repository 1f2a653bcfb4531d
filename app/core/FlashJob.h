// One flash job: fwxfer run on one cached image for one partition, from the
// user's confirmation to its outcome. The job takes everything it needs when
// it is made, so that nothing the user changes in the window meanwhile
// changes what it writes or what it records. It holds its phone's lock from
// before its first command until its last has ended; its tools inherit the
// lock, so that it lasts as long as they run, whatever becomes of the job's
// process.
#pragma once

#include "core/BackupFile.h"
#include "platform/DesktopSession.h"
#include "platform/PhoneLock.h"
#include "platform/Services.h"
#include "platform/Task.h"
#include "rules/flash_progress.h"
#include "rules/last_line.h"
#include "rules/utf8_stream.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One run of the tool: program, arguments and the child's whole environment.
struct ToolCommand {
    QString program;
    QStringList arguments;
    QMap<QString, QString> environment;
};

// What a job writes: the image and the partition it goes to.
struct FlashTarget {
    QString imagePath; // absolute cache path of the image; empty for a job that only reads
    int tag = 0;       // the region tag: the alternate setting written
    QString title;     // the partition's title: the flash-history key
};

class FlashJob;

// Where a job reads the partition back: a file in a folder of its own under
// the system's temporary folder, never in the cache. The folder, with all
// the tool left in it, goes with this object, whatever the job's outcome;
// one that a killed process left behind goes at the next start.
class ReadBackFile {
  public:
    ReadBackFile();
    // Removes the folders of processes that have ended; those of processes
    // that run are kept.
    static void removeLeftovers();
    // False when the folder could not be made.
    bool isValid() const { return dir_.isValid(); }
    QString errorString() const { return dir_.errorString(); }
    QString path() const;

  private:
    QTemporaryDir dir_;
};

// Why a job ended without success.
struct FlashFailure {
    enum class Kind {
        PhoneBusy,       // another process holds the phone's lock; `holder` names it
        CannotLock,      // no lock can be made; `reason` says why
        NotStarted,      // the tool could not be started; `reason` is the system's
        ToolFailed,      // the tool ended with a status other than 0, or by a signal
        CannotReadBack,  // the image was written, but the phone offers no read-back
        ReadBackDiffers, // what was read back differs from the image at `offset`
        CannotBackUp,    // the phone does not allow the partition to be read (status 4)
        BackupEmpty,     // the partition read holds nothing, so there is nothing to keep
        CannotKeep,      // the read is complete, but it cannot be put into the cache
    };
    Kind kind = Kind::ToolFailed;
    std::size_t phase = 0; // which of the job's commands
    QString reason;
    QString lastLine;   // the last line the tool wrote, its own word on the failure
    qint64 offset = -1; // the first byte that differs, for ReadBackDiffers
    qint64 holder = 0;  // the process holding the phone, for PhoneBusy; 0 when unknown
};

// The outcomes of a job, reported from the event loop.
class FlashJobDelegate {
  public:
    virtual ~FlashJobDelegate() = default;
    // The tool's output, decoded, as it arrives.
    virtual void flashJobOutput(FlashJob &job, const QString &text) = 0;
    // A command has started; phase() says which.
    virtual void flashJobPhaseStarted(FlashJob &job) = 0;
    // How much of the image has been sent, in percent, whenever it changes.
    virtual void flashJobProgress(FlashJob &job, double percent) = 0;
    // The end: every command ran and ended with status 0, or one failed. The
    // job does nothing after either, so the delegate may destroy it in them.
    virtual void flashJobSucceeded(FlashJob &job) = 0;
    virtual void flashJobFailed(FlashJob &job, const FlashFailure &failure) = 0;
    // While the partition is read to keep a copy: how many bytes so far, from
    // time to time (a partition's size is not known before its end).
    virtual void flashJobBytesRead(FlashJob &, qint64) {}
    // The copy is in the cache as the image `identifier`; none when the
    // partition held nothing and the job writes on without one.
    virtual void flashJobBackedUp(FlashJob &, const std::optional<QString> &) {}
};

class FlashJob : private platform::TaskDelegate {
  public:
    // What a command of the job does.
    enum class Phase {
        Backup,   // reads the partition into `backup`, to keep it in the cache
        Write,    // writes the image
        ReadBack, // reads the partition back, to compare it with the image
    };

    // The commands run one after the other, each once the one before has
    // ended with status 0. Given `backup`, the first command reads the
    // partition into it, and the job goes on only once the copy is kept in
    // the cache; a job with no image does nothing else. The next command
    // writes the image. Given `readBack`, the last command reads the
    // partition back into it, and the job succeeds only when that holds the
    // image. The job locks `port`, the phone's port path its tool is told, or
    // every phone when it is told none and takes whichever it finds.
    FlashJob(FlashTarget target, std::vector<ToolCommand> commands, platform::Services &services,
             FlashJobDelegate &delegate, std::unique_ptr<ReadBackFile> readBack = nullptr,
             QString port = QString(), std::unique_ptr<BackupFile> backup = nullptr);
    ~FlashJob() override;
    FlashJob(const FlashJob &) = delete;
    FlashJob &operator=(const FlashJob &) = delete;

    const FlashTarget &target() const { return target_; }
    const std::vector<ToolCommand> &commands() const { return commands_; }
    // The port path of the phone its tool is told, empty when it is told none.
    const QString &port() const { return port_; }
    // The command that runs now, or ran last.
    std::size_t phase() const { return phase_; }
    // What the command that runs now, or ran last, does.
    Phase phaseKind() const;
    // Whether the job reads the partition back and compares it.
    bool verifies() const { return readBack_ != nullptr; }
    // Whether the job writes an image; false for a backup alone.
    bool writes() const { return !target_.imagePath.isEmpty(); }
    // Whether the job reads the partition first, to keep a copy.
    bool backsUp() const { return backup_ != nullptr; }

    // Claims the phone and starts the first command, once the hold on sleep
    // has settled; a phone that another process holds, or a lock that cannot
    // be made, is reported as the job's failure from the event loop, and
    // nothing is started.
    void start();
    // The hold on sleep whose descriptors each of the job's tools inherits
    // besides the phone's lock; the job keeps it while it lives. Set before
    // start().
    void setHold(std::shared_ptr<platform::Inhibitor> hold) { hold_ = std::move(hold); }
    // Asks the running tool to end and returns at once; no report follows.
    // Once the tool has ended and the phone is free, `ended` is called from
    // the event loop, unless waitUntilEnded() came first; the job does
    // nothing after it, so it may destroy the job. False when no tool runs:
    // nothing is left to end, and `ended` is never called.
    bool terminate(std::function<void()> ended = {});
    // After terminate(): returns once the tool has ended, within a short
    // grace, after which it is killed (see Task::waitUntilExit).
    void waitUntilEnded();
    // Leaves the running tool to finish by itself, as when the application
    // quits under it; no report follows.
    void abandon();

  private:
    void refuse(const platform::PhoneClaim &claim);
    void startPhase();
    void readNotification(platform::Task &task, const QByteArray &data) override;
    void taskDidFailToLaunch(platform::Task &task, const QString &reason) override;
    void phaseEnded();
    // After terminate(): the tool has ended; lets the phone go and says so.
    void terminated();
    // Lets the phone go once every tool of the job has ended.
    void releasePhone();
    // The failure of the phase that ended with `ended`, if it failed.
    std::optional<FlashFailure> phaseFailure(const platform::Task &ended) const;
    // The read-back compared with the image: nothing when they are the same.
    std::optional<FlashFailure> readBackFailure() const;
    // Puts the complete backup into the cache: nothing when it is kept, or
    // when there was nothing to keep and the job writes on.
    std::optional<FlashFailure> keepBackup();
    // Tells the delegate how much of the partition has been read, when it grew.
    void noteBytesRead();

    const FlashTarget target_;
    const std::vector<ToolCommand> commands_;
    const QString port_;
    platform::Services &services_;
    FlashJobDelegate &delegate_;
    std::size_t phase_ = 0;
    std::unique_ptr<platform::PhoneLock> lock_; // held from start() to the last command's end
    std::shared_ptr<platform::Inhibitor> hold_;
    std::unique_ptr<platform::Task> task_; // the running command's child
    bool terminating_ = false;             // terminate() was called: nothing is reported
    std::function<void()> ended_;          // after terminate(): called once the tool has ended
    Utf8Stream output_;                    // its output as text
    FlashProgress progress_;               // what that output says of its progress
    LastLine lastLine_;                    // the output's last line
    std::unique_ptr<ReadBackFile> readBack_;
    std::unique_ptr<BackupFile> backup_;
    QTimer bytesTimer_;      // looks at the backup's size while it is read
    qint64 bytesShown_ = -1; // the size last reported
    // Receives the refusal one event-loop turn after start(); a refusal still
    // queued when the job goes is dropped with it.
    QObject reports_;
};
