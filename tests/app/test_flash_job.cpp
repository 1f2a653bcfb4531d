// The flash job on its own, with scripted tasks and the real phone locks: its
// commands run in order exactly as given, each only after the one before
// succeeded, all under its phone's lock, and it reports output, progress and
// one outcome.
#include "Harness.h"
#include "core/FlashJob.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// Every report of the job, one line each.
class Reports : public FlashJobDelegate {
  public:
    // Reports are kept in the order the job makes them. Most tests compare the whole list, so an
    // extra, missing or misplaced report fails them. The list outlives a test, hence the clear()
    // at the start of each.
    QStringList lines;
    // Only a failure report writes this, so it keeps its value until the next failure.
    qint64 holder = 0; // the last failure's
    void flashJobPhaseStarted(FlashJob &job) override {
        lines << QStringLiteral("phase %1").arg(job.phase());
    }
    void flashJobOutput(FlashJob &, const QString &text) override { lines << "output " + text; }
    // The default number format drops trailing zeros: 50.0 reads "progress 50".
    void flashJobProgress(FlashJob &, double percent) override {
        lines << QStringLiteral("progress %1").arg(percent);
    }
    void flashJobSucceeded(FlashJob &) override { lines << "succeeded"; }
    void flashJobFailed(FlashJob &job, const FlashFailure &failure) override {
        // A kind without a word of its own here reads "failed", so one added to FlashFailure needs
        // its own arm to be told apart.
        const char *kind = failure.kind == FlashFailure::Kind::NotStarted        ? "not started"
                           : failure.kind == FlashFailure::Kind::CannotReadBack  ? "no read-back"
                           : failure.kind == FlashFailure::Kind::ReadBackDiffers ? "differs"
                           : failure.kind == FlashFailure::Kind::PhoneBusy       ? "busy"
                           : failure.kind == FlashFailure::Kind::CannotLock      ? "no lock"
                                                                                 : "failed";
        holder = failure.holder;
        // Phases count from 0, so "phase 1 of 2" is the second and last command. The reason goes
        // in last because a later arg() would also replace any "%1" inside its text.
        lines << QStringLiteral("%1 in phase %2 of %3: %4")
                     .arg(kind)
                     .arg(failure.phase)
                     .arg(job.commands().size())
                     .arg(failure.reason);
    }
};

// Jobs given just these two commands get no ReadBackFile, and succeed although no test puts
// anything at /tmp/back.
const ToolCommand writing{"/bundle/fwxfer", {"-a", "3", "-R", "-D", "/cache/img"}, {{"V", "1"}}};
const ToolCommand readingBack{"/bundle/fwxfer", {"-a", "3", "-U", "/tmp/back"}, {{"V", "2"}}};

// An image of 100 bytes "x" in `dir`; its path.
QString imageOf100Bytes(const QTemporaryDir &dir) {
    const QString path = dir.filePath("img");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(100, 'x'));
    // The bytes may still be buffered here; QFile's destructor writes them out and closes the file
    // before the caller uses the path. The file goes when the caller's QTemporaryDir does, so that
    // must outlive the job.
    return path;
}

} // namespace

class TestFlashJob : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void commandsRunInOrderAndTheOutcomeComesOnce();
    // Qt Test calls the _data slot first, then runs the slot of the same name once for each row it
    // added.
    void aFailedPhaseEndsTheJob_data();
    void aFailedPhaseEndsTheJob();
    void terminatingOrAbandoningReportsNothing();
    void theJobHoldsItsPhoneFromItsFirstCommandUntilItsLastEnds();
    void aPhoneThatCannotBeClaimedGetsNoCommand_data();
    void aPhoneThatCannotBeClaimedGetsNoCommand();
    void readBackMustHoldTheImage_data();
    void readBackMustHoldTheImage();

  private:
    // One services object and one list of reports serve every test and row, so each test sets
    // scriptTasks itself and clears the records it compares.
    TestServices services_;
    Reports reports_;
};

void TestFlashJob::commandsRunInOrderAndTheOutcomeComesOnce() {
    services_.scriptTasks = true;
    services_.launches.clear();
    reports_.lines.clear();
    QTemporaryDir dir;
    const QString image = imageOf100Bytes(dir);

    // Building the job launches nothing; the first command waits for start().
    FlashJob job({image, 3, "Kernel"}, {writing, readingBack}, services_, reports_);
    QCOMPARE(services_.launches.size(), 0);
    job.start();
    QCOMPARE(services_.launches.size(), 1);
    QCOMPARE(commandText(services_.launches.at(0)), commandText(writing));
    QCOMPARE(job.phase(), std::size_t(0));

    ScriptedTask *task = services_.runningTask;
    // The é is C3 A9 in UTF-8, cut here between two writes. The job reports "caf" at once and
    // holds C3 back until A9 comes, so the second output starts with the é.
    task->write("caf\xC3");
    // With 10 bytes a mark, the image of 100 bytes takes ten marks. The five in this write stand
    // for 50 bytes, so 50 percent; the five in the next make 100.
    task->write("\xA9\nbytes_per_hash=10\nStarting download: [#####");
    task->write("#####] finished!\n");
    // The tool saying it has finished does not move the job on; the exit status does. The second
    // launch then follows within exit(0), with no event loop in between.
    QCOMPARE(services_.launches.size(), 1);
    task->exit(0);
    QCOMPARE(services_.launches.size(), 2);
    QCOMPARE(commandText(services_.launches.at(1)), commandText(readingBack));
    QCOMPARE(job.phase(), std::size_t(1));
    services_.runningTask->write("read back\n");
    services_.runningTask->exit(0);

    // An output comes before the progress it leads to, and text without a bar, like "read back",
    // brings no progress report.
    QCOMPARE(reports_.lines,
             QStringList({"phase 0", "output caf",
                          "output é\nbytes_per_hash=10\nStarting download: [#####", "progress 50",
                          "output #####] finished!\n", "progress 100", "phase 1",
                          "output read back\n", "succeeded"}));
    QCOMPARE(job.target().title, QStringLiteral("Kernel"));
    QVERIFY(!services_.runningTask);
}

void TestFlashJob::aFailedPhaseEndsTheJob_data() {
    // Counts from 0: the test lets the commands before this one exit with 0, then makes this one
    // fail.
    QTest::addColumn<int>("failingPhase");
    QTest::addColumn<bool>("launchFails");
    QTest::addColumn<QString>("report");
    QTest::newRow("write fails") << 0 << false << "failed in phase 0 of 2: exit status 1";
    QTest::newRow("read-back fails") << 1 << false << "failed in phase 1 of 2: exit status 1";
    QTest::newRow("tool does not start")
        << 0 << true << "not started in phase 0 of 2: No such file or directory";
    QTest::newRow("second tool does not start")
        << 1 << true << "not started in phase 1 of 2: No such file or directory";
}

void TestFlashJob::aFailedPhaseEndsTheJob() {
    QFETCH(int, failingPhase);
    QFETCH(bool, launchFails);
    QFETCH(QString, report);
    services_.scriptTasks = true;
    services_.launches.clear();
    reports_.lines.clear();

    // No file is made at /cache/img, so every expected report must come from what the scripted
    // task does, not from the image.
    FlashJob job({"/cache/img", 3, "Kernel"}, {writing, readingBack}, services_, reports_);
    job.start();
    for (int phase = 0; phase < failingPhase; ++phase)
        services_.runningTask->exit(0);
    // A launch fails only after the task exists, so the job has already told the phase's start and
    // the launch is already counted.
    if (launchFails)
        services_.runningTask->failToLaunch("No such file or directory");
    else
        services_.runningTask->exit(1);

    // For a failing phase 1 the list is "phase 0", "phase 1" and the report, with two launches.
    // For phase 0 it is "phase 0" and the report with a single launch, which shows that the
    // read-back never follows a failed write.
    QStringList expected;
    for (int phase = 0; phase <= failingPhase; ++phase)
        expected << QStringLiteral("phase %1").arg(phase);
    QCOMPARE(reports_.lines, expected << report);
    QCOMPARE(services_.launches.size(), failingPhase + 1);
    // The claim is a temporary that ends with this statement, so it does not stand in the way of
    // the next row's job.
    QVERIFY(services_.claimPhone(QString()).lock); // the job let its phone go
}

void TestFlashJob::terminatingOrAbandoningReportsNothing() {
    services_.scriptTasks = true;
    services_.taskCalls.clear();
    services_.launches.clear();
    reports_.lines.clear();
    // The first round terminates its job, the second abandons it; the order gives the two task
    // calls expected below.
    for (const bool abandon : {false, true}) {
        FlashJob job({"/cache/img", 3, "Kernel"}, {writing, readingBack}, services_, reports_);
        job.start();
        if (abandon) {
            // Abandoning drops the task at once, while after terminate() it still runs until the
            // test makes it exit.
            job.abandon();
        } else {
            job.terminate();
            // The tool ends as SIGTERM asks: the job neither reports nor goes on.
            services_.runningTask->write("stopped\n");
            // 143 is 128 + 15, the shell's way of giving an end by SIGTERM as a status.
            services_.runningTask->exit(143);
        }
        QVERIFY(!services_.runningTask);
        QVERIFY(services_.claimPhone(QString()).lock);
        // Nothing is left to stop.
        job.terminate();
        // No task is left that could end, so this must return at once or the test would hang.
        job.waitUntilEnded();
        job.abandon();
    }
    // One call for each job: the calls made after a job's end, and its destruction, reach no task.
    QCOMPARE(services_.taskCalls, QStringList({"terminate", "release"}));
    QCOMPARE(services_.launches.size(), 2);
    // Each job told its start, and nothing after.
    QCOMPARE(reports_.lines, QStringList({"phase 0", "phase 0"}));
}

// Each command inherits the lock, which keeps every other claim of the phone
// out until the last command has ended.
void TestFlashJob::theJobHoldsItsPhoneFromItsFirstCommandUntilItsLastEnds() {
    services_.scriptTasks = true;
    services_.launches.clear();
    reports_.lines.clear();
    QTemporaryDir dir;
    // The null pointer means no read-back file, and "1-2" is the port whose lock the job takes.
    FlashJob job({imageOf100Bytes(dir), 3, "Kernel"}, {writing, readingBack}, services_, reports_,
                 nullptr, "1-2");
    job.start();
    // Both rounds check before the exit, so the lock is seen held during the write and again
    // during the read-back, not released and left free between the two.
    for (int phase = 0; phase < 2; ++phase) {
        const platform::PhoneClaim other = services_.claimPhone("1-2");
        QVERIFY(other.busy());
        // The job lives in the test's own process, so the holder named is this process.
        QCOMPARE(other.holder, qint64(::getpid()));
        // A claim that names no port is refused too while the job holds port 1-2, but another port
        // stays free.
        QVERIFY(services_.claimPhone(QString()).busy());
        QVERIFY(services_.claimPhone("1-3").lock);
        // Each inherited descriptor is turned into a file name through its link in /proc/self/fd,
        // which works only while it is open in this process. The order counts: the lock shared by
        // all ports comes before that of the one port.
        QStringList inherited;
        for (const int fd : services_.runningTask->inheritedDescriptors())
            inherited << QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)))
                             .fileName();
        QCOMPARE(inherited, QStringList({"phones.lock", "port-1-2.lock"}));
        services_.runningTask->exit(0);
    }
    QCOMPARE(reports_.lines.last(), QStringLiteral("succeeded"));
    QVERIFY(services_.claimPhone("1-2").lock);
}

void TestFlashJob::aPhoneThatCannotBeClaimedGetsNoCommand_data() {
    QTest::addColumn<bool>("held");      // another claim holds the phone
    // The placeholders are filled in by the test, since the folder does not exist yet when the
    // rows are made.
    QTest::addColumn<QString>("report"); // %1: this process, %2: the lock folder
    QTest::newRow("held by another")
        << true << "busy in phase 0 of 2: the phone is held by process %1";
    QTest::newRow("lock folder open to others")
        << false << "no lock in phase 0 of 2: %2 is not a folder private to this user";
}

// The refusal comes from the event loop, so that the delegate may destroy the
// job in it, and the job starts nothing.
void TestFlashJob::aPhoneThatCannotBeClaimedGetsNoCommand() {
    QFETCH(bool, held);
    QFETCH(QString, report);
    services_.scriptTasks = true;
    services_.launches.clear();
    reports_.lines.clear();
    QTemporaryDir runtime;
    // The variable decides where the lock folder lies and belongs to the whole process, so later
    // tests need the old value back.
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QString folder = runtime.filePath("quorvel-flasher");
    // Declared outside the branch so that the claim lasts to the end of the test; inside, it would
    // be let go before the job starts.
    platform::PhoneClaim other;
    if (held) {
        other = services_.claimPhone("1-2");
        QVERIFY(other.lock);
    } else {
        // The parent is made private so that only the folder within it can be the reason for the
        // refusal.
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkdir(folder));
        // Set after mkdir, whose result depends on the umask. Others may read and enter the
        // folder, which is what the job must refuse.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    FlashJob job({"/cache/img", 3, "Kernel"}, {writing, readingBack}, services_, reports_, nullptr,
                 "1-2");
    job.start();
    // Still empty right after start(): the refusal must not come from within the call.
    // QTRY_COMPARE then runs the event loop until it arrives.
    QCOMPARE(reports_.lines, QStringList());
    report.replace("%1", QString::number(::getpid())).replace("%2", folder);
    // The report stands alone, without "phase 0" before it, because no phase began.
    QTRY_COMPARE(reports_.lines, QStringList{report});
    QCOMPARE(reports_.holder, held ? qint64(::getpid()) : 0);
    QCOMPARE(services_.launches.size(), 0);
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
}

void TestFlashJob::readBackMustHoldTheImage_data() {
    QTest::addColumn<QByteArray>("readBack"); // what the tool leaves; "-" for nothing
    QTest::addColumn<int>("status");          // the read-back's exit status
    QTest::addColumn<QString>("report");
    const QByteArray image(100, 'x');
    QByteArray changed = image;
    // Offsets count from 0, so bytes 0 to 36 match and the report names 37.
    changed[37] = 'y';
    QTest::newRow("same bytes") << image << 0 << "succeeded";
    QTest::newRow("one byte differs")
        << changed << 0 << "differs in phase 1 of 2: read-back differs at byte 37";
    // Where one file ends first, the difference lies at its length: 60 for the short read-back,
    // and 100, the image's size, for the longer one below.
    QTest::newRow("ends early") << image.left(60) << 0
                                << "differs in phase 1 of 2: read-back differs at byte 60";
    QTest::newRow("longer") << image + "z" << 0
                            << "differs in phase 1 of 2: read-back differs at byte 100";
    QTest::newRow("no file") << QByteArray("-") << 0
                             << "differs in phase 1 of 2: read-back differs at byte 0";
    // Status 4 from the read-back means that the phone cannot give its content back, which is told
    // apart from a read-back that failed, as with status 1 below.
    QTest::newRow("phone without upload")
        << QByteArray("-") << 4 << "no read-back in phase 1 of 2: exit status 4";
    QTest::newRow("read-back fails")
        << QByteArray("-") << 1 << "failed in phase 1 of 2: exit status 1";
}

// The last command's file is compared with the image; it lies in a folder of
// its own outside the cache, which goes with the job.
void TestFlashJob::readBackMustHoldTheImage() {
    QFETCH(QByteArray, readBack);
    QFETCH(int, status);
    QFETCH(QString, report);
    services_.scriptTasks = true;
    services_.launches.clear();
    reports_.lines.clear();
    QTemporaryDir dir;
    const QString image = imageOf100Bytes(dir);

    auto readBackFile = std::make_unique<ReadBackFile>();
    QVERIFY(readBackFile->isValid());
    // Taken before the file object moves into the job, after which the pointer here is null.
    const QString path = readBackFile->path();
    QVERIFY(path.startsWith(QDir::tempPath() + "/quorvel-flasher-"));
    const ToolCommand reading{"/bundle/fwxfer", {"-a", "3", "-n", "100", "-U", path}, {}};
    {
        // The inner block ends the job's life before the folder is looked for below.
        FlashJob job({image, 3, "Kernel"}, {writing, reading}, services_, reports_,
                     std::move(readBackFile));
        QVERIFY(job.verifies());
        job.start();
        services_.runningTask->exit(0);
        // The file appears while the read-back runs, as a tool would write it, so the job can
        // compare only once that command has ended. QFile closes at the end of this block, which
        // puts the bytes on disk before the exit.
        if (readBack != "-") {
            QFile back(path);
            QVERIFY(back.open(QIODevice::WriteOnly));
            back.write(readBack);
        }
        services_.runningTask->exit(status);
        QCOMPARE(reports_.lines.last(), report);
    }
    // The whole folder must go, with the file the test wrote into it.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
}

// Runs under a QCoreApplication: no display is needed, yet there is the event loop that
// QTRY_COMPARE relies on.
QTEST_GUILESS_MAIN(TestFlashJob)
#include "test_flash_job.moc"
