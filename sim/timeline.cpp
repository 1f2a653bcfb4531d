/*
 * Runs delayed steps on a thread of its own: steps of one key follow each other, while the delays
 * of different keys overlap. Callers hold the shared mutex and queue steps with then(); run()
 * picks the soonest, does it with the mutex still held, and then starts the delay of its
 * successor. wait_idle() returns once the queues are gone.
 */
#include "timeline.h"

namespace qsim {

Timeline::Timeline(std::mutex &mutex) : mutex_(mutex), thread_([this] { run(); }) {}

Timeline::~Timeline() {
    stop();
}

void Timeline::then(const std::string &key, std::chrono::milliseconds delay,
                    std::function<void()> step) {
    if (stopping_)
        return;
    const auto queue = queues_.find(key);
    if (queue != queues_.end()) {
        // No due time yet: run() sets it when the step before is done. With delays of 50 and 20
        // ms, the second step runs 20 ms after the first has finished.
        queue->second.push_back({delay, std::move(step), {}});
        return;
    }
    if (delay.count() == 0)
        return step();
    queues_[key].push_back({delay, std::move(step), Clock::now() + delay});
    wake_.notify_all();
}

bool Timeline::wait_idle(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds timeout) {
    return idle_.wait_for(lock, timeout, [this] { return queues_.empty(); });
}

void Timeline::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queues_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::map<std::string, std::deque<Timeline::Step>>::iterator Timeline::soonest() {
    auto first = queues_.begin();
    for (auto it = queues_.begin(); it != queues_.end(); ++it)
        if (it->second.front().due < first->second.front().due)
            first = it;
    return first;
}

void Timeline::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (queues_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto queue = soonest();
        const Clock::time_point due = queue->second.front().due;
        if (due > Clock::now()) {
            wake_.wait_until(lock, due);
            continue;
        }
        const std::function<void()> work = std::move(queue->second.front().work);
        // The queue stays in the map during work(), even when empty, so a step that calls then()
        // for its own key queues behind itself instead of running at once.
        queue->second.pop_front();
        work();
        // The next step's delay counts from now, when this one has been done.
        if (!queue->second.empty())
            queue->second.front().due = Clock::now() + queue->second.front().delay;
        else
            queues_.erase(queue);
        if (queues_.empty())
            idle_.notify_all();
    }
}

} // namespace qsim
