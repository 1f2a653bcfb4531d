// The flash job from end to end: the application runs the real fwxfer in
// front of the emulated phone.
#include "Harness.h"
#include "PhoneTool.h"
#include "TestBundle.h"
#include "process.h"

#include <QFile>
#include <QProgressBar>
#include <QTest>

namespace {

const QString imageFile = QStringLiteral(":srv:dir:uImage-2.6.bin");
constexpr unsigned kernelAlt = 3;
constexpr int jobTimeoutMs = 120000;

// An application run with one image cached and selected in the kernel
// partition, whose bundle's fwxfer talks to the phones of `bed`.
class PhoneRun {
  public:
    explicit PhoneRun(const qsim::Testbed &bed)
        : image(QByteArray::fromStdString(qf_test::pattern_bytes(70000, 7))) {
        bundle.writeTool(toolWrapperFor(bed, bundle.resourceFile("status")));
        sandbox.putCacheFile(imageFile, image);
        start();
    }

    // A new run of the application, as after a restart.
    void start() {
        run.reset();
        run = std::make_unique<AppRun>();
        run->services.setBundleRoot(bundle.root());
        run->typeRepository(QStringLiteral("http://srv/dir"));
        run->chooseRegion(kernelAlt);
        run->selectRow(0);
    }

    bool flash() const {
        run->button("flashButton")->click();
        return QTest::qWaitFor([this] { return !run->controller->flasher; }, jobTimeoutMs);
    }
    QString status() const {
        QFile file(bundle.resourceFile("status"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                              : QString();
    }
    QString log() const { return run->logView()->toPlainText(); }

    Sandbox sandbox;
    TestBundle bundle;
    const QByteArray image;
    std::unique_ptr<AppRun> run;
};

} // namespace

class TestFlashPhone : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void flashesTheImageIntoTheRunningPhoneAndRemembersIt();
    void phoneThatRejectsTheImageGivesTheAlertAndNoHistory();
    void withoutAPhoneTheToolSaysSoAndTheAlertFollows();
};

void TestFlashPhone::flashesTheImageIntoTheRunningPhoneAndRemembersIt() {
    // A real phone's reset and return times, so that the job waits as it
    // would on a real bus.
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    PhoneRun f(bed);
    QVERIFY(f.flash());

    QCOMPARE(f.status(), QStringLiteral("0"));
    QCOMPARE(f.run->desktop.alerts.size(), 1); // the confirmation
    QVERIFY(partitionOf(phone, kernelAlt) == f.image);
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QCOMPARE(phone.mode(), qsim::Mode::Runtime);
    QCOMPARE(f.run->column("status"), QStringList{"Flashed"});
    // 70000 bytes are 50 marks of bytes_per_hash=1400, each its own write.
    QVERIFY2(f.log().contains("bytes_per_hash=1400\nStarting download: [" + QString(50, '#') +
                              "] finished!\n"),
             qPrintable(f.log()));
    const QProgressBar *bar = f.run->flashProgress();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    f.start();
    QCOMPARE(f.run->column("status"), QStringList{"Flashed"});
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
}

void TestFlashPhone::phoneThatRejectsTheImageGivesTheAlertAndNoHistory() {
    qsim::PhoneConfig config;
    config.manifest_fails = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    PhoneRun f(bed);
    QVERIFY(f.flash());

    QCOMPARE(f.status(), QStringLiteral("1"));
    QCOMPARE(f.run->desktop.alerts.size(), 2);
    QCOMPARE(f.run->desktop.alerts.at(1).message,
             QStringLiteral(
                 "Flashing failed. Try to unplug/replug the USB connection. And, try twice."));
    QVERIFY2(f.log().contains("status(7) = errVERIFY"), qPrintable(f.log()));
    const QString detail = f.run->desktop.alerts.at(1).detail;
    QVERIFY2(!detail.isEmpty() && f.log().trimmed().endsWith(detail), qPrintable(detail));
    QVERIFY(partitionOf(phone, kernelAlt) != f.image);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QCOMPARE(f.run->column("status"), QStringList{"Cached"});
    QVERIFY(f.run->button("flashButton")->isEnabled());
}

void TestFlashPhone::withoutAPhoneTheToolSaysSoAndTheAlertFollows() {
    qsim::Testbed bed;
    PhoneRun f(bed);
    QVERIFY(f.flash());

    QCOMPARE(f.status(), QStringLiteral("1"));
    QCOMPARE(f.run->desktop.alerts.size(), 2);
    QCOMPARE(f.run->desktop.alerts.at(1).title, QStringLiteral("Access Quorvel"));
    QVERIFY2(f.log().endsWith("No DFU capable USB device found\n"), qPrintable(f.log()));
    // The alert quotes the real tool's last line.
    QCOMPARE(f.run->desktop.alerts.at(1).detail, QStringLiteral("No DFU capable USB device found"));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
}

QTEST_MAIN(TestFlashPhone)
#include "test_flash_phone.moc"
