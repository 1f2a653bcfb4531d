/*
 * Ends a child process with SIGKILL and a bounded wait, letting go of one that outlasts it.
 */
#include "platform/qt/ChildProcess.h"

#include "platform/qt/Log.h"

namespace platform {

namespace {
// It normally ends at once.
constexpr int killedWaitMs = 500;
} // namespace

// Must come before QProcess's own destructor, which would wait far longer for a child that still
// counts as running.
ChildProcess::~ChildProcess() {
    if (state() != QProcess::NotRunning)
        end();
}

bool ChildProcess::end() {
    kill();
    if (waitForFinished(killedWaitMs))
        return true;
    qCWarning(lcFlasher).noquote() << program() << "has not ended" << killedWaitMs
                                   << "ms after SIGKILL; it is left to end by itself";
    // From here state() is NotRunning, so neither destructor waits for this child again.
    release();
    return false;
}

} // namespace platform
