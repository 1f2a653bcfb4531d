// The emulated phone's timeline: each device's steps in order, each no sooner than its delay
// after the one before has run, and one device's waits never hold back another's.
#include "timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = qsim::Timeline::Clock;

struct Ran {
    std::string step;
    Clock::time_point at;
};

// Shares one mutex between the timeline and the record of what ran, so ran_ needs no lock of its
// own.
class TimelineRun {
  public:
    // Queues `step` for `key`, recording when it runs.
    void then(const std::string &key, std::chrono::milliseconds delay, const std::string &step) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The step name is captured by value because the caller's string may be gone when the
        // action runs. The action appends to ran_ without locking, relying on the timeline to run
        // it with mutex_ held.
        timeline_.then(key, delay, [this, step] { ran_.push_back({step, Clock::now()}); });
    }
    std::vector<Ran> wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        EXPECT_TRUE(timeline_.wait_idle(lock, 5s));
        return ran_;
    }

  private:
    std::mutex mutex_;
    // Declared after mutex_, since members are built in order and this one takes the mutex.
    qsim::Timeline timeline_{mutex_};
    std::vector<Ran> ran_;
};

std::vector<std::string> names(const std::vector<Ran> &ran) {
    std::vector<std::string> out;
    for (const Ran &r : ran)
        out.push_back(r.step);
    return out;
}

TEST(Timeline, OneDevicesStepsRunInOrderEachNoSoonerThanItsDelayAfterTheLast) {
    TimelineRun run;
    // Taken before anything is queued, so the 40 ms limit below includes the queueing itself.
    const auto queued = Clock::now();
    run.then("1-1", 0ms, "unbind");
    run.then("1-1", 40ms, "remove");
    run.then("1-1", 0ms, "add");
    run.then("1-1", 60ms, "bind");
    const std::vector<Ran> ran = run.wait();
    ASSERT_EQ(names(ran), (std::vector<std::string>{"unbind", "remove", "add", "bind"}));
    EXPECT_LT(ran[0].at - queued, 40ms) << "a step with no delay and none waiting runs at once";
    EXPECT_GE(ran[1].at - ran[0].at, 40ms);
    EXPECT_GE(ran[2].at, ran[1].at);
    EXPECT_GE(ran[3].at - ran[2].at, 60ms);
}

TEST(Timeline, AnotherDevicesWaitHoldsNothingBack) {
    TimelineRun run;
    // Queued first but due last: the quick steps are due after about 20 and 40 ms, this one after
    // 300.
    run.then("1-1", 300ms, "slow bind");
    run.then("1-2", 20ms, "quick bind");
    run.then("1-2", 20ms, "quick remove");
    EXPECT_EQ(names(run.wait()),
              (std::vector<std::string>{"quick bind", "quick remove", "slow bind"}));
}

} // namespace
