// The desktop session over D-Bus: the hold on sleep through logind and the
// desktop portal (DBusInhibitor), the entry that task bars and docks read
// (LauncherEntry), org.freedesktop.Notifications. Nothing here waits for a
// service on the thread that paints the window.
#pragma once

#include "platform/DesktopSession.h"
#include "platform/qt/LauncherEntry.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <functional>

namespace platform {

class DBusDesktopSession : public QObject, public DesktopSession {
    Q_OBJECT
  public:
    // `desktopId` names the desktop entry, as in "org.example.App".
    DBusDesktopSession(QDBusConnection system, QDBusConnection session, QString desktopId);

    // How the window is asked whether it is active, and raised.
    void setWindow(std::function<bool()> active, std::function<void()> raise);

    std::unique_ptr<Inhibitor> inhibit(const QString &why) override;
    void setProgress(std::optional<double> fraction) override;
    bool windowActive() const override;
    void notify(const QString &summary, const QString &body) override;

  private Q_SLOTS:
    void notified(uint id);
    void actionInvoked(uint id, const QString &action);

  private:
    QDBusConnection system_;
    QDBusConnection session_;
    QString desktopId_;
    std::function<bool()> active_;
    std::function<void()> raise_;
    LauncherEntry launcher_;
    QSet<uint> notifications_; // the ids of the notifications this process sent
};

} // namespace platform
