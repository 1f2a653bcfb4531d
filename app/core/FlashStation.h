// The flash station: starts the flash jobs, holds them while they run and
// records each success in the flash history before it passes the outcome on.
// Each job is held under the port path of its phone, one job per phone at a
// time, so that several phones are written at once; a job told no port (the
// only phone attached) is held under the empty path and covers every phone.
#pragma once

#include "core/FlashHistory.h"
#include "core/FlashJob.h"
#include "platform/Services.h"

#include <QString>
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
    };
    // Starts a job for the request. None while canStart() says no, and none,
    // with the system's reason in `readBackError`, when the folder to read
    // the partition back into cannot be made. Its tools inherit `inherited`
    // besides the phone's lock.
    FlashJob *start(const Request &request, QString &readBackError,
                    const QList<int> &inherited = {});
    // Whether a job may start for the phone on `port` (none: the only phone):
    // no job runs for it, and none for every phone; a job for every phone
    // waits until none runs.
    bool canStart(const std::optional<QString> &port) const;
    // The job that runs for the phone on `port` (empty: the job told no
    // port), or none.
    FlashJob *job(const QString &port) const;
    // A running job (the first by port path), or none while the station is idle.
    FlashJob *job() const;
    // How many jobs run.
    std::size_t jobCount() const { return jobs_.size(); }

    // Asks every running tool to end, then waits for them, all within one
    // short grace, after which they are killed; no report follows.
    void terminate();
    // Leaves the running tool to finish by itself, as when the application
    // quits under it; no report follows and nothing is recorded.
    void abandon();

  private:
    void flashJobOutput(FlashJob &job, const QString &text) override;
    void flashJobPhaseStarted(FlashJob &job) override;
    void flashJobProgress(FlashJob &job, double percent) override;
    void flashJobSucceeded(FlashJob &job) override;
    void flashJobFailed(FlashJob &job, const FlashFailure &failure) override;
    // Takes the job out of the station; it ends with the pointer.
    std::unique_ptr<FlashJob> take(const FlashJob &job);

    platform::Services &services_;
    FlashHistory &history_;
    FlashJobDelegate *delegate_ = nullptr;
    std::map<QString, std::unique_ptr<FlashJob>> jobs_; // by port path
};
