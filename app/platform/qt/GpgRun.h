// One run of gpg on key files, as a child process that leaves the event loop
// running: in an empty home folder of its own (no ~/.gnupg is read or
// written) and with --no-autostart (no agent is started).
#pragma once

#include "platform/qt/ChildProcess.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace platform {

class GpgRun {
  public:
    // Its standard output when it exited with status 0, else none and why.
    using Done = std::function<void(const std::optional<QByteArray> &output, const QString &error)>;

    // Starts gpg with `arguments` after its own options; `done` is called
    // once, from the event loop, and may destroy this object.
    GpgRun(const QStringList &arguments, Done done);
    // A gpg still running is killed and waited for; `done` is not called.
    ~GpgRun();
    GpgRun(const GpgRun &) = delete;
    GpgRun &operator=(const GpgRun &) = delete;

  private:
    void finish(const std::optional<QByteArray> &output, const QString &error);

    Done done_;
    QTemporaryDir home_;
    QObject reports_;      // the context of queued reports
    ChildProcess process_; // destroyed before reports_
};

} // namespace platform
