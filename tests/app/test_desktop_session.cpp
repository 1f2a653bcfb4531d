// What the desktop hears of the work, on private buses with stand-ins for
// logind, the portal and the notification daemon: the hold on sleep taken
// before the tool starts and let go after its end, in every outcome and when
// the window is killed; the portal where logind is absent; one log line
// where nothing answers; a logind that answers late or never, while the
// window answers on; the task bar's progress, also to a dock that asks for
// it; notifications only while the window is not active. The stand-in fwxfer
// runs as the bundle's tool.
#include "DesktopBuses.h"
#include "Harness.h"
#include "TestBundle.h"
#include "platform/qt/DBusDesktopSession.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <unistd.h>

namespace {

const QString kernelFile = QStringLiteral(":srv:dir:uImage-1.bin");
const QString why = QStringLiteral("Writing uImage-1.bin into Kernel");
constexpr int jobTimeoutMs = 60000;
// Set in the child that runs the window with a flash, to be killed.
constexpr char childVariable[] = "QF_DESKTOP_SESSION_CHILD";

// One run of the window whose bundle holds the stand-in tool, with the kernel
// image cached and selected, telling the desktop through `session`.
class DesktopRun {
  public:
    explicit DesktopRun(const QString &bundleRoot = QString()) {
        sandbox.putCacheFile(kernelFile, 1000);
        run.controller->loadCached();
        run.typeRepository(QStringLiteral("http://srv/dir"));
        run.chooseRegion(3);
        run.selectRow(0);
        if (bundleRoot.isEmpty())
            bundle.installTool(QStringLiteral(STANDIN_PATH));
        run.services.setBundleRoot(bundleRoot.isEmpty() ? bundle.root() : bundleRoot);
    }

    // The session on these connections, with the test's window as its window.
    void useSession(QDBusConnection system, QDBusConnection session) {
        desktopSession = std::make_unique<platform::DBusDesktopSession>(
            system, session, QStringLiteral("org.quorvel.Flasher"));
        desktopSession->setWindow([this] { return run.window->isActiveWindow(); },
                                  [this] { run.window->showForAnotherStart(QString()); });
        run.controller->feedback().setSession(desktopSession.get());
    }
    void script(const QByteArray &steps) const { write(bundle.resourceFile("script"), steps); }
    void go(const char *name) const { write(bundle.resourceFile(name), {}); }
    bool started() const { return QFile::exists(bundle.resourceFile("argv")); }
    bool waitForStart() const {
        return QTest::qWaitFor([this] { return started(); }, jobTimeoutMs);
    }
    bool jobRuns() const { return run.controller->session().station().job() != nullptr; }
    bool waitForEnd() const {
        return QTest::qWaitFor([this] { return !jobRuns(); }, jobTimeoutMs);
    }
    // What the tool inherited, as it recorded it.
    QStringList descriptors() const {
        return QString::fromLocal8Bit(contentOf(bundle.resourceFile("fds")))
            .split(QChar(0), Qt::SkipEmptyParts);
    }
    void flash() const { run.button("flashButton")->click(); }

    Sandbox sandbox;
    TestBundle bundle;
    AppRun run;
    std::unique_ptr<platform::DBusDesktopSession> desktopSession; // after the run's controller

  private:
    static void write(const QString &path, const QByteArray &content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }
};

// The pipe of the logind stand-in's hold, "pipe:[N]", from its inhibit line.
QString heldPipe(const DesktopBuses &buses) {
    return buses.logLines("logind inhibit ").value(0).section(QLatin1Char(' '), -1);
}

// The child: the window flashes with the session on the buses of its
// environment, and says "flashing" once the tool runs.
int flashAndWaitToBeKilled() {
    DesktopRun child(qEnvironmentVariable(childVariable));
    child.useSession(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    child.run.window->show();
    child.flash();
    const QString argv = child.run.services.resourcePath() + QStringLiteral("/argv");
    if (!QTest::qWaitFor([&argv] { return QFile::exists(argv); }, jobTimeoutMs))
        return 1;
    std::puts("flashing");
    std::fflush(stdout);
    QTest::qWait(jobTimeoutMs);
    return 1;
}

} // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void holdLastsExactlyAsLongAsTheTool_data();
    void holdLastsExactlyAsLongAsTheTool();
    void holdOutlivesAKilledWindowUntilTheToolEnds();
    void portalHoldsWhereLogindIsAbsent();
    void withNothingToAnswerTheFlashGoesOnWithOneLogLine_data();
    void withNothingToAnswerTheFlashGoesOnWithOneLogLine();
    void theToolWaitsForLogindsAnswerAtMostUntilTheTimeOut_data();
    void theToolWaitsForLogindsAnswerAtMostUntilTheTimeOut();
    void holdsAnsweredAfterAQuitAreLetGo();
    void taskBarFollowsTheFlashBar();
    void notificationComesOnlyWhileTheWindowIsInactive_data();
    void notificationComesOnlyWhileTheWindowIsInactive();
};

void TestDesktopSession::holdLastsExactlyAsLongAsTheTool_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("end"); // "go" lets the tool end; "quit" ends it on quitting
    QTest::addColumn<bool>("flashed");

    QTest::newRow("success") << QByteArray("wait go\nexit 0\n") << false << "go" << true;
    QTest::newRow("tool fails") << QByteArray("wait go\nexit 1\n") << false << "go" << false;
    // The stand-in writes no read-back file: what was read back differs.
    QTest::newRow("read-back differs") << QByteArray("wait go\nexit 0\n") << true << "go" << false;
    QTest::newRow("terminated on quitting")
        << QByteArray("wait never\nexit 0\n") << false << "quit" << false;
}

void TestDesktopSession::holdLastsExactlyAsLongAsTheTool() {
    QFETCH(QByteArray, script);
    QFETCH(bool, verify);
    QFETCH(QString, end);
    QFETCH(bool, flashed);
    DesktopBuses buses({"logind", "portal", "notifications"});
    DesktopRun f;
    f.useSession(buses.system(), buses.session());
    f.script(script);
    f.run.action("actionVerifyAfterWriting")->setChecked(verify);
    f.run.window->show();
    f.run.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.run.window.get(), jobTimeoutMs));

    QVERIFY(buses.log().isEmpty());
    f.flash();
    QVERIFY(f.waitForStart());
    // Taken before the tool started, which inherited logind's descriptor.
    QCOMPARE(buses.logLines("logind inhibit ").size(), 1);
    QCOMPARE(buses.logLines("logind inhibit ").first(),
             "logind inhibit sleep:idle:shutdown|Quorvel Flasher|" + why + "|block " +
                 heldPipe(buses));
    QVERIFY2(f.descriptors().contains(heldPipe(buses)), qPrintable(f.descriptors().join(' ')));
    QCOMPARE(buses.logLines("portal inhibit ").size(), 1);
    QVERIFY(buses.logLines("portal inhibit ").first().startsWith("portal inhibit |13|" + why));
    QTest::qWait(200);
    QVERIFY(buses.logLines("logind released").isEmpty());
    QVERIFY(buses.logLines("portal close").isEmpty());

    if (end == "quit") {
        f.run.desktop.alertAnswers = {-1}; // "Quit"
        QVERIFY(f.run.controller->applicationShouldTerminate());
    } else {
        f.go("go");
        QVERIFY(f.waitForEnd());
    }
    QVERIFY(buses.waitForLog("logind released " + heldPipe(buses)));
    QVERIFY(buses.waitForLog("portal close "));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel").has_value(), flashed);
    // The window was active: nothing to tell.
    QVERIFY(buses.logLines("notify ").isEmpty());
}

// The window is killed mid-write; the tool, left alone, keeps the hold
// until it ends.
void TestDesktopSession::holdOutlivesAKilledWindowUntilTheToolEnds() {
    DesktopBuses buses({"logind"});
    TestBundle bundle;
    bundle.installTool(QStringLiteral(STANDIN_PATH));
    QFile script(bundle.resourceFile("script"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("wait go\nexit 0\n");
    script.close();
    QProcess window;
    QProcessEnvironment environment = buses.environment();
    environment.insert(childVariable, bundle.root());
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(window.waitForReadyRead(jobTimeoutMs));
    QCOMPARE(window.readLine().trimmed(), QByteArray("flashing"));
    QVERIFY(buses.waitForLog("logind inhibit "));

    window.kill();
    QVERIFY(window.waitForFinished());
    QTest::qWait(300);
    QVERIFY(buses.logLines("logind released").isEmpty());
    const pid_t tool = contentOf(bundle.resourceFile("pid")).toInt();
    QCOMPARE(::kill(tool, 0), 0);

    QFile(bundle.resourceFile("go")).open(QIODevice::WriteOnly);
    QVERIFY(buses.waitForLog("logind released " + heldPipe(buses)));
    QVERIFY(QTest::qWaitFor([tool] { return ::kill(tool, 0) != 0; }, jobTimeoutMs));
}

void TestDesktopSession::portalHoldsWhereLogindIsAbsent() {
    DesktopBuses buses({"portal"});
    DesktopRun f;
    f.useSession(buses.system(), buses.session());
    f.script("wait go\nexit 0\n");
    const LogCapture log;
    f.flash();
    QVERIFY(f.waitForStart());
    QCOMPARE(buses.logLines("portal inhibit |13|" + why).size(), 1);
    const QString handle = buses.logLines("portal inhibit ").first().section(' ', -1);
    QVERIFY(buses.logLines("portal close").isEmpty());
    f.go("go");
    QVERIFY(f.waitForEnd());
    QVERIFY(buses.waitForLog("portal close " + handle));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
    QVERIFY(!log.hasPrefix("suspend, shut-down and log-out cannot be held off"));
}

void TestDesktopSession::withNothingToAnswerTheFlashGoesOnWithOneLogLine_data() {
    QTest::addColumn<bool>("buses"); // private buses without services, or none at all
    QTest::newRow("no bus") << false;
    QTest::newRow("buses without the services") << true;
}

void TestDesktopSession::withNothingToAnswerTheFlashGoesOnWithOneLogLine() {
    QFETCH(bool, buses);
    std::optional<DesktopBuses> private_;
    DesktopRun f;
    if (buses) {
        private_.emplace(QStringList());
        f.useSession(private_->system(), private_->session());
    } else {
        const QString nowhere = QStringLiteral("unix:path=") + f.bundle.root() + "/no-bus";
        f.useSession(QDBusConnection::connectToBus(nowhere, "nowhere-system"),
                     QDBusConnection::connectToBus(nowhere, "nowhere-session"));
    }
    f.script("exit 0\n");
    const LogCapture log;
    f.flash();
    QVERIFY(f.waitForEnd());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
    QStringList held;
    for (const QString &line : log.lines()) {
        if (line.startsWith("suspend, shut-down and log-out cannot be held off while writing"))
            held << line;
    }
    QCOMPARE(held.size(), 1);
    QVERIFY(f.run.desktop.alerts.size() == 1); // the confirmation only
    QDBusConnection::disconnectFromBus("nowhere-system");
    QDBusConnection::disconnectFromBus("nowhere-session");
}

void TestDesktopSession::theToolWaitsForLogindsAnswerAtMostUntilTheTimeOut_data() {
    QTest::addColumn<QString>("logind");
    QTest::addColumn<bool>("inherited"); // the tool inherits logind's hold
    QTest::newRow("logind answers after half a second") << "logind-late" << true;
    QTest::newRow("logind never answers: the time-out") << "logind-silent" << false;
}

// The hold is asked for without waiting; the tool starts once logind has
// answered, covered by its hold, or once the time-out has passed, covered by
// the portal's. The event loop runs all the while.
void TestDesktopSession::theToolWaitsForLogindsAnswerAtMostUntilTheTimeOut() {
    QFETCH(QString, logind);
    QFETCH(bool, inherited);
    DesktopBuses buses({logind, "portal"});
    DesktopRun f;
    f.useSession(buses.system(), buses.session());
    f.script("wait go\nexit 0\n");
    const LogCapture log;
    // Turns of the event loop before the tool started.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!f.started())
            ++ticks;
    });
    timer.start(20);

    f.flash();
    // Flash returned without waiting: the job holds the phone, and logind
    // has not answered yet.
    QVERIFY(f.jobRuns());
    QVERIFY(!f.started());
    QVERIFY(buses.logLines("logind answered ").isEmpty());
    QVERIFY(buses.waitForLog("logind inhibit "));
    QVERIFY(f.waitForStart());
    timer.stop();
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(buses.logLines("portal inhibit |13|" + why).size(), 1);
    if (inherited) {
        const QString pipe = buses.logLines("logind answered ").value(0).section(' ', -1);
        QVERIFY(!pipe.isEmpty());
        QVERIFY2(f.descriptors().contains(pipe), qPrintable(f.descriptors().join(' ')));
    } else {
        QCOMPARE(buses.logLines("logind inhibit ").size(), 1);
        QVERIFY(buses.logLines("logind inhibit ").first().endsWith(" unanswered"));
        QVERIFY(buses.logLines("logind answered ").isEmpty());
    }
    f.go("go");
    QVERIFY(f.waitForEnd());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
    QVERIFY(buses.waitForLog("portal close "));
    if (inherited)
        QVERIFY(buses.waitForLog("logind released "));
    QVERIFY(!log.hasPrefix("suspend, shut-down and log-out cannot be held off"));
}

// Quitting while the services have not answered yet: no tool starts, and
// the holds they give afterwards are let go at once.
void TestDesktopSession::holdsAnsweredAfterAQuitAreLetGo() {
    DesktopBuses buses({"logind-late", "portal-late"});
    DesktopRun f;
    f.useSession(buses.system(), buses.session());
    f.script("exit 0\n");
    f.flash();
    QVERIFY(buses.waitForLog("portal inhibit "));
    QVERIFY(buses.waitForLog("logind inhibit "));
    QVERIFY(buses.logLines("portal answered ").isEmpty());
    f.run.desktop.alertAnswers = {-1}; // "Quit"
    QVERIFY(f.run.controller->applicationShouldTerminate());
    QVERIFY(!f.jobRuns());

    const QString handle = buses.logLines("portal inhibit ").first().section(' ', -1);
    QVERIFY(buses.waitForLog("portal answered " + handle));
    QVERIFY(buses.waitForLog("portal close " + handle));
    QVERIFY(buses.waitForLog("logind answered " + heldPipe(buses)));
    QVERIFY(buses.waitForLog("logind released " + heldPipe(buses)));
    QVERIFY(!f.started());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
}

void TestDesktopSession::taskBarFollowsTheFlashBar() {
    DesktopBuses buses({"notifications"});
    DesktopRun f;
    f.useSession(buses.system(), buses.session());
    // 1000 bytes at 100 a mark: five marks are half.
    f.script("out " + QByteArray("bytes_per_hash=100\nStarting download: [#####").toHex() +
             "\nwait go\nout " + QByteArray("#####] finished!\n").toHex() + "\nexit 0\n");
    f.flash();
    QVERIFY(f.waitForStart());
    const QString prefix = QStringLiteral("launcher application://org.quorvel.Flasher.desktop ");
    QVERIFY(buses.waitForLog(prefix + "progress=0.5 visible=1"));
    QCOMPARE(double(f.run.flashProgress()->value()) / f.run.flashProgress()->maximum(), 0.5);
    // A dock that starts now asks for what the entry shows.
    const QString application = buses.session().baseService();
    const QString entry = QStringLiteral("/org/quorvel/Flasher");
    const QString answer =
        QStringLiteral("launcher-query application://org.quorvel.Flasher.desktop ");
    buses.query(application, entry);
    QVERIFY(buses.waitForLog("launcher-query "));
    QCOMPARE(buses.logLines("launcher-query "), QStringList{answer + "progress=0.5 visible=1"});
    f.go("go");
    QVERIFY(f.waitForEnd());
    QVERIFY(buses.waitForLog(prefix + "progress=0 visible=0"));
    buses.query(application, entry);
    QVERIFY(QTest::qWaitFor([&] { return buses.logLines("launcher-query ").size() == 2; },
                            jobTimeoutMs));
    QCOMPARE(buses.logLines("launcher-query ").last(), answer + "progress=0 visible=0");

    const QStringList updates = buses.logLines("launcher ");
    QCOMPARE(updates.first(), prefix + "progress=0 visible=1");
    QCOMPARE(updates.last(), prefix + "progress=0 visible=0");
    QVERIFY(updates.contains(prefix + "progress=1 visible=1"));
    double last = 0;
    for (const QString &update : updates.mid(0, updates.size() - 1)) {
        const double progress = update.section("progress=", 1).section(' ', 0, 0).toDouble();
        QVERIFY2(progress >= last, qPrintable(updates.join('\n')));
        last = progress;
    }
}

void TestDesktopSession::notificationComesOnlyWhileTheWindowIsInactive_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("notification"); // summary|body; empty for none

    const QString failure =
        QStringLiteral("Flashing failed. Try to unplug/replug the USB connection. And, try twice.");
    QTest::newRow("success, window active") << true << QByteArray("exit 0\n") << QString();
    QTest::newRow("failure, window active") << true << QByteArray("exit 1\n") << QString();
    QTest::newRow("success, window inactive")
        << false << QByteArray("exit 0\n") << "Flashed uImage-1.bin into Kernel|";
    QTest::newRow("failure, window inactive")
        << false << QByteArray("exit 1\n") << "Flashing uImage-1.bin into Kernel failed|" + failure;
}

// An inactive window's notification carries the icon and the desktop entry;
// clicking it raises the window.
void TestDesktopSession::notificationComesOnlyWhileTheWindowIsInactive() {
    QFETCH(bool, active);
    QFETCH(QByteArray, script);
    QFETCH(QString, notification);
    DesktopBuses buses({"notifications"});
    DesktopRun f;
    f.useSession(buses.system(), buses.session());
    f.script(script);
    if (active) {
        f.run.window->show();
        f.run.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.run.window.get(), jobTimeoutMs));
    }
    f.flash();
    QVERIFY(f.waitForEnd());
    if (notification.isEmpty()) {
        QTest::qWait(300);
        QCOMPARE(buses.logLines("notify "), QStringList());
        return;
    }
    QVERIFY(buses.waitForLog("notify "));
    QCOMPARE(buses.logLines("notify "),
             QStringList{"notify Quorvel Flasher|0|org.quorvel.Flasher|" + notification +
                         "|default,Show|org.quorvel.Flasher -> 1"});
    QVERIFY(!f.run.window->isVisible());
    buses.click(1);
    QVERIFY(QTest::qWaitFor([&f] { return f.run.window->isActiveWindow(); }, jobTimeoutMs));
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childVariable))
        return flashAndWaitToBeKilled();
    TestDesktopSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop_session.moc"
