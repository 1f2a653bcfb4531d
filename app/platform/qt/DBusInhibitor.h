// The hold on sleep over D-Bus: logind's Inhibit on the system bus, whose
// descriptor the tool inherits, and the desktop portal's Inhibit on the
// session bus, both asked for at once without waiting. The hold settles
// when both have answered or failed; a service that does not answer within
// a few seconds counts as absent. With neither, nothing is held off, and the
// log says so once.
#pragma once

#include "platform/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <utility>
#include <vector>

namespace platform {

class DBusInhibitor : public Inhibitor {
  public:
    DBusInhibitor(const QDBusConnection &system, QDBusConnection session, const QString &why);
    // Closes the portal's request, now or once its answer comes.
    ~DBusInhibitor() override;
    DBusInhibitor(const DBusInhibitor &) = delete;
    DBusInhibitor &operator=(const DBusInhibitor &) = delete;

    QList<int> descriptors() const override;
    void whenSettled(QObject &receiver, std::function<void()> settled) override;

  private:
    void askLogind(const QDBusConnection &system, const QString &why);
    void askPortal(const QString &why);
    // One of the services has answered, or failed with `error`.
    void answered(const QString &service, const QString &error);
    bool hasSettled() const { return pending_ == 0; }

    QDBusConnection session_;
    QDBusUnixFileDescriptor logind_; // logind's hold, once answered
    QString portalRequest_;          // the portal's request, once answered
    int pending_;                    // the services that have not answered yet
    QStringList errors_;             // why a service holds nothing
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
    // Lives as long as this object: an answer that comes later finds it gone.
    QObject alive_;
};

} // namespace platform
