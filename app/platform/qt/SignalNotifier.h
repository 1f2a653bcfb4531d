// Signals handled on the event loop: the handler only writes the signal's
// number into a socket pair, and a QSocketNotifier on the other end hands it
// to a callback between events, where any work is safe.
#pragma once

#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace platform {

class SignalNotifier {
  public:
    // Catches the signals `caught` until destroyed; each one that arrives reaches
    // `callback` from the event loop. One notifier at a time.
    SignalNotifier(std::initializer_list<int> caught, std::function<void(int)> callback);
    ~SignalNotifier();
    SignalNotifier(const SignalNotifier &) = delete;
    SignalNotifier &operator=(const SignalNotifier &) = delete;

  private:
    static void handle(int signal);
    void deliver();

    struct Caught {
        int signal;
        struct sigaction previous;
    };
    std::vector<Caught> caught_;
    std::function<void(int)> callback_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
