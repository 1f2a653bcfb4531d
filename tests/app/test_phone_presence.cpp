// The watcher's pure rules: udev's interface list to a phone's mode, and the
// order of port paths.
#include "rules/phone_presence.h"

#include <QTest>

using Mode = platform::AttachedPhone::Mode;
Q_DECLARE_METATYPE(std::optional<Mode>)

class TestPhonePresence : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void interfacesGiveTheMode_data();
    void interfacesGiveTheMode();
    void portsSortByTheirNumbers();
};

void TestPhonePresence::interfacesGiveTheMode_data() {
    QTest::addColumn<QString>("interfaces");
    QTest::addColumn<std::optional<Mode>>("mode");
    QTest::newRow("run-time") << ":fe0101:" << std::optional<Mode>(Mode::Normal);
    QTest::newRow("DFU mode") << ":fe0102:" << std::optional<Mode>(Mode::Flashing);
    QTest::newRow("composite run-time") << ":ff0000:fe0101:" << std::optional<Mode>(Mode::Normal);
    QTest::newRow("upper case") << ":FE0102:" << std::optional<Mode>(Mode::Flashing);
    QTest::newRow("DFU mode beside run-time")
        << ":fe0101:fe0102:" << std::optional<Mode>(Mode::Flashing);
    QTest::newRow("hub") << ":090000:" << std::optional<Mode>();
    QTest::newRow("keyboard and mouse") << ":030101:030102:" << std::optional<Mode>();
    QTest::newRow("other subclass of 0xfe") << ":fe0201:" << std::optional<Mode>();
    QTest::newRow("DFU triple inside a longer entry") << ":00fe0102:" << std::optional<Mode>();
    QTest::newRow("none") << "" << std::optional<Mode>();
}

void TestPhonePresence::interfacesGiveTheMode() {
    QFETCH(QString, interfaces);
    QFETCH(std::optional<Mode>, mode);
    QCOMPARE(phones::modeOfInterfaces(interfaces), mode);
}

void TestPhonePresence::portsSortByTheirNumbers() {
    std::vector<platform::AttachedPhone> list;
    for (const char *port : {"2-1", "1-10", "1-2.3", "1-2", "1-9.10", "1-9.2"})
        list.push_back({QString::fromLatin1(port)});
    phones::sortByPort(list);
    QStringList ports;
    for (const platform::AttachedPhone &phone : list)
        ports << phone.portPath;
    QCOMPARE(ports, (QStringList{"1-2", "1-2.3", "1-9.2", "1-9.10", "1-10", "2-1"}));
}

QTEST_GUILESS_MAIN(TestPhonePresence)
#include "test_phone_presence.moc"
