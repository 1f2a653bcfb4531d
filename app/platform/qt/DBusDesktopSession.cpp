#include "platform/qt/DBusDesktopSession.h"

#include "Info.h"
#include "platform/qt/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <utility>

namespace platform {
namespace {

// A service that has not answered by then is taken as absent: the hold is
// asked for on the thread that paints the window.
constexpr int inhibitTimeoutMs = 3000;

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The portal's Inhibit flags: log-out, suspend and idle.
constexpr uint portalLogout = 1, portalSuspend = 4, portalIdle = 8;

// Both holds: logind's descriptor, which closes with the last process that
// has it, and the portal's request, which ends when it is closed.
class DBusInhibitor : public Inhibitor {
  public:
    DBusInhibitor(QDBusUnixFileDescriptor logind, QDBusConnection session, QString portalRequest)
        : logind_(std::move(logind)), session_(std::move(session)),
          portalRequest_(std::move(portalRequest)) {}
    ~DBusInhibitor() override {
        if (portalRequest_.isEmpty())
            return;
        session_.send(QDBusMessage::createMethodCall(
            portalService, portalRequest_, QStringLiteral("org.freedesktop.portal.Request"),
            QStringLiteral("Close")));
    }
    QList<int> descriptors() const override {
        if (!logind_.isValid())
            return {};
        return {logind_.fileDescriptor()};
    }

  private:
    QDBusUnixFileDescriptor logind_;
    QDBusConnection session_;
    QString portalRequest_;
};

// The reply to a call, or why there is none.
QDBusMessage call(const QDBusConnection &bus, const QDBusMessage &message) {
    if (!bus.isConnected())
        return message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no bus"));
    return bus.call(message, QDBus::Block, inhibitTimeoutMs);
}

} // namespace

DBusDesktopSession::DBusDesktopSession(QDBusConnection system, QDBusConnection session,
                                       QString desktopId)
    : system_(std::move(system)), session_(std::move(session)), desktopId_(std::move(desktopId)) {
    if (session_.isConnected())
        session_.connect(notificationsService, notificationsPath, notificationsService,
                         QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
}

void DBusDesktopSession::setWindow(std::function<bool()> active, std::function<void()> raise) {
    active_ = std::move(active);
    raise_ = std::move(raise);
}

std::unique_ptr<Inhibitor> DBusDesktopSession::inhibit(const QString &why) {
    QDBusMessage logind = QDBusMessage::createMethodCall(
        logindService, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    logind << QStringLiteral("sleep:idle:shutdown") << QString::fromUtf8(info::application) << why
           << QStringLiteral("block");
    const QDBusMessage held = call(system_, logind);
    QDBusUnixFileDescriptor descriptor;
    if (held.type() == QDBusMessage::ReplyMessage)
        descriptor = held.arguments().value(0).value<QDBusUnixFileDescriptor>();

    QDBusMessage portal = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    portal << QString() << (portalLogout | portalSuspend | portalIdle)
           << QVariantMap{{QStringLiteral("reason"), why}};
    const QDBusMessage request = call(session_, portal);
    QString requestPath;
    if (request.type() == QDBusMessage::ReplyMessage)
        requestPath = request.arguments().value(0).value<QDBusObjectPath>().path();

    if (!descriptor.isValid() && requestPath.isEmpty()) {
        qCInfo(lcFlasher).noquote() << "suspend, shut-down and log-out cannot be held off while "
                                       "writing: logind:"
                                    << held.errorMessage() << "- portal:" << request.errorMessage();
        return nullptr;
    }
    return std::make_unique<DBusInhibitor>(descriptor, session_, requestPath);
}

void DBusDesktopSession::setProgress(std::optional<double> fraction) {
    if (!session_.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QLatin1Char('/') + QString(desktopId_).replace(QLatin1Char('.'), QLatin1Char('/')),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(desktopId_)
           << QVariantMap{{QStringLiteral("progress"), fraction.value_or(0.0)},
                          {QStringLiteral("progress-visible"), fraction.has_value()}};
    session_.send(update);
}

bool DBusDesktopSession::windowActive() const {
    return active_ && active_();
}

void DBusDesktopSession::notify(const QString &summary, const QString &body) {
    if (!session_.isConnected())
        return;
    QDBusMessage notification = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsService, QStringLiteral("Notify"));
    const QStringList actions = {
        QStringLiteral("default"),
        QCoreApplication::translate("platform::DBusDesktopSession", "Show"),
    };
    notification << QString::fromUtf8(info::application) << uint(0) << desktopId_ << summary << body
                 << actions << QVariantMap{{QStringLiteral("desktop-entry"), desktopId_}}
                 << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(session_.asyncCall(notification), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *answered) {
                const QDBusPendingReply<uint> reply = *answered;
                if (reply.isValid())
                    notifications_.insert(reply.value());
                answered->deleteLater();
            });
}

void DBusDesktopSession::actionInvoked(uint id, const QString &) {
    if (!notifications_.remove(id) || !raise_)
        return;
    raise_();
}

} // namespace platform
