/*
 * Starts two dbus-daemon processes and, on request, a helper process that plays the desktop's
 * services on them. The constructor brings up the buses first, then this process's connections,
 * then the helper, which needs both addresses in its environment. After that, commands go to the
 * helper through its standard input, and what it saw comes back through a log file in the
 * temporary folder. The destructor takes everything down in the opposite direction.
 */
#include "DesktopBuses.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace {

// A bus that lets every client own any name and call anything; it starts no
// services, so nothing of the real desktop runs.
const char busConfiguration[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Numbers the connection names, as Qt hands back the existing connection when a name is used twice
// in a process. The first object gets test-system-1 and test-session-1, the second test-system-2
// and test-session-2.
int connections = 0;

} // namespace

DesktopBuses::DesktopBuses(const QStringList &services) {
    QVERIFY(dir_.isValid());
    systemAddress_ = startBus(systemBus_, QStringLiteral("system"));
    sessionAddress_ = startBus(sessionBus_, QStringLiteral("session"));
    const int number = ++connections;
    systemName_ = QStringLiteral("test-system-%1").arg(number);
    sessionName_ = QStringLiteral("test-session-%1").arg(number);
    QDBusConnection::connectToBus(systemAddress_, systemName_);
    QDBusConnection::connectToBus(sessionAddress_, sessionName_);
    if (services.isEmpty())
        return;
    services_.setProcessEnvironment(environment());
    // Only the error output is passed through; standard output stays readable here, for the
    // "ready" line below.
    services_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    services_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    services_.start(QStringLiteral(DESKTOP_SERVICES_PATH),
                    QStringList{dir_.filePath(QStringLiteral("log"))} + services);
    // A failed check returns from this constructor only: the test function that made the object
    // goes on with the failure recorded.
    QVERIFY2(services_.waitForReadyRead(30000), "the stand-in services did not start");
    QCOMPARE(services_.readLine().trimmed(), QByteArray("ready"));
}

DesktopBuses::~DesktopBuses() {
    QDBusConnection::disconnectFromBus(systemName_);
    QDBusConnection::disconnectFromBus(sessionName_);
    // The services go before the buses they are connected to. Each process is waited for, so that
    // none still uses the folder when dir_ removes it.
    for (QProcess *process : {&services_, &sessionBus_, &systemBus_}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        process->waitForFinished();
    }
}

// Returns the address that the daemon prints as its first line, or an empty string when the
// configuration can't be written or nothing is printed within 30 seconds. The printed line also
// shows that the bus is listening, so clients can connect right away.
QString DesktopBuses::startBus(QProcess &bus, const QString &name) {
    const QString config = dir_.filePath(name + QStringLiteral(".conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QString::fromLatin1(busConfiguration)
                   .arg(dir_.filePath(name + QStringLiteral(".socket")))
                   .toUtf8());
    file.close();
    // The bus ends with this process, even when a test crashes.
    bus.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
               QStringLiteral("--config-file=") + config});
    if (!bus.waitForReadyRead(30000))
        return {};
    return QString::fromUtf8(bus.readLine().trimmed());
}

QDBusConnection DesktopBuses::system() const {
    return QDBusConnection(systemName_);
}

QDBusConnection DesktopBuses::session() const {
    return QDBusConnection(sessionName_);
}

QProcessEnvironment DesktopBuses::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemAddress_);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress_);
    return environment;
}

QStringList DesktopBuses::log() const {
    QFile file(dir_.filePath(QStringLiteral("log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The newline at the end of the last line leaves an empty part: "a\nb\n" splits into "a", "b"
    // and "".
    lines.removeAll(QString());
    return lines;
}

QStringList DesktopBuses::logLines(const QString &prefix) const {
    QStringList found;
    for (const QString &line : log()) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

bool DesktopBuses::waitForLog(const QString &prefix, int timeoutMs) const {
    // Reads the whole log again at each try and handles this process's events in between, so the
    // application under test can go on working.
    return QTest::qWaitFor([this, &prefix] { return !logLines(prefix).isEmpty(); }, timeoutMs);
}

void DesktopBuses::click(uint id) {
    // One command per line. The wait below pushes it out without an event loop, but not until the
    // helper has acted on it; waitForLog() is for that.
    services_.write(QStringLiteral("click %1\n").arg(id).toUtf8());
    services_.waitForBytesWritten();
}

void DesktopBuses::query(const QString &name, const QString &path) {
    services_.write(QStringLiteral("query %1 %2\n").arg(name, path).toUtf8());
    services_.waitForBytesWritten();
}
