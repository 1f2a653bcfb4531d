// Steps that follow each other in order per device, each a while after the one before, as
// udev's events of one device do (udev handles them one after the other): run on a thread
// of the timeline's own. Every call and every step runs with the mutex the timeline is given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qsim {

class Timeline {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Timeline(std::mutex &mutex);
    ~Timeline();
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    // With the mutex held: runs `step` for `key` `delay` after the last step for `key` has
    // run, or after now when none waits; with no delay and none waiting, at once.
    void then(const std::string &key, std::chrono::milliseconds delay, std::function<void()> step);
    // With the mutex held in `lock`: waits until no step waits; false after the time-out.
    bool wait_idle(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds timeout);
    // Without the mutex: drops the waiting steps and ends the thread. No step runs after it.
    void stop();

  private:
    struct Step {
        std::chrono::milliseconds delay; // after the step before it
        std::function<void()> work;
        Clock::time_point due; // set once it is the first of its queue
    };
    void run();
    // The key whose first step is due soonest; its queue is not empty.
    std::map<std::string, std::deque<Step>>::iterator soonest();

    std::mutex &mutex_;
    std::condition_variable wake_;                   // a step was added, or the timeline stops
    std::condition_variable idle_;                   // no step waits any more
    std::map<std::string, std::deque<Step>> queues_; // by key, none empty
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace qsim
