// The phone status line and the phone pop-up against the emulated phone, seen
// through the real libudev inside the umockdev testbed: udev's enumeration at
// start-up and its events on plug, unplug and re-enumeration, in real udev's
// sequence ("add" then "bind", "unbind" then "remove"). The watcher also runs
// as an account without root's power, in front of nodes as udev makes them.
#include "Harness.h"
#include "phone.h"
#include "process.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

// Time enough on a loaded machine; how quickly the line follows is measured by
// bench/app_presence.cpp.
constexpr int eventTimeoutMs = 30000;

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

// The watcher in a process of its own, as the account nobody: a line at the start and one
// per change it reports.
struct Probe {
    Probe(const qsim::Testbed &bed, const std::vector<std::string> &command)
        : process(command, bed.client_env()) {}
    QString next() {
        std::string line;
        return process.read_line(line, std::chrono::seconds(30)) ? QString::fromStdString(line)
                                                                 : QStringLiteral("(no line)");
    }
    qf_test::RunningProcess process;
};

// DETACH and a USB reset, as fwxfer sends them: the phone leaves the bus and comes back on
// the same port in DFU mode, with a new device number.
bool resetIntoDfuMode(const qsim::Testbed &bed, const qsim::Phone &phone) {
    const qf_test::ProcessResult r = qf_test::run_process(
        {QSIM_USB_CLIENT, "open", "2b0e:0a01", "control", "21", "0", "3e8", "0", "0", "reset"},
        bed.client_env(), std::chrono::seconds(20));
    if (!qf_test::exited_with(r, 0))
        qWarning("%s", qf_test::describe(r).c_str());
    return qf_test::exited_with(r, 0) && phone.wait_present(std::chrono::seconds(5));
}

} // namespace

class TestPresence : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void followsPlugUnplugAndBothModes();
    void deviceOfAnotherMakeShowsItsIdsAndTheRootHubNever();
    void twoPhonesOfferTheChoiceAndKeepItAcrossAReEnumeration();
    void accountWithoutRootsPowerSeesEachChangeOnceAndNodesItMayNotOpen();
    void withoutUdevThePresenceIsNotWatched();
};

void TestPresence::followsPlugUnplugAndBothModes() {
    qsim::Testbed bed;
    PresenceRun f(bed);
    QCOMPARE(f.status(), QStringLiteral("No phone connected"));
    qsim::Phone &phone = bed.add_phone();
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Phone connected in normal mode"),
                              eventTimeoutMs);
    QVERIFY(phone.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("No phone connected"), eventTimeoutMs);
    QVERIFY(phone.plug(qsim::Mode::Dfu));
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Phone connected in flashing mode"),
                              eventTimeoutMs);
    QVERIFY(f.choice()->isHidden());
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

    f.choice()->setCurrentIndex(1);
    emit f.choice()->activated(1);
    QCOMPARE(f.status(),
             QStringLiteral("2 phones connected — choose one; the one on 1-2 is in normal mode"));
    // Off the bus and back in the other mode, as in a flash: same port, new device number.
    QVERIFY(second.unplug());
    QTRY_COMPARE_WITH_TIMEOUT(f.status(), QStringLiteral("Phone connected in normal mode"),
                              eventTimeoutMs);
    QVERIFY(second.plug(qsim::Mode::Dfu));
    QTRY_COMPARE_WITH_TIMEOUT(
        f.status(),
        QStringLiteral("2 phones connected — choose one; the one on 1-2 is in flashing mode"),
        eventTimeoutMs);
    QCOMPARE(f.choice()->currentText(), QStringLiteral("Flashing mode, port 1-2"));
    QCOMPARE(second.open_count(), 0u);
}

// Each change is reported once though udev announces each device twice and ends it twice;
// a node as udev makes it away from a seat (root:root crw-rw-r--) is one this account may
// not open, one that a rule made writable for all (MODE="0666") is one it may open.
void TestPresence::accountWithoutRootsPowerSeesEachChangeOnceAndNodesItMayNotOpen() {
    qsim::Testbed bed;
    const std::vector<std::string> command =
        qf_test::as_account("nobody", {PRESENCE_PROBE, bed.root_dir()});
    if (command.empty())
        QSKIP("needs root, to make root-owned nodes and to run the watcher as another account");
    bed.open_to_every_account();
    qsim::PhoneConfig closed;
    closed.root_owned_node = true;
    qsim::PhoneConfig open = closed;
    open.node_mode = 0666;
    qsim::Phone &first = bed.add_phone(closed);
    QVERIFY(bed.settle());
    Probe probe(bed, command);
    QCOMPARE(probe.next(), QStringLiteral("1-1 normal 2b0e:0a01 no-access"));

    QVERIFY(resetIntoDfuMode(bed, first));
    QCOMPARE(probe.next(), QStringLiteral("none"));
    QCOMPARE(probe.next(), QStringLiteral("1-1 flashing 2b0e:0a02 no-access"));
    qsim::Phone &second = bed.add_phone(open);
    QCOMPARE(probe.next(),
             QStringLiteral("1-1 flashing 2b0e:0a02 no-access, 1-2 normal 2b0e:0a01 access"));
    QVERIFY(first.unplug());
    QCOMPARE(probe.next(), QStringLiteral("1-2 normal 2b0e:0a01 access"));
    QVERIFY(first.plug(qsim::Mode::Runtime));
    QCOMPARE(probe.next(),
             QStringLiteral("1-1 normal 2b0e:0a01 no-access, 1-2 normal 2b0e:0a01 access"));
    QVERIFY(second.unplug());
    QCOMPARE(probe.next(), QStringLiteral("1-1 normal 2b0e:0a01 no-access"));
    // Once every "bind" and "remove" is sent, one more phone: its line comes next, so no
    // change was reported twice.
    QVERIFY(bed.settle());
    bed.add_phone(open);
    QCOMPARE(probe.next(),
             QStringLiteral("1-1 normal 2b0e:0a01 no-access, 1-3 normal 2b0e:0a01 access"));
    QCOMPARE(second.open_count(), 0u);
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
