// One application at a time: a later start of the built application hands
// its repository to the one that runs, raises its window and ends; a start
// after the first one was killed takes its lock over and runs.
#include "Harness.h"
#include "platform/qt/SingleInstance.h"
#include "process.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <thread>

namespace {

const QString application = QStringLiteral(QF_BUILD_ROOT "/bin/quorvel-flasher");
const QString name = QStringLiteral("org.quorvel.Flasher");
constexpr int startTimeoutMs = 30000;

// A runtime folder and homes of the test's own, so that no other test's
// application meets these.
class Folders {
  public:
    Folders() {
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner));
    }
    std::vector<std::string> environment() const {
        return {"XDG_RUNTIME_DIR=" + runtime.path().toStdString(),
                "XDG_CONFIG_HOME=" + home.filePath("config").toStdString(),
                "XDG_CACHE_HOME=" + home.filePath("cache").toStdString()};
    }
    QString file(const QString &entry) const { return runtime.filePath(entry); }

    QTemporaryDir runtime;
    QTemporaryDir home;
};

bool waitForFile(const QString &path) {
    return QTest::qWaitFor([&path] { return QFile::exists(path); }, startTimeoutMs);
}

// Whether the lock file names this process as its holder: its first line.
bool heldBy(const QString &lockFile, pid_t pid) {
    QFile file(lockFile);
    return file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == pid;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void laterStartRaisesTheFirstAndHandsOverItsRepository_data();
    void laterStartRaisesTheFirstAndHandsOverItsRepository();
    void startAfterTheFirstWasKilledRunsAndQuitsOnSigterm();
};

void TestSingleInstance::laterStartRaisesTheFirstAndHandsOverItsRepository_data() {
    QTest::addColumn<QString>("repository"); // empty for none
    // Nothing listens there: the refresh that follows fails at once.
    QTest::newRow("with a repository") << QStringLiteral("http://127.0.0.1:9/images");
    QTest::newRow("without") << QString();
}

// This test's window is the first start; the later one is the built program.
void TestSingleInstance::laterStartRaisesTheFirstAndHandsOverItsRepository() {
    QFETCH(QString, repository);
    Sandbox sandbox;
    AppRun run;
    const QString before = run.repositoryView()->currentText();
    Folders folders;
    platform::SingleInstance first(folders.runtime.path(), name);
    QVERIFY(first.claim());
    QString error;
    QVERIFY2(
        first.listen([&run](const QString &url) { run.window->showForAnotherStart(url); }, error),
        qPrintable(error));
    run.window->showMinimized();
    AppRun::settle();
    QVERIFY(run.window->isMinimized());

    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string &entry : folders.environment()) {
        const QString text = QString::fromStdString(entry);
        environment.insert(text.section('=', 0, 0), text.section('=', 1));
    }
    later.setProcessEnvironment(environment);
    later.start(application, repository.isEmpty() ? QStringList() : QStringList{repository});
    QVERIFY(QTest::qWaitFor([&later] { return later.state() == QProcess::NotRunning; },
                            startTimeoutMs));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(later.readAll(), QByteArray());

    QTRY_VERIFY_WITH_TIMEOUT(!run.window->isMinimized(), startTimeoutMs);
    QVERIFY(run.window->isVisible());
    if (repository.isEmpty()) {
        QCOMPARE(run.repositoryView()->currentText(), before);
        QCOMPARE(run.desktop.alerts.size(), 0);
        return;
    }
    QCOMPARE(run.repositoryView()->currentText(), repository);
    // And it was refreshed, as the command line's repository is.
    QTRY_COMPARE_WITH_TIMEOUT(run.desktop.alerts.size(), 1, startTimeoutMs);
    QVERIFY2(run.desktop.alerts.first().message.startsWith("Can't access " + repository),
             qPrintable(run.desktop.alerts.first().message));
}

void TestSingleInstance::startAfterTheFirstWasKilledRunsAndQuitsOnSigterm() {
    Folders folders;
    const std::string program = application.toStdString();
    {
        qf_test::RunningProcess first({program}, folders.environment());
        QVERIFY(waitForFile(folders.file(name)));
        first.send_signal(SIGKILL);
        QCOMPARE(first.wait(std::chrono::seconds(10)).signal, SIGKILL);
    }
    QVERIFY(QFile::exists(folders.file(name + ".lock")));

    qf_test::RunningProcess second({program}, folders.environment());
    QVERIFY(QTest::qWaitFor([&] { return heldBy(folders.file(name + ".lock"), second.pid()); },
                            startTimeoutMs));
    // A third start finds the second and ends: the second holds the lock.
    const qf_test::ProcessResult third =
        qf_test::run_process({program}, folders.environment(), std::chrono::seconds(30));
    QVERIFY2(qf_test::exited_with(third, 0), qf_test::describe(third).c_str());

    // With no job, SIGTERM is a normal quit: the lock goes with the process.
    second.send_signal(SIGTERM);
    const qf_test::ProcessResult ended = second.wait(std::chrono::seconds(20));
    QVERIFY2(qf_test::exited_with(ended, 0), qf_test::describe(ended).c_str());
    QVERIFY(!QFile::exists(folders.file(name + ".lock")));
}

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
