// Read-back after writing, end to end: the application runs the real fwxfer
// twice in front of the emulated phone, in a real phone's timing, to write the
// image and to read the partition back, and only a partition that holds the
// image counts as flashed.
#include "Harness.h"
#include "PhoneRun.h"
#include "PhoneTool.h"
#include "TestBundle.h"
#include "process.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

const QString failure =
    QStringLiteral("Flashing failed. Try to unplug/replug the USB connection. And, try twice.");

qsim::PhoneConfig realisticPhone() {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    return config;
}

// The argument lists of the tool's runs, as the job logged them.
QStringList toolRuns(const LogCapture &log) {
    QStringList runs;
    for (const QString &line : log.lines()) {
        if (line.contains("/fwxfer"))
            runs << line;
    }
    return runs;
}

// Flashes with Verify After Writing as given, and notes every text the
// progress bar's label shows while the job runs.
bool flashNotingLabels(const PhoneRun &f, bool verify, QStringList &labels) {
    f.run->action("actionVerifyAfterWriting")->setChecked(verify);
    const QLabel *label = f.run->window->findChild<QLabel *>("flashProgressLabel");
    return f.flash([&] {
        if (labels.isEmpty() || labels.last() != label->text())
            labels << label->text();
    });
}

// Points the system's temporary folder (TMPDIR) of this process somewhere
// else while it lives.
class TemporaryFolderSet {
  public:
    explicit TemporaryFolderSet(const QString &path) : before_(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryFolderSet() {
        if (before_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before_);
    }
    TemporaryFolderSet(const TemporaryFolderSet &) = delete;
    TemporaryFolderSet &operator=(const TemporaryFolderSet &) = delete;

  private:
    QByteArray before_;
};

// The application's entries in a temporary folder.
QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*quorvel-flasher*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
}

} // namespace

class TestReadback : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void goodPhoneIsFlashedAfterTheReadBackMatches();
    void corruptingPhoneGivesTheFailureAlertWithTheOffset();
    void phoneWithoutUploadIsWrittenButNotMarked();
    void verifyOffRunsTodaysCommandOnly();
    void readBackOfAKilledApplicationIsRemovedAtTheNextStart();
};

void TestReadback::goodPhoneIsFlashedAfterTheReadBackMatches() {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    LogCapture log;
    PhoneRun f(bed);
    QVERIFY(!f.run->action("actionVerifyAfterWriting")->isChecked()); // off by default
    QStringList labels;
    QVERIFY(flashNotingLabels(f, true, labels));

    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QCOMPARE(f.run->desktop.alerts.size(), 1); // the confirmation
    QVERIFY(partitionOf(phone, kernelAlt) == f.image);
    QCOMPARE(f.run->column("status"), QStringList{"Flashed"});
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    QCOMPARE(labels.first(), QStringLiteral("Writing:"));
    QVERIFY2(labels.contains("Verifying:"), qPrintable(labels.join(", ")));

    // Both runs in the log: the write, then the read-back of the image's size
    // into a file outside the cache, which is gone afterwards.
    const QStringList runs = toolRuns(log);
    QCOMPARE(runs.size(), 2);
    // The write leaves the phone in DFU mode; the read-back resets it.
    const QString path = f.run->controller->cachePath("http://srv/dir/uImage-2.6.bin");
    QVERIFY2(runs[0].contains("(-a, 3, -D, " + path + ")"), qPrintable(runs[0]));
    const QRegularExpression readBack("\\(-a, 3, -R, -n, 70000, -U, ([^,)]+)\\)");
    const QRegularExpressionMatch match = readBack.match(runs[1]);
    QVERIFY2(match.hasMatch(), qPrintable(runs[1]));
    const QString readBackPath = match.captured(1);
    QVERIFY(!readBackPath.startsWith(f.sandbox.cacheFolder()));
    QVERIFY(!QFileInfo::exists(readBackPath));
    QVERIFY(!QFileInfo::exists(QFileInfo(readBackPath).absolutePath()));
    QCOMPARE(f.log().count("fwxfer - (C)"), 2);
    QVERIFY2(f.log().contains("Starting download: ["), qPrintable(f.log()));
    QVERIFY(f.log().endsWith("Verified: the partition read back holds the image, byte for "
                             "byte.\n"));
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QCOMPARE(phone.mode(), qsim::Mode::Runtime);

    // The choice is kept for the next start.
    f.start();
    QVERIFY(f.run->action("actionVerifyAfterWriting")->isChecked());
}

void TestReadback::corruptingPhoneGivesTheFailureAlertWithTheOffset() {
    qsim::PhoneConfig config = realisticPhone();
    config.corrupt_write_offset = 54321;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    PhoneRun f(bed);
    QStringList labels;
    QVERIFY(flashNotingLabels(f, true, labels));

    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QVERIFY(partitionOf(phone, kernelAlt) != f.image);
    QCOMPARE(f.run->desktop.alerts.size(), 2);
    QCOMPARE(f.run->desktop.alerts.at(1).title, QStringLiteral("Access Quorvel"));
    QCOMPARE(f.run->desktop.alerts.at(1).message,
             failure + "\n\nVerifying failed: the partition read back differs from the image at "
                       "byte 54321.");
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QCOMPARE(f.run->column("status"), QStringList{"Cached"});
    QVERIFY(f.run->button("flashButton")->isEnabled());
}

void TestReadback::phoneWithoutUploadIsWrittenButNotMarked() {
    qsim::PhoneConfig config = realisticPhone();
    config.can_upload = false;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    PhoneRun f(bed);
    QStringList labels;
    QVERIFY(flashNotingLabels(f, true, labels));

    QVERIFY2(f.status() == "4", qPrintable(f.log()));
    QVERIFY(partitionOf(phone, kernelAlt) == f.image);
    QCOMPARE(f.run->desktop.alerts.size(), 2);
    QCOMPARE(f.run->desktop.alerts.at(1).message,
             QStringLiteral("The image was written, but it cannot be verified: this phone cannot "
                            "be read back (its DFU interface does not offer uploads). Turn off "
                            "Verify After Writing to flash it without verifying."));
    QCOMPARE(f.run->desktop.alerts.at(1).detail,
             QStringLiteral("The device cannot be read: its DFU functional descriptor does not "
                            "offer uploads (bitCanUpload is clear)"));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QCOMPARE(f.run->column("status"), QStringList{"Cached"});
    // The refused read-back still sends the phone back to its run-time mode.
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QCOMPARE(phone.mode(), qsim::Mode::Runtime);
}

void TestReadback::verifyOffRunsTodaysCommandOnly() {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    LogCapture log;
    PhoneRun f(bed);
    QStringList labels;
    QVERIFY(flashNotingLabels(f, false, labels));

    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QVERIFY(partitionOf(phone, kernelAlt) == f.image);
    QCOMPARE(f.run->column("status"), QStringList{"Flashed"});
    const QStringList runs = toolRuns(log);
    QCOMPARE(runs.size(), 1);
    const QString path = f.run->controller->cachePath("http://srv/dir/uImage-2.6.bin");
    QVERIFY2(runs[0].contains("(-a, 3, -R, -D, " + path + ")"), qPrintable(runs[0]));
    QCOMPARE(labels, QStringList{"Writing:"});
    QCOMPARE(f.log().count("fwxfer - (C)"), 1);
    QVERIFY(!f.log().contains("Verified"));
}

// The application, a process of its own, is killed while the real fwxfer
// reads the partition back. The tool finishes the read-back on its own into
// the application's folder; a start while the application still ran kept that
// folder, the next start after its end removes it.
void TestReadback::readBackOfAKilledApplicationIsRemovedAtTheNextStart() {
    qsim::PhoneConfig config = realisticPhone();
    // Small blocks that each take their time: the read-back lasts a while.
    config.transfer_size = 256;
    config.timing.control_latency = std::chrono::milliseconds(10);
    qsim::Testbed bed;
    bed.add_phone(config);
    TestBundle bundle;
    const QString status = bundle.resourceFile("status");
    bundle.writeTool(toolWrapperFor(bed, status));
    Sandbox sandbox;
    sandbox.putCacheFile(imageFile, QByteArray::fromStdString(qf_test::pattern_bytes(40000, 5)));
    QTemporaryDir settingsHome, temporary;
    const TemporaryFolderSet temporaryFolder(temporary.path());

    qf_test::RunningProcess app({FLASH_APP_PATH, bundle.root().toStdString(), "--verify"},
                                {"XDG_CACHE_HOME=" + sandbox.cacheHome().toStdString(),
                                 "XDG_CONFIG_HOME=" + settingsHome.path().toStdString(),
                                 "TMPDIR=" + temporary.path().toStdString()});
    std::string line;
    QVERIFY(app.read_line(line, std::chrono::milliseconds(jobTimeoutMs)));
    QCOMPARE(line, std::string("flashing"));
    QVERIFY(app.read_line(line, std::chrono::milliseconds(jobTimeoutMs)));
    QCOMPARE(line, std::string("verifying"));
    QCOMPARE(contentOf(status).trimmed(), QByteArray("0")); // the write's
    QVERIFY(QFile::remove(status));
    const QStringList during = entriesOf(temporary.path());
    QCOMPARE(during.size(), 1);
    QVERIFY2(
        during.first().startsWith(QStringLiteral("quorvel-flasher-read-back-%1-").arg(app.pid())),
        qPrintable(during.first()));
    {
        const AppRun whileItRuns;
        QCOMPARE(entriesOf(temporary.path()), during);
    }
    QVERIFY(!QFile::exists(status)); // still reading back
    app.send_signal(SIGKILL);
    QCOMPARE(app.wait(std::chrono::seconds(30)).signal, SIGKILL);

    QVERIFY(QTest::qWaitFor([&] { return QFile(status).size() > 0; }, jobTimeoutMs));
    QCOMPARE(contentOf(status).trimmed(), QByteArray("0"));
    // The whole partition, as the tool read it, is left behind.
    const QString readBack = temporary.filePath(during.first() + "/read-back");
    QCOMPARE(QFileInfo(readBack).size(), 40000);

    const AppRun next;
    QCOMPARE(entriesOf(temporary.path()), QStringList());
}

QTEST_MAIN(TestReadback)
#include "test_readback.moc"
