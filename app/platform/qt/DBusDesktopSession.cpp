/*
 * Connects the application to the desktop: it sends notifications, raises the window when one is
 * clicked, and passes sleep holds and progress on to DBusInhibitor and LauncherEntry. A
 * notification's id comes back in notified() and is kept until actionInvoked() uses it up. The
 * window is reached only through the two functions given to setWindow(); until then it counts as
 * inactive and clicks raise nothing.
 */
#include "platform/qt/DBusDesktopSession.h"

#include "Info.h"
#include "platform/qt/DBusInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QVariantMap>
#include <utility>

namespace platform {
namespace {

// The interface bears the same name as the service, so this constant serves for both.
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// launcher_ is built from the members session_ and desktopId_, not from the parameters, which have
// been moved from by then; this needs both declared before launcher_ in the class.
DBusDesktopSession::DBusDesktopSession(QDBusConnection system, QDBusConnection session,
                                       QString desktopId)
    : system_(std::move(system)), session_(std::move(session)), desktopId_(std::move(desktopId)),
      launcher_(session_, desktopId_) {
    if (session_.isConnected())
        session_.connect(notificationsService, notificationsPath, notificationsService,
                         QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
}

void DBusDesktopSession::setWindow(std::function<bool()> active, std::function<void()> raise) {
    active_ = std::move(active);
    raise_ = std::move(raise);
}

std::unique_ptr<Inhibitor> DBusDesktopSession::inhibit(const QString &why) {
    return std::make_unique<DBusInhibitor>(system_, session_, why);
}

void DBusDesktopSession::setProgress(std::optional<double> fraction) {
    launcher_.setProgress(fraction);
}

bool DBusDesktopSession::windowActive() const {
    return active_ && active_();
}

void DBusDesktopSession::notify(const QString &summary, const QString &body) {
    if (!session_.isConnected())
        return;
    QDBusMessage notification = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsService, QStringLiteral("Notify"));
    // The list holds pairs of a key and its label. "default" is the action a click on the
    // notification itself invokes.
    const QStringList actions = {
        QStringLiteral("default"),
        QCoreApplication::translate("platform::DBusDesktopSession", "Show"),
    };
    // The 0 means that no earlier notification is replaced, and the -1 leaves the time on screen
    // to the notification service.
    notification << QString::fromUtf8(info::application) << uint(0) << desktopId_ << summary << body
                 << actions << QVariantMap{{QStringLiteral("desktop-entry"), desktopId_}}
                 << int(-1);
    // The answer comes as the daemon's signals do, in the order they were sent: a click on
    // the notification finds its id known. (A pending call's watcher can hear it later.)
    session_.callWithCallback(notification, this, SLOT(notified(uint)));
}

void DBusDesktopSession::notified(uint id) {
    notifications_.insert(id);
}

void DBusDesktopSession::actionInvoked(uint id, const QString &) {
    // The service's signal can also concern other programs' notifications, whose ids are not in
    // the set. Removing the id lets each notification raise the window at most once.
    if (!notifications_.remove(id) || !raise_)
        return;
    raise_();
}

} // namespace platform
