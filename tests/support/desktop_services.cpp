// Stands in for the desktop's services on private buses, for the tests of
// what the application asks of them: logind's Manager.Inhibit on the system
// bus, the portal's Inhibit and Request.Close, and the notification daemon
// on the session bus; it also listens for the task bar's LauncherEntry
// signal, and asks an entry's Query as a dock does. Every call and signal it
// sees, and every release of a logind hold (the last copy of its descriptor
// closed), is one line in the log file:
//   logind inhibit WHAT|WHO|WHY|MODE pipe:[INODE]
//   logind answered pipe:[INODE]      (logind-late: the answer, half a second later)
//   logind released pipe:[INODE]
//   portal inhibit WINDOW|FLAGS|REASON HANDLE
//   portal answered HANDLE             (portal-late: the answer, half a second later)
//   portal close HANDLE
//   notify APP|ID|ICON|SUMMARY|BODY|ACTIONS|DESKTOP-ENTRY -> ID
//   launcher URI progress=P visible=0|1
//   launcher-query URI progress=P visible=0|1   (or: launcher-query error MESSAGE)
// Which services it offers is given on the command line: logind-late and
// portal-late answer Inhibit after half a second, logind-silent never. It prints "ready" once
// they are on the buses. On its standard input, "click ID" invokes the
// default action of notification ID, and "query NAME PATH" asks the
// LauncherEntry at PATH of the bus name NAME.
//   desktop_services LOG [logind|logind-late|logind-silent] [portal|portal-late]
//                        [notifications]
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QFile *logFile = nullptr;

void log(const QString &line) {
    logFile->write(line.toUtf8() + '\n');
    logFile->flush();
}

QString pipeName(int fd) {
    struct stat info {};
    fstat(fd, &info);
    return QStringLiteral("pipe:[%1]").arg(info.st_ino);
}

class Logind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public:
    enum class Answer { AtOnce, Late, Never };
    Logind(QDBusConnection bus, Answer answer) : bus_(std::move(bus)), answer_(answer) {}
  public Q_SLOTS:
    // The hold is a pipe: the caller gets its writing end, and the hold ends
    // when every copy of that end is closed, as logind's does.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode, const QDBusMessage &call) {
        if (answer_ == Answer::Never) {
            log(QStringLiteral("logind inhibit %1|%2|%3|%4 unanswered").arg(what, who, why, mode));
            call.setDelayedReply(true);
            return {};
        }
        const QDBusUnixFileDescriptor descriptor = hold(what, who, why, mode);
        if (answer_ == Answer::AtOnce)
            return descriptor;
        call.setDelayedReply(true);
        QTimer::singleShot(500, this, [this, descriptor, reply = call.createReply()]() mutable {
            log(QStringLiteral("logind answered %1").arg(pipeName(descriptor.fileDescriptor())));
            reply << QVariant::fromValue(descriptor);
            bus_.send(reply);
        });
        return {};
    }

  private:
    QDBusUnixFileDescriptor hold(const QString &what, const QString &who, const QString &why,
                                 const QString &mode) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            qFatal("no pipe");
        const QString name = pipeName(ends[0]);
        log(QStringLiteral("logind inhibit %1|%2|%3|%4 %5").arg(what, who, why, mode, name));
        auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, name, reader = ends[0]] {
            char byte;
            if (read(reader, &byte, 1) > 0)
                return;
            log(QStringLiteral("logind released %1").arg(name));
            notifier->setEnabled(false);
            close(reader);
            notifier->deleteLater();
        });
        QDBusUnixFileDescriptor descriptor(ends[1]);
        close(ends[1]);
        return descriptor;
    }

    QDBusConnection bus_;
    Answer answer_;
};

// The portal's request objects answer Close.
class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
  public:
    PortalRequest(QString handle, QObject *parent) : QObject(parent), handle_(std::move(handle)) {}
  public Q_SLOTS:
    void Close() { log(QStringLiteral("portal close %1").arg(handle_)); }

  private:
    QString handle_;
};

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    explicit Notifications(QDBusConnection bus) : bus_(bus) {}
    void click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        bus_.send(signal);
    }
  public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout) {
        (void)timeout;
        log(QStringLiteral("notify %1|%2|%3|%4|%5|%6|%7 -> %8")
                .arg(app)
                .arg(replaces)
                .arg(icon, summary, body, actions.join(QLatin1Char(',')),
                     hints.value(QStringLiteral("desktop-entry")).toString())
                .arg(next_));
        return next_++;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

  private:
    QDBusConnection bus_;
    uint next_ = 1;
};

class Launcher : public QObject {
    Q_OBJECT
  public:
    explicit Launcher(QDBusConnection bus) : bus_(std::move(bus)) {}
    // Asks the entry at `path` of `name` for its state, as a dock that
    // starts later does.
    void query(const QString &name, const QString &path) {
        const QDBusMessage call = QDBusMessage::createMethodCall(
            name, path, QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Query"));
        auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [](QDBusPendingCallWatcher *answered) {
                    answered->deleteLater();
                    const QDBusMessage reply = answered->reply();
                    const QVariantList values = reply.arguments();
                    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 2) {
                        log(QStringLiteral("launcher-query error %1 %2")
                                .arg(reply.errorMessage(), reply.signature()));
                        return;
                    }
                    const QVariantMap properties =
                        qdbus_cast<QVariantMap>(values.at(1).value<QDBusArgument>());
                    log(QStringLiteral("launcher-query %1 progress=%2 visible=%3")
                            .arg(values.at(0).toString())
                            .arg(properties.value(QStringLiteral("progress")).toDouble())
                            .arg(properties.value(QStringLiteral("progress-visible")).toBool()));
                });
    }
  public Q_SLOTS:
    void update(const QString &uri, const QVariantMap &properties) {
        log(QStringLiteral("launcher %1 progress=%2 visible=%3")
                .arg(uri)
                .arg(properties.value(QStringLiteral("progress")).toDouble())
                .arg(properties.value(QStringLiteral("progress-visible")).toBool()));
    }

  private:
    QDBusConnection bus_;
};

// The portal registers a Close object for each request it answers.
class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
  public:
    Portal(QDBusConnection bus, bool late) : bus_(bus), late_(late) {}
  public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options,
                            const QDBusMessage &call) {
        const QString handle =
            QStringLiteral("/org/freedesktop/portal/desktop/request/t%1").arg(++count_);
        log(QStringLiteral("portal inhibit %1|%2|%3 %4")
                .arg(window)
                .arg(flags)
                .arg(options.value(QStringLiteral("reason")).toString(), handle));
        bus_.registerObject(handle, new PortalRequest(handle, this),
                            QDBusConnection::ExportAllSlots);
        if (!late_)
            return QDBusObjectPath(handle);
        call.setDelayedReply(true);
        QTimer::singleShot(500, this, [this, handle, reply = call.createReply()]() mutable {
            log(QStringLiteral("portal answered %1").arg(handle));
            reply << QVariant::fromValue(QDBusObjectPath(handle));
            bus_.send(reply);
        });
        return {};
    }

  private:
    QDBusConnection bus_;
    bool late_;
    int count_ = 0;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("usage: desktop_services LOG [logind] [portal] [notifications]\n", stderr);
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        qFatal("cannot open the log");
    logFile = &file;

    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!system.isConnected() || !session.isConnected())
        qFatal("no private buses");
    const Logind::Answer answer =
        arguments.contains(QStringLiteral("logind-late"))     ? Logind::Answer::Late
        : arguments.contains(QStringLiteral("logind-silent")) ? Logind::Answer::Never
                                                              : Logind::Answer::AtOnce;
    Logind logind(system, answer);
    const bool portalLate = arguments.contains(QStringLiteral("portal-late"));
    Portal portal(session, portalLate);
    Notifications notifications(session);
    Launcher launcher(session);
    if (arguments.contains(QStringLiteral("logind")) || answer != Logind::Answer::AtOnce) {
        system.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                              QDBusConnection::ExportAllSlots);
        system.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    if (arguments.contains(QStringLiteral("portal")) || portalLate) {
        session.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                               QDBusConnection::ExportAllSlots);
        session.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    if (arguments.contains(QStringLiteral("notifications"))) {
        session.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                               QDBusConnection::ExportAllSlots);
        session.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    session.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                    QStringLiteral("Update"), &launcher, SLOT(update(QString, QVariantMap)));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&notifications, &launcher, &input] {
        char buffer[256];
        const ssize_t size = read(STDIN_FILENO, buffer, sizeof buffer);
        if (size <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        for (const QByteArray &line : QByteArray(buffer, size).split('\n')) {
            if (line.startsWith("click "))
                notifications.click(line.mid(6).toUInt());
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "query")
                launcher.query(QString::fromUtf8(words[1]), QString::fromUtf8(words[2]));
        }
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "desktop_services.moc"
