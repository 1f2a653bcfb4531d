// The flash station from end to end: the window writes several emulated
// phones at once, in a real phone's timing, each with the real fwxfer told
// its port, and shows each phone's task and log in the phone table.
#include "Harness.h"
#include "PhoneRun.h"
#include "PhoneTool.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <set>

namespace {

constexpr int taskColumn = 3;

// A phone as real ones take their time: a reset of 0.28 s, 0.75 s back on
// the bus, and some flash memory's time over each block, so that a job is
// still writing when the test looks.
qsim::PhoneConfig realisticPhone(int number) {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    config.busy_time = std::chrono::milliseconds(20);
    config.poll_timeout_ms = 20;
    config.serial = QStringLiteral("QV-%1").arg(number).toStdString();
    return config;
}

struct Station {
    explicit Station(int phones, const std::function<void(int, qsim::PhoneConfig &)> &shape = {}) {
        for (int k = 1; k <= phones; ++k) {
            qsim::PhoneConfig config = realisticPhone(k);
            if (shape)
                shape(k, config);
            attached.push_back(&bed.add_phone(config));
        }
        run = std::make_unique<PhoneRun>(bed, true);
    }
    QTableView *table() const { return run->run->window->findChild<QTableView *>("phoneTable"); }
    QStringList column(int section) const {
        QStringList texts;
        const QAbstractItemModel *model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, section).data().toString();
        return texts;
    }
    FlashStation &station() const { return run->run->controller->session().station(); }
    // Waits until no job runs; records how many ran at once meanwhile, and
    // the first command of each.
    bool waitUntilIdle() {
        return QTest::qWaitFor(
            [this] {
                mostAtOnce = std::max(mostAtOnce, station().jobCount());
                for (const qsim::Phone *phone : attached) {
                    const QString port = QString::fromStdString(phone->port_path());
                    if (const FlashJob *job = station().job(port))
                        writes[port] = job->commands().front().arguments;
                }
                return !station().job();
            },
            jobTimeoutMs);
    }
    QString shownLog() const { return run->log(); }

    qsim::Testbed bed;
    std::vector<qsim::Phone *> attached;
    std::unique_ptr<PhoneRun> run;
    std::size_t mostAtOnce = 0;
    std::map<QString, QStringList> writes;
};

} // namespace

class TestStation : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void flashAllWritesEveryPhoneAtOnce_data();
    void flashAllWritesEveryPhoneAtOnce();
    void aSecondPhoneIsFlashedWhileTheFirstIsWritten();
    void quittingAsksOnceNamingHowManyPhonesAreWritten();
    void onePhoneShowsTheWindowAsBefore();
};

void TestStation::flashAllWritesEveryPhoneAtOnce_data() {
    QTest::addColumn<int>("faulty"); // the phone (from 1) whose manifestation fails; 0 for none
    QTest::newRow("four healthy phones") << 0;
    QTest::newRow("the third phone rejects the image") << 3;
}

void TestStation::flashAllWritesEveryPhoneAtOnce() {
    QFETCH(int, faulty);
    Station f(4,
              [faulty](int k, qsim::PhoneConfig &config) { config.manifest_fails = k == faulty; });
    AppRun &run = *f.run->run;
    QTRY_COMPARE(f.column(0), (QStringList{"1-1", "1-2", "1-3", "1-4"}));
    QVERIFY(!f.table()->isHidden());
    // Named and labelled for assistive tools, its columns headed.
    QCOMPARE(f.table()->accessibleName(), QStringLiteral("Phones"));
    const QLabel *label = run.window->findChild<QLabel *>("phoneTableLabel");
    QVERIFY(!label->isHidden());
    QCOMPARE(label->buddy(), f.table());
    QStringList headers;
    for (int section = 0; section < 4; ++section)
        headers << f.table()->model()->headerData(section, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Port", "Mode", "Serial number", "Task"}));
    // Each phone's serial number, as udev publishes it.
    QCOMPARE(f.column(2), (QStringList{"QV-1", "QV-2", "QV-3", "QV-4"}));
    QCOMPARE(f.column(taskColumn), QStringList(4, "Idle"));
    QVERIFY(run.action("actionFlashAllPhones")->isEnabled());

    run.action("actionFlashAllPhones")->trigger();
    QVERIFY(f.waitUntilIdle());

    // One question for all of them, naming the image, the partition and the count.
    QCOMPARE(run.desktop.warnings.size(), 1);
    QCOMPARE(run.desktop.alerts.size(), 1);
    QCOMPARE(run.desktop.alerts.first().detail,
             QStringLiteral("uImage-2.6.bin will be written into the partition Kernel of each "
                            "of the 4 phones connected."));
    QCOMPARE(f.mostAtOnce, 4u);
    const QString image = f.run->sandbox.cacheFolder() + '/' + imageFile;
    QStringList tasks;
    for (int k = 1; k <= 4; ++k) {
        const qsim::Phone &phone = *f.attached[std::size_t(k - 1)];
        const QString port = QString::fromStdString(phone.port_path());
        QCOMPARE(f.writes[port], (QStringList{"-p", port, "-a", "3", "-R", "-D", image}));
        QCOMPARE(partitionOf(phone, kernelAlt) == f.run->image, k != faulty);
        if (k != faulty) {
            QVERIFY(phone.wait_present(std::chrono::seconds(10)));
            QCOMPARE(phone.mode(), qsim::Mode::Runtime);
        }
        tasks << (k == faulty ? QStringLiteral("Failed: Error: the device did not accept the "
                                               "image (state dfuERROR, status errVERIFY)")
                              : QStringLiteral("Flashed uImage-2.6.bin"));
    }
    QTRY_COMPARE(f.column(taskColumn), tasks);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    QCOMPARE(run.column("status"), QStringList{"Flashed"});
}

// The first phone is being written when the second is chosen in the table
// and flashed: both jobs run at once, each phone's log is its own, and the
// log view shows the log of the phone selected.
void TestStation::aSecondPhoneIsFlashedWhileTheFirstIsWritten() {
    Station f(2);
    AppRun &run = *f.run->run;
    QTRY_COMPARE(f.column(0), (QStringList{"1-1", "1-2"}));
    QCOMPARE(f.table()->selectionModel()->selectedRows().first().row(), 0);
    run.button("flashButton")->click();
    QVERIFY(f.station().job("1-1"));
    QVERIFY(!run.button("flashButton")->isEnabled());
    QTRY_VERIFY(f.column(taskColumn).first().startsWith("Writing uImage-2.6.bin"));

    f.table()->selectRow(1);
    QVERIFY(run.button("flashButton")->isEnabled());
    QCOMPARE(f.shownLog(), QString());
    run.button("flashButton")->click();
    QVERIFY2(f.station().job("1-1"), "the first job is still writing");
    QVERIFY(f.station().job("1-2"));
    QVERIFY(f.waitUntilIdle());

    QCOMPARE(f.mostAtOnce, 2u);
    QCOMPARE(run.desktop.alerts.size(), 2); // the two confirmations
    for (const qsim::Phone *phone : f.attached)
        QVERIFY(partitionOf(*phone, kernelAlt) == f.run->image);
    QTRY_COMPARE(f.column(taskColumn), QStringList(2, "Flashed uImage-2.6.bin"));
    const QString second = f.shownLog();
    QVERIFY2(second.contains("Starting download: ["), qPrintable(second));
    f.table()->selectRow(0);
    const QString first = f.shownLog();
    QVERIFY2(first.contains("Starting download: ["), qPrintable(first));
    QCOMPARE(first, run.controller->phoneTable().findTask("1-1")->log);
    QCOMPARE(second, run.controller->phoneTable().findTask("1-2")->log);
}

void TestStation::quittingAsksOnceNamingHowManyPhonesAreWritten() {
    Station f(3);
    AppRun &run = *f.run->run;
    QTRY_COMPARE(f.column(0).size(), 3);
    run.action("actionFlashAllPhones")->trigger();
    QCOMPARE(f.station().jobCount(), 3u);
    run.desktop.alertAnswers = {1}; // "Keep flashing"
    QVERIFY(!run.window->close());
    QCOMPARE(run.desktop.alerts.size(), 2);
    QCOMPARE(run.desktop.alerts.last().message,
             QStringLiteral("Flashing is in progress on 3 phones. Quitting now can leave their "
                            "partitions incomplete."));
    QCOMPARE(run.desktop.alerts.last().defaultButton, QStringLiteral("Keep flashing"));
    QVERIFY(f.waitUntilIdle());
    QTRY_COMPARE(f.column(taskColumn), QStringList(3, "Flashed uImage-2.6.bin"));
    QVERIFY(run.window->close());
    QCOMPARE(run.desktop.alerts.size(), 2);
}

// With one phone, the window has no phone table: the status line tells of
// the phone, as without the station.
void TestStation::onePhoneShowsTheWindowAsBefore() {
    Station f(1);
    AppRun &run = *f.run->run;
    QTRY_COMPARE(run.window->findChild<QLabel *>("phoneStatus")->text(),
                 QStringLiteral("Phone connected in normal mode"));
    QVERIFY(f.table()->isHidden());
    QVERIFY(run.window->findChild<QLabel *>("phoneTableLabel")->isHidden());
    QVERIFY(!run.action("actionFlashAllPhones")->isEnabled());
}

QTEST_MAIN(TestStation)
#include "test_station.moc"
