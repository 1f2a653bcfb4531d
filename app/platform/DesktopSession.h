// What the application asks of the desktop session besides its window: a
// hold on sleep, idle, shut-down and log-out while it writes, its progress
// in the task bar, and notifications. One interface, so that tests see
// exactly what was asked.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// A hold on sleep, idle, shut-down and log-out. It is asked for without
// waiting, and settles once every service has answered, or failed, or not
// answered in time; destroying it lets go of this process's part, also of
// what a service answers later.
class Inhibitor {
  public:
    virtual ~Inhibitor() = default;
    // What a child must inherit so that the hold lasts as long as it runs,
    // also when this process ends first; empty when the hold cannot be
    // handed on, and before it has settled.
    virtual QList<int> descriptors() const = 0;
    // Calls `settled` once the hold has settled: at once when it has, else
    // from the event loop, and then not once `receiver` is gone.
    virtual void whenSettled(QObject &receiver, std::function<void()> settled) = 0;
};

class DesktopSession {
  public:
    virtual ~DesktopSession() = default;
    // Holds off sleep, idle, shut-down and log-out for the reason `why`, shown
    // to the user who tries them, once the services have answered.
    virtual std::unique_ptr<Inhibitor> inhibit(const QString &why) = 0;
    // The application's progress in the task bar, from 0 to 1; none hides it.
    virtual void setProgress(std::optional<double> fraction) = 0;
    // Whether the application's window is the active one.
    virtual bool windowActive() const = 0;
    // A notification with the application's icon; clicking it raises the window.
    virtual void notify(const QString &summary, const QString &body) = 0;
};

} // namespace platform
