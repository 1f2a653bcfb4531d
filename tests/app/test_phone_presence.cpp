// The watcher's pure rules: udev's interface list to a phone's mode, what each
// udev event does to the phones known, and the order of port paths.
#include "rules/phone_presence.h"

#include <QTest>

using phones::AttachedPhone;
using Mode = AttachedPhone::Mode;
using Seen = std::optional<AttachedPhone>;
// QTest keeps row values by their metatype, so both optionals must be declared before addColumn
// and QFETCH can carry them as columns.
Q_DECLARE_METATYPE(std::optional<Mode>)
Q_DECLARE_METATYPE(Seen)

namespace {

// Port path and ids are the same for each mode, so two results differ only in mode or access, and
// a row shows which of these made the change.
Seen phone(Mode mode, bool accessible = true) {
    return AttachedPhone{QStringLiteral("1-1"), mode, 0x2b0e, 0x0a01, accessible};
}

} // namespace

class TestPhonePresence : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void interfacesGiveTheMode_data();
    void interfacesGiveTheMode();
    void eachEventChangesTheKnownPhonesOnlyWhenItMeansAChange_data();
    void eachEventChangesTheKnownPhonesOnlyWhenItMeansAChange();
    void portsSortByTheirNumbers();
};

void TestPhonePresence::interfacesGiveTheMode_data() {
    QTest::addColumn<QString>("interfaces");
    QTest::addColumn<std::optional<Mode>>("mode");
    // The value is wrapped in the optional because a row's data must have exactly its column's
    // type; a bare Mode would not match.
    QTest::newRow("run-time") << ":fe0101:" << std::optional<Mode>(Mode::Normal);
    QTest::newRow("DFU mode") << ":fe0102:" << std::optional<Mode>(Mode::Flashing);
    QTest::newRow("composite run-time") << ":ff0000:fe0101:" << std::optional<Mode>(Mode::Normal);
    QTest::newRow("upper case") << ":FE0102:" << std::optional<Mode>(Mode::Flashing);
    // Flashing wins over normal when both triples are listed, although the run-time one comes
    // first.
    QTest::newRow("DFU mode beside run-time")
        << ":fe0101:fe0102:" << std::optional<Mode>(Mode::Flashing);
    QTest::newRow("hub") << ":090000:" << std::optional<Mode>();
    QTest::newRow("keyboard and mouse") << ":030101:030102:" << std::optional<Mode>();
    QTest::newRow("other subclass of 0xfe") << ":fe0201:" << std::optional<Mode>();
    // An entry counts only as a whole between its colons: "00fe0102" contains "fe0102", yet gives
    // no mode, so a plain substring search would fail here.
    QTest::newRow("DFU triple inside a longer entry") << ":00fe0102:" << std::optional<Mode>();
    QTest::newRow("none") << "" << std::optional<Mode>();
}

void TestPhonePresence::interfacesGiveTheMode() {
    QFETCH(QString, interfaces);
    QFETCH(std::optional<Mode>, mode);
    QCOMPARE(phones::modeOfInterfaces(interfaces), mode);
}

// Real udev's order: "add", then "bind" with the same properties; "unbind", without the
// interface list, then "remove".
void TestPhonePresence::eachEventChangesTheKnownPhonesOnlyWhenItMeansAChange_data() {
    QTest::addColumn<Seen>("before");
    QTest::addColumn<QString>("action");
    QTest::addColumn<Seen>("seen");
    QTest::addColumn<Seen>("after");
    QTest::addColumn<bool>("changed");
    const Seen none;
    const Seen normal = phone(Mode::Normal);
    QTest::newRow("add") << none << "add" << normal << normal << true;
    QTest::newRow("bind that repeats the add") << normal << "bind" << normal << normal << false;
    // Same port, mode and ids as before, but access goes from false to true. That alone is a
    // change, so a "bind" can't be skipped as a mere repeat of its "add".
    QTest::newRow("bind that finds the node opened up")
        << phone(Mode::Normal, false) << "bind" << normal << normal << true;
    QTest::newRow("unbind without the interface list")
        << normal << "unbind" << none << none << true;
    // Here the action decides: the phone is dropped although the event still describes one.
    QTest::newRow("unbind that still has it") << normal << "unbind" << normal << none << true;
    QTest::newRow("remove after the unbind") << none << "remove" << none << none << false;
    QTest::newRow("add of a device that is no phone") << none << "add" << none << none << false;
    QTest::newRow("change into flashing mode")
        << normal << "change" << phone(Mode::Flashing) << phone(Mode::Flashing) << true;
    QTest::newRow("change into no phone") << normal << "change" << none << none << true;
}

void TestPhonePresence::eachEventChangesTheKnownPhonesOnlyWhenItMeansAChange() {
    QFETCH(Seen, before);
    QFETCH(QString, action);
    QFETCH(Seen, seen);
    QFETCH(Seen, after);
    QFETCH(bool, changed);
    const QString syspath = QStringLiteral("/sys/devices/platform/dummy_hcd.0/usb1/1-1");
    const QString other = QStringLiteral("/sys/devices/platform/dummy_hcd.0/usb1/1-2");
    // A second phone, under a syspath no event names, must come through each row unaltered.
    phones::Known known = {{other, *phone(Mode::Flashing)}};
    // An empty optional means no entry at all for the syspath, not an entry with empty values.
    if (before)
        known[syspath] = *before;
    // The map is updated in place, so the return value and the resulting map are checked
    // separately.
    QCOMPARE(phones::applyEvent(known, action, syspath, seen), changed);
    phones::Known expected = {{other, *phone(Mode::Flashing)}};
    if (after)
        expected[syspath] = *after;
    QVERIFY(known == expected);
}

void TestPhonePresence::portsSortByTheirNumbers() {
    std::vector<AttachedPhone> list;
    // Sorted as text, "1-10" would come before "1-2" and "1-9.10" before "1-9.2". Comparing number
    // by number puts 2 before 10 at each level, and a port before those behind it, as "1-2" before
    // "1-2.3".
    for (const char *port : {"2-1", "1-10", "1-2.3", "1-2", "1-9.10", "1-9.2"})
        list.push_back({QString::fromLatin1(port)});
    phones::sortByPort(list);
    QStringList ports;
    for (const AttachedPhone &phone : list)
        ports << phone.portPath;
    QCOMPARE(ports, (QStringList{"1-2", "1-2.3", "1-9.2", "1-9.10", "1-10", "2-1"}));
}

QTEST_GUILESS_MAIN(TestPhonePresence)
#include "test_phone_presence.moc"
