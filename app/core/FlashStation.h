// The flash station: starts the flash jobs, holds them while they run and
// records each success in the flash history before it passes the outcome on.
// Each job is held under the port path of its phone, one job per phone at a
// time, so that several phones are written at once; a job told no port (the
// only phone attached) is held under the empty path and covers every phone.
// A job may also only read a partition into the cache, as a backup.
#pragma once

#include "core/FlashCommands.h"
#include "core/FlashHistory.h"
#include "core/FlashJob.h"
#include "platform/Services.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class FlashStation : private FlashJobDelegate {
  public:
    FlashStation(platform::Services &services, FlashHistory &history);
    ~FlashStation() override;
    FlashStation(const FlashStation &) = delete;
    FlashStation &operator=(const FlashStation &) = delete;

    // Where the jobs' reports go, from the event loop; a job that succeeded
    // is in the history already when its report arrives, and no job is held
    // any more once its end is reported.
    void setDelegate(FlashJobDelegate *delegate) { delegate_ = delegate; }

    struct Request {
        FlashTarget target;
        std::optional<QString> port; // the phone's port path, while several are attached
        bool verify = false;         // read the partition back and compare it
        bool backUpFirst = false;    // read the partition into the cache before the write
        QString phonePort = {};      // the phone's port path, for a backup's origin
    };
    // Starts a job for the request. None while canStart() says no, and none,
    // with the system's reason in `readBackError`, when the folder to read
    // the partition back into cannot be made. Its tools start once `hold`
    // has settled, and inherit it besides the phone's lock.
    FlashJob *start(const Request &request, QString &readBackError,
                    std::shared_ptr<platform::Inhibitor> hold = nullptr);
    // Whether a job may start for the phone on `port` (none: the only phone):
    // no job runs for it, and none for every phone, nor does the tool of a
    // stopped one still end there; a job for every phone waits until none
    // runs or ends.
    bool canStart(const std::optional<QString> &port) const;
    // The job that runs for the phone on `port` (empty: the job told no
    // port), or none.
    FlashJob *job(const QString &port) const;
    // A running job (the first by port path), or none while the station is idle.
    FlashJob *job() const;
    // How many jobs run.
    std::size_t jobCount() const { return jobs_.size(); }

    // What a job that only reads a partition into the cache needs.
    struct BackupRequest {
        int tag = 0;                 // the partition's region tag
        QString title;               // the partition's title
        std::optional<QString> port; // the phone's port path, while several are attached
        QString phonePort = {};      // the phone's port path, for the backup's origin
    };
    // Starts a job that reads the partition into the cache; none while
    // start() would give none, and none, with the system's reason in
    // `folderError`, when the folder to read it into cannot be made.
    FlashJob *startBackup(const BackupRequest &request, QString &folderError);
    // Ends a job while it reads a partition to keep it, which changes nothing
    // on the phone, and returns at once: true, and the station holds the job
    // no more; its tool is asked to end, and its phone stays held, so that
    // canStart() says no there, until the tool has ended. Then the job goes,
    // with what it read, and `phoneFreed` is called. False, and the job goes
    // on, in any other phase. No report of the job follows.
    bool stop(const FlashJob &job);
    // Called from the event loop when the tool of a stopped job has ended
    // and its phone is free again.
    void setPhoneFreed(std::function<void()> phoneFreed) { phoneFreed_ = std::move(phoneFreed); }

    // Asks every running tool to end, then waits for them and for those of
    // stopped jobs; a tool still running after one short grace is killed, and
    // one that does not end even then is left (see Task::waitUntilExit), so
    // the wait is bounded. No report follows.
    void terminate();
    // Leaves the running tools, and those of stopped jobs, to finish by
    // themselves, as when the application quits under them; no report
    // follows and nothing is recorded.
    void abandon();

  private:
    void flashJobOutput(FlashJob &job, const QString &text) override;
    void flashJobPhaseStarted(FlashJob &job) override;
    void flashJobProgress(FlashJob &job, double percent) override;
    void flashJobBytesRead(FlashJob &job, qint64 bytes) override;
    void flashJobBackedUp(FlashJob &job, const std::optional<QString> &identifier) override;
    void flashJobSucceeded(FlashJob &job) override;
    void flashJobFailed(FlashJob &job, const FlashFailure &failure) override;
    // Takes the job out of the station; it ends with the pointer.
    std::unique_ptr<FlashJob> take(const FlashJob &job);
    FlashTool tool() const;
    // Holds the job under its port and starts it, its tools inheriting `hold`.
    FlashJob *run(std::unique_ptr<FlashJob> job, const std::optional<QString> &port,
                  std::shared_ptr<platform::Inhibitor> hold);
    // The tool of the stopped job `job` has ended.
    void stoppedJobEnded(const FlashJob &job);

    platform::Services &services_;
    FlashHistory &history_;
    FlashJobDelegate *delegate_ = nullptr;
    std::map<QString, std::unique_ptr<FlashJob>> jobs_; // by port path
    // Stopped jobs whose tools still end, by port path: their phones are held.
    std::map<QString, std::unique_ptr<FlashJob>> ending_;
    std::function<void()> phoneFreed_;
};
