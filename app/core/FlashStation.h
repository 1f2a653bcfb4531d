// The flash station: starts the flash jobs, holds them while they run and
// records each success in the flash history before it passes the outcome on.
// One job runs at a time for now; each is held under the port path of its
// phone (empty for the only phone attached), so that one per phone can run.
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
    // Starts a job for the request. None while a job runs, and none, with the
    // system's reason in `readBackError`, when the folder to read the
    // partition back into cannot be made. Its tools inherit `inherited`
    // besides the phone's lock.
    FlashJob *start(const Request &request, QString &readBackError,
                    const QList<int> &inherited = {});
    // The running job, or none.
    FlashJob *job() const;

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
