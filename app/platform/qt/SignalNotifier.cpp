/*
 * Carries a signal from handle, which writes its number as one byte, through the socket pair to
 * deliver, which passes it to the callback. The pair is global because a signal handler has no
 * object to reach it through, so two notifiers would share it.
 */
#include "platform/qt/SignalNotifier.h"

#include "platform/qt/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// The socket pair: the handler writes into [0], the notifier reads [1].
int sockets[2] = {-1, -1};

} // namespace

SignalNotifier::SignalNotifier(std::initializer_list<int> caught, std::function<void(int)> callback)
    : callback_(std::move(callback)) {
    // Non-blocking at both ends: a full socket cannot hang the handler, and deliver's loop ends
    // once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets) != 0) {
        qCWarning(lcFlasher) << "signals are not handled: no socket pair -" << strerror(errno);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(sockets[1], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { deliver(); });
    for (const int signal : caught) {
        struct sigaction action = {};
        action.sa_handler = handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Caught entry{signal, {}};
        // Only signals really taken over are noted, so the destructor restores just those.
        if (::sigaction(signal, &action, &entry.previous) == 0)
            caught_.push_back(entry);
    }
}

SignalNotifier::~SignalNotifier() {
    // The old handlers return before the sockets close, or a late signal would write to a closed
    // descriptor.
    for (const Caught &caught : caught_)
        ::sigaction(caught.signal, &caught.previous, nullptr);
    notifier_.reset();
    for (int &fd : sockets) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Only what is safe in a signal handler: one write, errno kept.
void SignalNotifier::handle(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(sockets[0], &byte, 1);
    errno = saved;
}

void SignalNotifier::deliver() {
    unsigned char byte = 0;
    while (::read(sockets[1], &byte, 1) == 1)
        callback_(byte);
}

} // namespace platform
