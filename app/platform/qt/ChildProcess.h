// A QProcess whose end is never waited for without a bound: once killed, the
// child is waited for a short while, then let go. A child that has not ended
// by then is inside the kernel (a USB transfer that has not timed out yet); it
// ends when the kernel lets it, keeping what it inherited until then.
#pragma once

#include <QProcess>

namespace platform {

class ChildProcess : public QProcess {
  public:
    // A child still running is ended as end() does.
    ~ChildProcess() override;

    // Sends SIGKILL and waits at most half a second; false, with a line in the
    // log, when the child was let go instead.
    bool end();
    // Lets the child go: it counts as not running from now on.
    void release() { setProcessState(QProcess::NotRunning); }
};

} // namespace platform
