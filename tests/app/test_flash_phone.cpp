// The flash job from end to end: the application runs the real fwxfer in
// front of the emulated phone.
#include "Harness.h"
#include "PhoneRun.h"
#include "PhoneTool.h"
#include "TestBundle.h"
#include "process.h"

#include <QComboBox>
#include <QFile>
#include <QProgressBar>
#include <QTest>

namespace {

// Keeps every text the controller shows in its status line: the line is
// read after each change of the phones, which the controller has answered.
class StatusRecorder {
  public:
    explicit StatusRecorder(AppController &controller) : controller_(controller) {
        controller_.phonesChanged();
        record();
        QObject::connect(&controller_.session().phones(), &PhoneList::changed, &context_,
                         [this] { record(); });
    }
    // The modes the line gave the phone on `port` while several were attached,
    // each change once.
    QStringList modesOf(const QString &port) const {
        const QString marker = QStringLiteral("the one on %1 is in ").arg(port);
        QStringList modes;
        for (const QString &text : texts_) {
            const qsizetype at = text.indexOf(marker);
            const QString mode = text.mid(at + marker.size());
            if (at >= 0 && (modes.isEmpty() || modes.last() != mode))
                modes << mode;
        }
        return modes;
    }

  private:
    void record() { texts_ << controller_.outlets().phoneStatus->text(); }

    AppController &controller_;
    QStringList texts_;
    QObject context_; // of the connection, which ends with the recorder
};

} // namespace

class TestFlashPhone : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void flashesTheImageIntoTheRunningPhoneAndRemembersIt();
    void phoneThatRejectsTheImageGivesTheAlertAndNoHistory();
    void withoutAPhoneTheToolSaysSoAndTheAlertFollows();
    void aTransferThatFailsAfterSomeBlocksIsQuotedWithoutTheBar_data();
    void aTransferThatFailsAfterSomeBlocksIsQuotedWithoutTheBar();
    void withTwoPhonesTheChosenOneIsFlashedAndTheStatusLineFollowsIt();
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

void TestFlashPhone::aTransferThatFailsAfterSomeBlocksIsQuotedWithoutTheBar_data() {
    QTest::addColumn<int>("request"); // the DFU request that fails, once
    QTest::addColumn<unsigned>("occurrence");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("logged"); // the tool's output, as it wrote it, up to its end
    // The bar on standard output and the error on standard error share the
    // pipe, so the error ends the bar's line in the log view.
    QTest::newRow("download: a status request stalls")
        << int(qsim::Request::GetStatus) << 10u << false << "Error during download get_status"
        << "#Error during download get_status\n";
    QTest::newRow("upload: a block stalls while reading back")
        << int(qsim::Request::Upload) << 3u << true
        << "Error during upload: error sending control message: Broken pipe"
        << "Transfer Size = 0x1000\nError during upload: error sending control message: Broken "
           "pipe\n";
}

void TestFlashPhone::aTransferThatFailsAfterSomeBlocksIsQuotedWithoutTheBar() {
    QFETCH(int, request);
    QFETCH(unsigned, occurrence);
    QFETCH(bool, verify);
    QFETCH(QString, detail);
    QFETCH(QString, logged);
    qsim::PhoneConfig config;
    config.request_faults = {{qsim::Request(request), occurrence}};
    qsim::Testbed bed;
    bed.add_phone(config);
    PhoneRun f(bed);
    f.run->action("actionVerifyAfterWriting")->setChecked(verify);
    QVERIFY(f.flash());

    QCOMPARE(f.status(), QStringLiteral("1"));
    QCOMPARE(f.run->desktop.alerts.size(), 2);
    QCOMPARE(f.run->desktop.alerts.at(1).message,
             QStringLiteral(
                 "Flashing failed. Try to unplug/replug the USB connection. And, try twice."));
    QCOMPARE(f.run->desktop.alerts.at(1).detail, detail);
    QVERIFY2(f.log().contains("Starting download: [#"), qPrintable(f.log()));
    QVERIFY2(f.log().endsWith(logged), qPrintable(f.log()));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QCOMPARE(f.run->column("status"), QStringList{"Cached"});
}

// Two phones alike on ports 1-1 and 1-2: the second is chosen in the pop-up,
// fwxfer is told its port, only its partition gets the image, and the status
// line shows it going into flashing mode and back.
void TestFlashPhone::withTwoPhonesTheChosenOneIsFlashedAndTheStatusLineFollowsIt() {
    qsim::Testbed bed;
    qsim::Phone &first = bed.add_phone();
    qsim::Phone &second = bed.add_phone();
    PhoneRun f(bed, true);
    QComboBox *choice = f.run->window->findChild<QComboBox *>("phoneChoice");
    QCOMPARE(choice->count(), 2);
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    StatusRecorder recorder(*f.run->controller);
    f.run->button("flashButton")->click();
    QVERIFY(f.run->controller->session().station().job());
    QCOMPARE(f.run->controller->session().station().job()->commands().front().arguments,
             (QStringList{"-p", "1-2", "-a", "3", "-R", "-D",
                          f.sandbox.cacheFolder() + '/' + imageFile}));
    QVERIFY(QTest::qWaitFor([&f] { return !f.run->controller->session().station().job(); },
                            jobTimeoutMs));

    QCOMPARE(f.status(), QStringLiteral("0"));
    QVERIFY(partitionOf(second, kernelAlt) == f.image);
    QVERIFY(partitionOf(first, kernelAlt).isEmpty());
    QVERIFY(first.log().empty());
    QVERIFY(second.wait_present(std::chrono::seconds(10)));
    QTRY_COMPARE(recorder.modesOf(QStringLiteral("1-2")),
                 (QStringList{"normal mode", "flashing mode", "normal mode"}));
    QCOMPARE(choice->currentText(), QStringLiteral("Normal mode, port 1-2"));
}

QTEST_MAIN(TestFlashPhone)
#include "test_flash_phone.moc"
