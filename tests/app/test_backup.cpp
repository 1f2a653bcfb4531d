// Back Up Partition and the backup before a flash, end to end: the window runs
// the real fwxfer in front of the emulated phone, in a real phone's timing,
// with its partitions preloaded, and keeps what it reads in the cache.
#include "Harness.h"
#include "PhoneRun.h"
#include "PhoneTool.h"
#include "TestBundle.h"
#include "platform/qt/PhoneLocks.h"
#include "process.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

namespace {

const QString kernelBackup = QStringLiteral("^uImage-backup-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\.bin$");
const QString noUpload =
    QStringLiteral("This phone does not allow its partitions to be read (its DFU interface does "
                   "not offer uploads), so no copy can be kept.");
const QString checkBox = QStringLiteral("First keep a copy of what the partition holds now");

qsim::PhoneConfig realisticPhone(bool canUpload = true) {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    config.can_upload = canUpload;
    return config;
}

std::vector<std::uint8_t> bytesOf(const QByteArray &data) {
    return {data.begin(), data.end()};
}

// What the kernel partition holds before the test writes it.
QByteArray oldKernel(qsizetype size = 150000) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(std::size_t(size), 3));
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

// The cache's entries other than the image PhoneRun put there, hidden ones too.
QStringList newCacheEntries(const PhoneRun &f) {
    QStringList entries = cacheEntries(f.sandbox);
    entries.removeAll(imageFile);
    return entries;
}

// Waits until the window sees the phone: Back Up Partition is enabled when
// the Package menu opens.
bool backUpOffered(const PhoneRun &f) {
    QMenu *menu = f.run->window->findChild<QMenu *>("menuPackage");
    const bool offered = QTest::qWaitFor(
        [&] {
            menu->popup(QPoint(0, 0));
            menu->hide();
            return f.run->action("actionBackUp")->isEnabled();
        },
        10000);
    return offered;
}

// Chooses Back Up Partition and waits until its job has ended; `whileRunning`
// is called again and again meanwhile.
bool backUp(const PhoneRun &f, const std::function<void()> &whileRunning = {}) {
    if (!backUpOffered(f))
        return false;
    f.run->action("actionBackUp")->trigger();
    if (!f.run->controller->session().station().job())
        return false;
    return QTest::qWaitFor(
        [&] {
            if (whileRunning)
                whileRunning();
            return !f.run->controller->session().station().job();
        },
        jobTimeoutMs);
}

// The texts the progress bar's label shows while `run` runs, each once in turn.
QStringList notingLabels(const PhoneRun &f, const std::function<bool(std::function<void()>)> &run) {
    const QLabel *label = f.run->window->findChild<QLabel *>("flashProgressLabel");
    QStringList labels;
    const bool ended = run([&] {
        if (labels.isEmpty() || labels.last() != label->text())
            labels << label->text();
    });
    return ended ? labels : QStringList{"<did not end>"};
}

int rowOf(const AppRun &run, const QString &name) {
    return int(run.column("package").indexOf(name));
}

QString accessibleStatusDescription(const AppRun &run, int row) {
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(run.table());
    if (!table || !table->tableInterface())
        return QStringLiteral("<no table interface>");
    QAccessibleInterface *cell = table->tableInterface()->cellAt(row, 0);
    return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void backUpKeepsThePartitionUnderItsRuleAndFlashesBack();
    void flashWithTheCheckBoxReadsThenWritesThenReadsBack();
    void checkBoxIsRememberedPerPartition();
    void phoneWithoutUploadGetsTheAlertAndNothingIsWritten_data();
    void phoneWithoutUploadGetsTheAlertAndNothingIsWritten();
    void resetMidReadLeavesNothing_data();
    void resetMidReadLeavesNothing();
    void stopWhileReadingKeepsNothing();
    void backUpReadsThePhoneOfTheTablesSelectedRow();
};

void TestBackup::backUpKeepsThePartitionUnderItsRuleAndFlashesBack() {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    const QByteArray before = oldKernel();
    phone.set_partition(kernelAlt, bytesOf(before));
    LogCapture log;
    PhoneRun f(bed, true);

    const QStringList labels = notingLabels(
        f, [&](const std::function<void()> &meanwhile) { return backUp(f, meanwhile); });
    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QCOMPARE(f.run->desktop.alerts.size(), 0); // no question: reading changes nothing
    QCOMPARE(labels.first(), QStringLiteral("Reading:"));
    QVERIFY2(labels.last().startsWith("Reading: "), qPrintable(labels.join(", ")));
    const QStringList runs = toolRuns(log);
    QCOMPARE(runs.size(), 1);
    QVERIFY2(QRegularExpression("\\(-a, 3, -R, -U, [^,)]+\\)").match(runs[0]).hasMatch(),
             qPrintable(runs[0]));
    QVERIFY2(f.log().contains("fwxfer - (C)"), qPrintable(f.log()));

    // One new file in the cache, named by the kernel's rule, holding the partition.
    const QStringList entries = newCacheEntries(f);
    QCOMPARE(entries.size(), 1);
    const QString name = entries.first();
    QVERIFY2(QRegularExpression(kernelBackup).match(name).hasMatch(), qPrintable(name));
    QVERIFY(contentOf(f.sandbox.cacheFolder() + "/" + name) == before);
    QVERIFY(partitionOf(phone, kernelAlt) == before);
    QVERIFY(f.log().endsWith("A copy of the partition Kernel is in the cache as " + name + ".\n"));

    // Listed under its partition, with where it came from.
    f.run->typeRepository(QString());
    const int row = rowOf(*f.run, "file://" + name);
    QVERIFY2(row >= 0, qPrintable(f.run->column("package").join(", ")));
    const QString origin =
        QStringLiteral("Read from the phone on %1, partition Kernel, at %2")
            .arg(QString::fromStdString(phone.port_path()), QStringLiteral("(\\d\\d:\\d\\d)"));
    const QString toolTip = f.run->table()->model()->index(row, 0).data(Qt::ToolTipRole).toString();
    const QRegularExpressionMatch time = QRegularExpression("^" + origin + "$").match(toolTip);
    QVERIFY2(time.hasMatch(), qPrintable(toolTip));
    QVERIFY(name.contains(time.captured(1).remove(':') + ".bin"));
    QCOMPARE(accessibleStatusDescription(*f.run, row), toolTip);
    f.run->chooseRegion(1);
    QCOMPARE(rowOf(*f.run, "file://" + name), -1);

    // Flashed back over another image, the partition holds what it held.
    phone.set_partition(kernelAlt, bytesOf(f.image));
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    f.run->chooseRegion(kernelAlt);
    f.run->selectRow(rowOf(*f.run, "file://" + name));
    f.run->desktop.checkBoxAnswers = {false};
    QVERIFY(f.flash());
    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QVERIFY(partitionOf(phone, kernelAlt) == before);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(name));

    // Uncache takes it and where it came from.
    f.run->button("removeButton")->click();
    QCOMPARE(newCacheEntries(f), QStringList());
    QVERIFY(!f.run->controller->session().cache().origins().recorded(f.sandbox.cacheFolder() + "/" +
                                                                     name));
}

void TestBackup::flashWithTheCheckBoxReadsThenWritesThenReadsBack() {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    const QByteArray before = oldKernel();
    phone.set_partition(kernelAlt, bytesOf(before));
    LogCapture log;
    PhoneRun f(bed, true);
    f.run->action("actionVerifyAfterWriting")->setChecked(true);
    f.run->desktop.checkBoxAnswers = {true};

    const QStringList labels =
        notingLabels(f, [&](const std::function<void()> &meanwhile) { return f.flash(meanwhile); });
    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QCOMPARE(f.run->desktop.alerts.size(), 1);
    QCOMPARE(f.run->desktop.alerts.first().checkBox, checkBox);
    QVERIFY(!f.run->desktop.alerts.first().checked); // off by default for the kernel

    // Exactly the read, the write and the read-back, in that order.
    const QStringList runs = toolRuns(log);
    QCOMPARE(runs.size(), 3);
    const QString image = f.run->controller->cachePath("http://srv/dir/uImage-2.6.bin");
    QVERIFY2(QRegularExpression("\\(-a, 3, -U, [^,)]+\\)").match(runs[0]).hasMatch(),
             qPrintable(runs[0]));
    QVERIFY2(runs[1].contains("(-a, 3, -D, " + image + ")"), qPrintable(runs[1]));
    QVERIFY2(QRegularExpression("\\(-a, 3, -R, -n, 70000, -U, [^,)]+\\)").match(runs[2]).hasMatch(),
             qPrintable(runs[2]));
    QCOMPARE(labels.first(), QStringLiteral("Reading:"));
    QVERIFY2(labels.indexOf("Writing:") > 0 &&
                 labels.indexOf("Verifying:") > labels.indexOf("Writing:"),
             qPrintable(labels.join(", ")));

    // The partition holds the image; the backup what it held before.
    QVERIFY(partitionOf(phone, kernelAlt) == f.image);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    const QStringList entries = newCacheEntries(f);
    QCOMPARE(entries.size(), 1);
    QVERIFY2(QRegularExpression(kernelBackup).match(entries.first()).hasMatch(),
             qPrintable(entries.first()));
    QVERIFY(contentOf(f.sandbox.cacheFolder() + "/" + entries.first()) == before);
    f.run->typeRepository(QString());
    QVERIFY(f.run->column("package").contains("file://" + entries.first()));
}

void TestBackup::checkBoxIsRememberedPerPartition() {
    // A stand-in tool whose every run fails at once: only the questions count.
    Sandbox sandbox;
    TestBundle bundle;
    bundle.writeTool("#!/bin/sh\nexit 1\n");
    for (const char *file :
         {":srv:dir:u-boot-1.bin", ":srv:dir:1-u-boot_env", ":srv:dir:uImage-1.bin",
          ":srv:dir:1-splash", ":srv:dir:1.rootfs.jffs2"})
        sandbox.putCacheFile(file, "image");
    const auto askedFor = [&](int tag, std::optional<bool> answer) {
        AppRun run([&](TestServices &services) { services.setBundleRoot(bundle.root()); });
        run.typeRepository("http://srv/dir");
        run.chooseRegion(tag);
        run.selectRow(0);
        if (answer)
            run.desktop.checkBoxAnswers = {*answer};
        run.button("flashButton")->click();
        [&] {
            QVERIFY(QTest::qWaitFor([&] { return !run.controller->session().station().job(); }));
        }();
        return run.desktop.alerts.value(0).checked;
    };
    // On by default for the boot loader and its environment, off for the others.
    const std::vector<bool> defaults{true, true, false, false, false};
    for (int tag = 1; tag <= 5; ++tag)
        QCOMPARE(askedFor(tag, std::nullopt), defaults[std::size_t(tag - 1)]);
    // Each partition keeps the state it was left in, across starts.
    QCOMPARE(askedFor(1, false), true);
    QCOMPARE(askedFor(3, true), false);
    QCOMPARE(askedFor(1, std::nullopt), false);
    QCOMPARE(askedFor(3, std::nullopt), true);
    QCOMPARE(askedFor(2, std::nullopt), true);
    QCOMPARE(askedFor(4, std::nullopt), false);
}

void TestBackup::phoneWithoutUploadGetsTheAlertAndNothingIsWritten_data() {
    QTest::addColumn<bool>("flash"); // with the check box, or Back Up alone
    QTest::addColumn<QString>("message");
    QTest::newRow("back up") << false << noUpload;
    QTest::newRow("flash with a copy first")
        << true
        << noUpload + "\n\nNothing was written. Turn off \"First keep a copy of what the partition "
                      "holds now\" to flash without a copy.";
}

void TestBackup::phoneWithoutUploadGetsTheAlertAndNothingIsWritten() {
    QFETCH(bool, flash);
    QFETCH(QString, message);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone(false));
    const QByteArray before = oldKernel();
    phone.set_partition(kernelAlt, bytesOf(before));
    PhoneRun f(bed, true);
    f.run->desktop.checkBoxAnswers = {true};

    QVERIFY(flash ? f.flash() : backUp(f));
    QVERIFY2(f.status() == "4", qPrintable(f.log()));
    const FakeDesktop::Alert &alert = f.run->desktop.alerts.last();
    QCOMPARE(alert.title, QStringLiteral("Access Quorvel"));
    QCOMPARE(alert.message, message);
    QCOMPARE(alert.detail, QStringLiteral("The device cannot be read: its DFU functional "
                                          "descriptor does not offer uploads (bitCanUpload is "
                                          "clear)"));
    QVERIFY(partitionOf(phone, kernelAlt) == before);
    QCOMPARE(newCacheEntries(f), QStringList());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QVERIFY(f.run->button("flashButton")->isEnabled());
}

void TestBackup::resetMidReadLeavesNothing_data() {
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("message");
    const QString failed = QStringLiteral("Reading the partition failed, so no copy was kept. Try "
                                          "to unplug/replug the USB connection, and try again.");
    QTest::newRow("back up") << false << failed;
    QTest::newRow("flash with a copy first") << true << failed + "\n\nNothing was written.";
}

void TestBackup::resetMidReadLeavesNothing() {
    QFETCH(bool, flash);
    QFETCH(QString, message);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    // Large enough that the read lasts a while.
    const QByteArray before = oldKernel(3 << 20);
    phone.set_partition(kernelAlt, bytesOf(before));
    PhoneRun f(bed, true);
    f.run->desktop.checkBoxAnswers = {true};
    const QLabel *label = f.run->window->findChild<QLabel *>("flashProgressLabel");
    bool reset = false;
    // Once some bytes have come, the phone resets and comes back.
    const auto resetOnceRead = [&] {
        if (!reset && label->text().startsWith("Reading: ")) {
            reset = true;
            QVERIFY(phone.unplug());
            QVERIFY(phone.plug(qsim::Mode::Runtime));
        }
    };

    QVERIFY(flash ? f.flash(resetOnceRead) : backUp(f, resetOnceRead));
    QVERIFY(reset);
    QVERIFY2(f.status() == "1", qPrintable(f.log()));
    QCOMPARE(f.run->desktop.alerts.last().message, message);
    QVERIFY(partitionOf(phone, kernelAlt) == before);
    QCOMPARE(newCacheEntries(f), QStringList());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
}

// Stop returns at once: the tool is asked to end, and the phone stays held,
// by the window too, until its end comes through the event loop; nothing of
// the stopped job is shown after Stop.
void TestBackup::stopWhileReadingKeepsNothing() {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    const QByteArray before = oldKernel(3 << 20);
    phone.set_partition(kernelAlt, bytesOf(before));
    PhoneRun f(bed, true);
    QPushButton *flash = f.run->button("flashButton");
    const QLabel *label = f.run->window->findChild<QLabel *>("flashProgressLabel");
    const FlashStation &station = f.run->controller->session().station();
    const auto phoneHeld = [] {
        return platform::claimPhone(platform::phoneLockFolder(), QString()).busy();
    };
    bool stopped = false;
    QString logAtStop;

    QVERIFY(backUp(f, [&] {
        if (!stopped && label->text().startsWith("Reading: ")) {
            stopped = true;
            QCOMPARE(flash->text(), QStringLiteral("Stop"));
            QCOMPARE(flash->accessibleName(), QStringLiteral("Stop"));
            QMenu *menu = f.run->window->findChild<QMenu *>("menuPackage");
            menu->popup(QPoint(0, 0));
            menu->hide();
            QVERIFY(!f.run->action("actionFlash")->isEnabled());
            flash->click();
            // The tool has been asked to end, not waited for.
            QVERIFY(!station.job());
            QVERIFY(phoneHeld());
            QVERIFY(!station.canStart(std::nullopt));
            QCOMPARE(flash->accessibleName(), QStringLiteral("Flash"));
            QVERIFY(!flash->isEnabled());
            QVERIFY(!f.run->action("actionBackUp")->isEnabled());
            logAtStop = f.log();
        }
    }));
    QVERIFY(stopped);
    QVERIFY(logAtStop.endsWith("Stopped while reading the partition: no copy was kept.\n"));
    // Free once the tool has ended, by the signal it was sent.
    QTRY_VERIFY_WITH_TIMEOUT(!phoneHeld(), jobTimeoutMs);
    QCOMPARE(f.status(), QStringLiteral("143"));
    QTRY_VERIFY(station.canStart(std::nullopt));
    QVERIFY(flash->isEnabled()); // the image stays selected
    QCOMPARE(f.log(), logAtStop);
    QCOMPARE(f.run->desktop.alerts.size(), 0);
    QCOMPARE(newCacheEntries(f), QStringList());
    QVERIFY(partitionOf(phone, kernelAlt) == before);
    // The phone answers the next read as if nothing had happened.
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QVERIFY(backUp(f));
    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    QCOMPARE(newCacheEntries(f).size(), 1);
    QVERIFY(contentOf(f.sandbox.cacheFolder() + "/" + newCacheEntries(f).first()) == before);
}

void TestBackup::backUpReadsThePhoneOfTheTablesSelectedRow() {
    qsim::Testbed bed;
    qsim::Phone &first = bed.add_phone(realisticPhone());
    qsim::PhoneConfig config = realisticPhone();
    config.serial = "QV0002";
    qsim::Phone &second = bed.add_phone(config);
    first.set_partition(kernelAlt, bytesOf(oldKernel(20000)));
    const QByteArray before = oldKernel(90000);
    second.set_partition(kernelAlt, bytesOf(before));
    PhoneRun f(bed, true);
    QTableView *phones = f.run->window->findChild<QTableView *>("phoneTable");
    QTRY_COMPARE(phones->model()->rowCount(), 2);
    phones->selectRow(1);

    QVERIFY(backUp(f));
    QVERIFY2(f.status() == "0", qPrintable(f.log()));
    const QStringList entries = newCacheEntries(f);
    QCOMPARE(entries.size(), 1);
    QVERIFY(contentOf(f.sandbox.cacheFolder() + "/" + entries.first()) == before);
    const std::optional<platform::BackupOrigin> origin =
        f.run->controller->session().cache().origins().recorded(f.sandbox.cacheFolder() + "/" +
                                                                entries.first());
    QVERIFY(origin);
    QCOMPARE(origin->port, QString::fromStdString(second.port_path()));
    const PhoneTask *task =
        f.run->controller->phoneTable().findTask(QString::fromStdString(second.port_path()));
    QVERIFY(task);
    QCOMPARE(PhoneTableModel::taskText(*task), "Backed up as " + entries.first());
    QVERIFY(
        task->log.contains("A copy of the partition Kernel is in the cache as " + entries.first()));
}

QTEST_MAIN(TestBackup)
#include "test_backup.moc"
