// `quorvel-flasher phones`: the phones the command sees through the real
// libudev inside the umockdev testbed, each with its port path, mode, access
// and serial number.
#include "CliRun.h"

#include <QTest>

// Runs the phones command against an emulated USB bus and compares its output, error text and exit
// status exactly. Each test makes its own Testbed, wraps it in a CliRun and starts the command
// from there, so no state passes between tests and their order does not matter. One test reads the
// same three phones as text and as JSON; the other runs two data rows on an empty bus.
class TestCliPhones : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void listsEachPhoneForAPersonAndForAProgram();
    void withoutPhonesOrWithoutUdev_data();
    void withoutPhonesOrWithoutUdev();
};

void TestCliPhones::listsEachPhoneForAPersonAndForAProgram() {
    qsim::Testbed bed;
    bed.add_phone();
    qsim::PhoneConfig second;
    // Shows up as "flashing" and as product 0a02, where the other two phones report 0a01.
    second.start_mode = qsim::Mode::Dfu;
    second.serial = "QV4711";
    bed.add_phone(second);
    qsim::PhoneConfig third;
    // Leaves the phone without a serial number: words in the text, an empty value in JSON.
    third.no_strings = true;
    bed.add_phone(third);
    CliRun f(bed);

    const qf_test::ProcessResult person = f.run({"phones"});
    QVERIFY2(qf_test::exited_with(person, 0), qf_test::describe(person).c_str());
    QCOMPARE(QString::fromStdString(person.out),
             QStringLiteral("1-1\tnormal mode\taccess\tQV0001\n"
                            "1-2\tflashing mode\taccess\tQV4711\n"
                            "1-3\tnormal mode\taccess\tno serial number\n"));
    QCOMPARE(QString::fromStdString(person.err), QString());

    const qf_test::ProcessResult program = f.run({"phones", "--json"});
    QVERIFY2(qf_test::exited_with(program, 0), qf_test::describe(program).c_str());
    const QList<QJsonObject> objects = jsonLines(program.out);
    // Values keep the order of the output, so the same position in each of these lists belongs to
    // the same phone.
    QCOMPARE(valuesOf(objects, "phone", "port"), (QStringList{"1-1", "1-2", "1-3"}));
    QCOMPARE(valuesOf(objects, "phone", "mode"), (QStringList{"normal", "flashing", "normal"}));
    QCOMPARE(valuesOf(objects, "phone", "access"), (QStringList{"true", "true", "true"}));
    QCOMPARE(valuesOf(objects, "phone", "serial"), (QStringList{"QV0001", "QV4711", ""}));
    QCOMPARE(valuesOf(objects, "phone", "vendor"), (QStringList{"2b0e", "2b0e", "2b0e"}));
    QCOMPARE(valuesOf(objects, "phone", "product"), (QStringList{"0a01", "0a02", "0a01"}));
    QCOMPARE(valuesOf(objects, "result", "status"), QStringList{"0"});
    QCOMPARE(valuesOf(objects, "result", "phones"), QStringList{"3"});
}

void TestCliPhones::withoutPhonesOrWithoutUdev_data() {
    QTest::addColumn<bool>("udev");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // An empty bus is a valid answer: status 0, with the message on standard output.
    QTest::newRow("no phone") << true << 0 << "No phone connected\n"
                              << "";
    // A listing that cannot be made is a failure: status 1, standard output empty.
    QTest::newRow("no udev") << false << 1 << ""
                             << "quorvel-flasher: the phones cannot be listed here: udev is not "
                                "running\n";
}

void TestCliPhones::withoutPhonesOrWithoutUdev() {
    QFETCH(bool, udev);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    qsim::Testbed bed;
    CliRun f(bed, udev);
    const qf_test::ProcessResult r = f.run({"phones"});
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    QCOMPARE(QString::fromStdString(r.out), out);
    QCOMPARE(QString::fromStdString(r.err), err);
}

QTEST_GUILESS_MAIN(TestCliPhones)
#include "test_cli_phones.moc"
