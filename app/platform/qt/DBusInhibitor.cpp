/*
 * Asks logind and the desktop portal to hold off sleep, idle and shut-down or log-out, and keeps
 * whatever each grants. Both requests go out from the constructor through callWithoutWaiting(),
 * and each outcome, a missing bus included, ends in one call of answered(). That method counts
 * pending_ down and, at 0, releases the callbacks whenSettled() has collected. An answer that
 * comes after the object has gone takes a separate path that gives the hold back.
 */
#include "platform/qt/DBusInhibitor.h"

#include "Info.h"
#include "platform/qt/Log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {
namespace {

// A service that has not answered by then is taken as absent, and the tool
// starts without its hold.
constexpr int inhibitTimeoutMs = 3000;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

// The portal's Inhibit flags: log-out, suspend and idle.
constexpr uint portalLogout = 1, portalSuspend = 4, portalIdle = 8;

// Sent without waiting for a reply, so it can be called from a destructor.
void closePortalRequest(const QDBusConnection &session, const QString &request) {
    session.send(QDBusMessage::createMethodCall(portalService, request,
                                                QStringLiteral("org.freedesktop.portal.Request"),
                                                QStringLiteral("Close")));
}

// Sends `message` and calls `answered` with the reply when it comes, if
// `owner` still lives then; `late` otherwise. The watcher goes with the
// answer, which comes at the latest with the time-out.
template <typename Answered, typename Late>
void callWithoutWaiting(const QDBusConnection &bus, const QDBusMessage &message, QObject &owner,
                        Answered answered, Late late) {
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, inhibitTimeoutMs));
    // The watcher is its own context object, so the connection outlives `owner` and a late reply
    // is still handled. `answered` may use the inhibitor it captured because it runs only while
    // `owner` lives.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [owner = QPointer<QObject>(&owner), answered, late](QDBusPendingCallWatcher *call) {
            const QDBusMessage reply = call->reply();
            // Deferred because the watcher is still emitting finished() here; `reply` is a copy of
            // its own.
            call->deleteLater();
            if (owner)
                answered(reply);
            else
                late(reply);
        });
}

QString errorOf(const QDBusMessage &reply) {
    return reply.type() == QDBusMessage::ReplyMessage ? QString() : reply.errorMessage();
}

} // namespace

// The count starts at 2 before either service is asked, because a missing bus calls answered() at
// once. With neither bus connected it goes 2, 1, 0 inside the constructor, and the hold has
// settled on return.
DBusInhibitor::DBusInhibitor(const QDBusConnection &system, QDBusConnection session,
                             const QString &why)
    : session_(std::move(session)), pending_(2) {
    askLogind(system, why);
    askPortal(why);
}

// An empty request means that the portal refused or has not answered yet; in the second case the
// late handler closes it. logind's hold needs no call, as it ends once every copy of its
// descriptor is closed.
DBusInhibitor::~DBusInhibitor() {
    if (!portalRequest_.isEmpty())
        closePortalRequest(session_, portalRequest_);
}

void DBusInhibitor::askLogind(const QDBusConnection &system, const QString &why) {
    if (!system.isConnected()) {
        answered(QStringLiteral("logind"), QStringLiteral("no bus"));
        return;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep:idle:shutdown") << QString::fromUtf8(info::application) << why
            << QStringLiteral("block");
    // A hold answered too late closes with its reply.
    callWithoutWaiting(
        system, inhibit, alive_,
        [this](const QDBusMessage &reply) {
            // Keeping the descriptor object is what keeps the hold after the reply has gone. A
            // reply without arguments gives an invalid descriptor, which counts as no hold.
            if (reply.type() == QDBusMessage::ReplyMessage)
                logind_ = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
            answered(QStringLiteral("logind"), errorOf(reply));
        },
        [](const QDBusMessage &) {});
}

void DBusInhibitor::askPortal(const QString &why) {
    if (!session_.isConnected()) {
        answered(QStringLiteral("portal"), QStringLiteral("no bus"));
        return;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    inhibit << QString() << (portalLogout | portalSuspend | portalIdle)
            << QVariantMap{{QStringLiteral("reason"), why}};
    // Captures nothing, so that the late handler can use it too when this object no longer exists.
    const auto requestOf = [](const QDBusMessage &reply) {
        return reply.type() == QDBusMessage::ReplyMessage
                   ? reply.arguments().value(0).value<QDBusObjectPath>().path()
                   : QString();
    };
    callWithoutWaiting(
        session_, inhibit, alive_,
        [this, requestOf](const QDBusMessage &reply) {
            // Has to be stored before answered() runs, which reads it to decide whether anything
            // is held.
            portalRequest_ = requestOf(reply);
            answered(QStringLiteral("portal"), errorOf(reply));
        },
        [session = session_, requestOf](const QDBusMessage &reply) {
            if (const QString request = requestOf(reply); !request.isEmpty())
                closePortalRequest(session, request);
        });
}

// Must be called exactly once for each service: a missed call would leave the callbacks waiting
// for good, and an extra one would take pending_ below 0, where hasSettled() is false again.
void DBusInhibitor::answered(const QString &service, const QString &error) {
    if (!error.isEmpty())
        errors_ << service + QStringLiteral(": ") + error;
    if (--pending_ > 0)
        return;
    // One hold is enough to stay silent; the collected errors are logged only when both services
    // gave nothing.
    if (!logind_.isValid() && portalRequest_.isEmpty())
        qCInfo(lcFlasher).noquote()
            << "suspend, shut-down and log-out cannot be held off while writing:"
            << errors_.join(QStringLiteral(" - "));
    // The callbacks run from the event loop, not inside the D-Bus handler. A receiver destroyed
    // before this point is skipped, and one destroyed before its turn loses the queued call.
    for (auto &[receiver, settled] : std::exchange(waiting_, {})) {
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::move(settled), Qt::QueuedConnection);
    }
}

// Empty until logind has answered, so a caller that wants a child to inherit the hold asks after
// whenSettled() has called back. The descriptor still belongs to logind_ and must not be closed by
// the caller.
QList<int> DBusInhibitor::descriptors() const {
    if (!logind_.isValid())
        return {};
    return {logind_.fileDescriptor()};
}

// A hold that has already settled calls back from inside this call, so the caller must be ready
// for both orders.
void DBusInhibitor::whenSettled(QObject &receiver, std::function<void()> settled) {
    if (hasSettled()) {
        settled();
        return;
    }
    waiting_.emplace_back(&receiver, std::move(settled));
}

} // namespace platform
