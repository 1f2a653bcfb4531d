// The child process of a job on QProcess, with real children: terminate()
// only asks, and the wait or the event loop does the rest; the descriptors
// handed to the child reach that child alone.
#include "platform/qt/QtTask.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps what the child wrote and whether its end came.
class Output : public platform::TaskDelegate {
  public:
    QByteArray text;
    bool ended = false;
    void readNotification(platform::Task &, const QByteArray &data) override {
        if (data.isEmpty())
            ended = true;
        text += data;
    }
    void taskDidFailToLaunch(platform::Task &, const QString &reason) override {
        text += "cannot start: " + reason.toUtf8();
        ended = true;
    }
};

// A child that shrugs SIGTERM off: it writes its process id and sleeps on.
void startStubbornChild(platform::QtTask &task) {
    task.setLaunchPath("/bin/sh");
    task.setArguments({"-c", "trap '' TERM; echo $$; while :; do sleep 1; done"});
    task.setEnvironment({{"PATH", "/usr/bin:/bin"}});
    task.launch();
}

bool runs(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

} // namespace

class TestTask : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void terminateReturnsAtOnceAndTheChildEndsAfterTheGrace_data();
    void terminateReturnsAtOnceAndTheChildEndsAfterTheGrace();
    void onlyTheDescriptorsHandedToTheChildReachIt();
};

void TestTask::terminateReturnsAtOnceAndTheChildEndsAfterTheGrace_data() {
    QTest::addColumn<bool>("wait"); // waitUntilExit() after terminate(), or the event loop
    QTest::newRow("the event loop") << false;
    QTest::newRow("a wait") << true;
}

void TestTask::terminateReturnsAtOnceAndTheChildEndsAfterTheGrace() {
    QFETCH(bool, wait);
    Output output;
    platform::QtTask task(output);
    startStubbornChild(task);
    QTRY_VERIFY(output.text.endsWith('\n'));
    const pid_t child = pid_t(output.text.trimmed().toInt());
    QVERIFY(child > 0);

    task.terminate();
    // The child ignores SIGTERM: a terminate() that waited out the grace would
    // have killed it by now.
    QVERIFY(runs(child));
    QVERIFY(!output.ended);
    if (wait) {
        task.waitUntilExit();
        QVERIFY(!runs(child));
    }
    QTRY_VERIFY(output.ended);
    QVERIFY(task.terminatedBySignal());
}

void TestTask::onlyTheDescriptorsHandedToTheChildReachIt() {
    QTemporaryDir dir;
    const int handed = ::open(QFile::encodeName(dir.filePath("handed")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int kept = ::open(QFile::encodeName(dir.filePath("kept")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(handed >= 0 && kept >= 0);
    for (const bool hand : {false, true}) {
        Output output;
        platform::QtTask task(output);
        task.setLaunchPath("/bin/sh");
        task.setArguments({"-c", QStringLiteral("for fd in %1 %2; do test -e /proc/self/fd/$fd "
                                                "&& readlink /proc/self/fd/$fd; done; true")
                                     .arg(handed)
                                     .arg(kept)});
        if (hand)
            task.setInheritedDescriptors({handed});
        task.launch();
        QTRY_VERIFY(output.ended);
        QCOMPARE(output.text,
                 hand ? QFile::encodeName(dir.filePath("handed")) + '\n' : QByteArray());
    }
    // This process's descriptor is still closed on exec.
    QCOMPARE(::fcntl(handed, F_GETFD), FD_CLOEXEC);
    ::close(handed);
    ::close(kept);
}

QTEST_GUILESS_MAIN(TestTask)
#include "test_task.moc"
