// The phone status line and the phone pop-up against the emulated phone, seen
// through the real libudev inside the umockdev testbed: udev's enumeration at
// start-up and its events on plug, unplug and re-enumeration.
#include "Harness.h"
#include "phone.h"
#include "process.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// In milliseconds, the longest that a change on the bus may take to reach the status line.
constexpr int withinASecond = 1000;

// The application started on a testbed, its watcher told that udev runs.
struct PresenceRun {
    // The testbed's root is a folder that exists, which is enough for the watcher to take udev as
    // running. The testbed must be created before this object and outlive it.
    explicit PresenceRun(const qsim::Testbed &bed)
        : run([&bed](TestServices &services) {
              services.setUdevRuntimeDir(QString::fromStdString(bed.root_dir()));
          }) {}
    QString status() const { return run.window->findChild<QLabel *>("phoneStatus")->text(); }
    QComboBox *choice() const { return run.window->findChild<QComboBox *>("phoneChoice"); }
    AppRun run;
};

QStringList itemsOf(const QComboBox *box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The lines of the probe: the watcher in another process, as this account without root's
// power over files.
QStringList probe(const qsim::Testbed &bed) {
    // The child process needs the testbed's environment to see the emulated devices instead of the
    // machine's own.
    std::vector<std::string> env = bed.client_env();
    const qf_test::ProcessResult r =
        qf_test::run_process({PRESENCE_PROBE, bed.root_dir()}, env, std::chrono::seconds(20));
    // A failed probe is reported with its details, but its output is still returned, so the
    // caller's comparison is what fails the test.
    if (!qf_test::exited_with(r, 0))
        qWarning("%s", qf_test::describe(r).c_str());
    return QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestPresence : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void followsPlugUnplugAndBothModesWithinASecond();
    void deviceOfAnotherMakeShowsItsIdsAndTheRootHubNever();
    void twoPhonesOfferTheChoiceAndKeepItAcrossAReEnumeration();
    void nodeThisAccountMayNotOpenIsToldApart();
    void withoutUdevThePresenceIsNotWatched();
};

void TestPresence::followsPlugUnplugAndBothModesWithinASecond() {
    qsim::Testbed bed;
    PresenceRun f(bed);
    // No waiting here: the state at start-up is known once the run is built. Later changes arrive
    // as events through the event loop, so those checks poll.
    QCOMPARE(f.status(), QStringLiteral("No phone connected"));
    qsim::Phone &phone = bed.add_phone();
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Phone connected in normal mode"),
                              withinASecond);
    QVERIFY(phone.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("No phone connected"), withinASecond);
    QVERIFY(phone.plug(qsim::Mode::Dfu));
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Phone connected in flashing mode"),
                              withinASecond);
    QVERIFY(f.choice()->isHidden());
    // Plugging, unplugging and telling the mode apart must work without opening the device, which
    // could disturb a flash in progress.
    QCOMPARE(phone.open_count(), 0u);

    // Already there at start-up: the enumeration finds it.
    PresenceRun again(bed);
    QCOMPARE(again.status(), QStringLiteral("Phone connected in flashing mode"));
    QCOMPARE(phone.open_count(), 0u);
}

void TestPresence::deviceOfAnotherMakeShowsItsIdsAndTheRootHubNever() {
    qsim::Testbed bed;
    qsim::PhoneConfig other;
    other.vendor_id = 0x1d50;
    other.runtime_product_id = 0x6089;
    qsim::Phone &device = bed.add_phone(other);
    PresenceRun f(bed);
    // The one device is named by its ids. Had the root hub been counted too, the line would speak
    // of 2 phones and the pop-up would be shown.
    QCOMPARE(f.status(), QStringLiteral("DFU device 1d50:6089 connected in normal mode"));
    QVERIFY(f.choice()->isHidden());
    QCOMPARE(device.open_count(), 0u);
}

void TestPresence::twoPhonesOfferTheChoiceAndKeepItAcrossAReEnumeration() {
    qsim::Testbed bed;
    bed.add_phone();
    qsim::Phone &second = bed.add_phone();
    PresenceRun f(bed);
    QCOMPARE(f.status(),
             QStringLiteral("2 phones connected — choose one; the one on 1-1 is in normal mode"));
    QVERIFY(!f.choice()->isHidden());
    QCOMPARE(f.choice()->accessibleName(), QStringLiteral("Phone"));
    QCOMPARE(itemsOf(f.choice()), (QStringList{"Normal mode, port 1-1", "Normal mode, port 1-2"}));

    // The second phone is picked because the first is what the line shows by default; that way a
    // lost choice would be noticed.
    f.choice()->setCurrentIndex(1);
    emit f.choice()->activated(1);
    QCOMPARE(f.status(),
             QStringLiteral("2 phones connected — choose one; the one on 1-2 is in normal mode"));
    // Off the bus and back in the other mode, as in a flash: same port, new device number.
    QVERIFY(second.unplug());
    // With one phone left the line returns to its single form, though the choice of 1-2 is still
    // remembered for the phone's return.
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Phone connected in normal mode"),
                              withinASecond);
    QVERIFY(second.plug(qsim::Mode::Dfu));
    QTRY_COMPARE_WITH_TIMEOUT(
        f.status(),
        QStringLiteral("2 phones connected — choose one; the one on 1-2 is in flashing mode"),
        withinASecond);
    // The entry's text follows the new mode while the selection stays on the same port.
    QCOMPARE(f.choice()->currentText(), QStringLiteral("Flashing mode, port 1-2"));
    QCOMPARE(second.open_count(), 0u);
}

void TestPresence::nodeThisAccountMayNotOpenIsToldApart() {
    qsim::Testbed bed;
    qsim::PhoneConfig closed;
    // Read permission alone does not count as access, since talking to a USB device through its
    // node needs writing too.
    closed.node_mode = 0444;
    qsim::Phone &first = bed.add_phone(closed);
    bed.add_phone();
    // The check runs in the probe because root passes file permission checks, so a test run as
    // root would see both nodes as accessible.
    QCOMPARE(probe(bed),
             (QStringList{"1-1 normal 2b0e:0a01 no-access", "1-2 normal 2b0e:0a01 access"}));
    // Access is judged from the outside; even the probe does not open the node.
    QCOMPARE(first.open_count(), 0u);
}

void TestPresence::withoutUdevThePresenceIsNotWatched() {
    qsim::Testbed bed;
    // A phone is attached on purpose: the line must say that watching is impossible, not that no
    // phone is connected.
    bed.add_phone();
    AppRun run([](TestServices &services) {
        services.setUdevRuntimeDir(QStringLiteral("/nonexistent/udev"));
    });
    QCOMPARE(run.window->findChild<QLabel *>("phoneStatus")->text(),
             QStringLiteral("The phone's presence cannot be watched here: udev is not running"));
}

QTEST_MAIN(TestPresence)
#include "test_presence.moc"
