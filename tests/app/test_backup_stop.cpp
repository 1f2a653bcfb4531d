// Stop while the flash station reads a partition: the real fwxfer reads the
// emulated phone in a real phone's timing and takes no notice of SIGTERM, so
// that only the kill after the grace ends it. Stop returns at once, the event
// loop runs on meanwhile, the phone stays held while the tool runs and is
// free once it has ended, and nothing of the job is reported after Stop.
#include "Harness.h"
#include "PhoneRun.h"
#include "PhoneTool.h"
#include "core/FlashHistory.h"
#include "core/FlashStation.h"
#include "platform/qt/PhoneLocks.h"
#include "process.h"

#include <QDir>
#include <QTest>
#include <QTimer>
#include <csignal>

namespace {

constexpr unsigned rootfsAlt = 5;

// Every report of the station, one line each.
class Reports : public FlashJobDelegate {
  public:
    QStringList lines;
    qint64 bytesRead = 0;
    void flashJobOutput(FlashJob &, const QString &) override { lines << "output"; }
    void flashJobPhaseStarted(FlashJob &) override { lines << "phase"; }
    void flashJobProgress(FlashJob &, double) override { lines << "progress"; }
    void flashJobSucceeded(FlashJob &) override { lines << "succeeded"; }
    void flashJobFailed(FlashJob &, const FlashFailure &) override { lines << "failed"; }
    void flashJobBytesRead(FlashJob &, qint64 bytes) override {
        lines << "bytes";
        bytesRead = bytes;
    }
    void flashJobBackedUp(FlashJob &, const std::optional<QString> &) override {
        lines << "backed up";
    }
};

bool phoneHeld() {
    return platform::claimPhone(platform::phoneLockFolder(), QString()).busy();
}

// Whether the process `pid` is there, a zombie not reaped yet included.
bool exists(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestBackupStop : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void stopReturnsAtOnceAndThePhoneStaysHeldUntilTheToolHasEnded();
};

void TestBackupStop::stopReturnsAtOnceAndThePhoneStaysHeldUntilTheToolHasEnded() {
    const Sandbox sandbox;
    QVERIFY(QDir().mkpath(sandbox.cacheFolder()));
    qsim::Testbed bed;
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    qsim::Phone &phone = bed.add_phone(config);
    // Read a block a millisecond, it lasts seconds after the first bytes.
    const std::string rootfs = qf_test::pattern_bytes(8 << 20, 5);
    phone.set_partition(rootfsAlt, {rootfs.begin(), rootfs.end()});
    TestBundle bundle;
    const QString pidFile = bundle.resourceFile("pid");
    bundle.writeTool(stubbornToolFor(bed, pidFile));
    TestServices services;
    services.setBundleRoot(bundle.root());
    FlashHistory history;
    FlashStation station(services, history);
    Reports reports;
    station.setDelegate(&reports);
    int freed = 0;
    station.setPhoneFreed([&freed] { ++freed; });

    QString folderError;
    FlashJob *job = station.startBackup({int(rootfsAlt), "rootfs", std::nullopt}, folderError);
    QVERIFY2(job, qPrintable(folderError));
    QTRY_VERIFY_WITH_TIMEOUT(reports.bytesRead > 0, jobTimeoutMs);
    const qint64 tool = contentOf(pidFile).trimmed().toLongLong();
    QVERIFY(exists(tool));
    const QStringList reportedBeforeStop = reports.lines;

    QVERIFY(station.stop(*job));
    QVERIFY(!station.job());
    QCOMPARE(station.jobCount(), 0u);
    QVERIFY(!station.canStart(std::nullopt));
    QVERIFY(!station.canStart(QString::fromStdString(phone.port_path())));
    QString readBackError;
    QVERIFY(!station.start({{"/cache/a", 3, "Kernel"}, std::nullopt}, readBackError));
    QVERIFY(exists(tool));
    QVERIFY(phoneHeld());

    // The event loop runs while the tool ends; at every turn the phone is
    // held as long as the tool is there.
    int ticks = 0;
    bool heldWhileThere = true;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (exists(tool) && !phoneHeld())
            heldWhileThere = false;
    });
    timer.start(20);
    QTRY_COMPARE_WITH_TIMEOUT(freed, 1, jobTimeoutMs);
    timer.stop();
    // The tool shrugged SIGTERM off for the whole grace of a second.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(heldWhileThere);
    QVERIFY(!exists(tool));
    QVERIFY(!phoneHeld());
    QVERIFY(station.canStart(std::nullopt));
    QCOMPARE(reports.lines, reportedBeforeStop);
    // The part file went with the job; the read changed nothing.
    QCOMPARE(cacheEntries(sandbox), QStringList());
    QVERIFY(partitionOf(phone, rootfsAlt) == QByteArray::fromStdString(rootfs));
}

QTEST_MAIN(TestBackupStop)
#include "test_backup_stop.moc"
