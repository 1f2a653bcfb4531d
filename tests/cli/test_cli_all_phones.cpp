// `quorvel-flasher flash --all-phones`: one job per phone at once, each the
// real fwxfer told its port, in front of emulated phones in a real phone's
// timing; and a second command aimed at a phone the first is writing.
#include "FlashRun.h"
#include "PhoneTool.h"

#include <QTest>

namespace {

// Each phone's row, "PORT STATUS FAILURE", in the order the jobs ended.
QStringList jobRows(const QList<QJsonObject> &objects) {
    QStringList rows;
    for (const QJsonObject &object : objects) {
        if (object.value("type") == "job")
            rows << QStringLiteral("%1 %2 %3")
                        .arg(object.value("phone").toString(),
                             object.value("status").toVariant().toString(),
                             object.value("failure").toString());
    }
    rows.sort();
    return rows;
}

} // namespace

class TestCliAllPhones : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void everyPhoneIsWrittenAtOnce_data();
    void everyPhoneIsWrittenAtOnce();
    void aSecondCommandAimedAtABusyPhoneIsRefused();
};

void TestCliAllPhones::everyPhoneIsWrittenAtOnce_data() {
    QTest::addColumn<int>("faulty"); // the phone (from 1) whose manifestation fails; 0 for none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("last");
    QTest::newRow("four healthy phones")
        << 0 << 0 << "uImage-2.6.bin was written into the partition Kernel of 4 phones.";
    QTest::newRow("the second phone rejects the image")
        << 2 << 1
        << "1 of 4 phones failed (1-2); the others hold uImage-2.6.bin in the partition Kernel";
}

void TestCliAllPhones::everyPhoneIsWrittenAtOnce() {
    QFETCH(int, faulty);
    QFETCH(int, status);
    QFETCH(QString, last);
    qsim::Testbed bed;
    std::vector<qsim::Phone *> phones;
    for (int k = 1; k <= 4; ++k) {
        qsim::PhoneConfig config = realisticPhone();
        config.manifest_fails = k == faulty;
        phones.push_back(&bed.add_phone(config));
    }
    CliRun f(bed);
    const QByteArray image = bytes(70000, 5);
    f.sandbox.putCacheFile(imageFile, image);
    const qf_test::ProcessResult r =
        f.run({"flash", "--partition", "Kernel", "--all-phones", "--json", identifier});

    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    const QList<QJsonObject> objects = jsonLines(r.out);
    QVERIFY2(valuesOf(objects, "invalid", "line").isEmpty(), r.out.c_str());
    QStringList rows;
    for (int k = 1; k <= 4; ++k)
        rows << (k == faulty ? QStringLiteral("1-%1 1 tool").arg(k)
                             : QStringLiteral("1-%1 0 ").arg(k));
    QCOMPARE(jobRows(objects), rows);
    QCOMPARE(valuesOf(objects, "result", "reason"), QStringList{last});
    QCOMPARE(valuesOf(objects, "phase", "phase"), QStringList{"write"});
    for (int k = 1; k <= 4; ++k) {
        const qsim::Phone &phone = *phones[std::size_t(k - 1)];
        QCOMPARE(partitionOf(phone, kernelAlt) == image, k != faulty);
        if (k != faulty) {
            QVERIFY(phone.wait_present(std::chrono::seconds(10)));
            QCOMPARE(phone.mode(), qsim::Mode::Runtime);
        }
    }
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
}

// While one command writes every phone, a second one aimed at one of them is
// told which process holds it, with status 4, and its tool never runs: the
// phone gets nothing from it.
void TestCliAllPhones::aSecondCommandAimedAtABusyPhoneIsRefused() {
    qsim::Testbed bed;
    std::vector<qsim::Phone *> phones;
    for (int k = 1; k <= 2; ++k)
        phones.push_back(&bed.add_phone(slowPhone()));
    CliRun first(bed);
    CliRun second(bed);
    const QByteArray image = bytes(70000, 6);
    first.sandbox.putCacheFile(imageFile, image);
    second.sandbox.putCacheFile(imageFile, image);
    const std::unique_ptr<qf_test::RunningProcess> all =
        first.start({"flash", "--partition", "Kernel", "--all-phones", "--json", identifier});
    QList<QJsonObject> seen;
    QVERIFY(readUntil(*all, "progress", seen));

    const qf_test::ProcessResult refused =
        second.run({"flash", "--partition", "Kernel", "--phone", "1-2", identifier});
    QVERIFY2(qf_test::exited_with(refused, 4), qf_test::describe(refused).c_str());
    QVERIFY2(QString::fromStdString(refused.err)
                 .startsWith(QStringLiteral("quorvel-flasher: the phone is busy: process %1 is "
                                            "using it")
                                 .arg(all->pid())),
             refused.err.c_str());
    QCOMPARE(second.toolStatus(), QString());

    const qf_test::ProcessResult ended = all->wait(commandTimeout);
    QVERIFY2(qf_test::exited_with(ended, 0), qf_test::describe(ended).c_str());
    for (const qsim::Phone *phone : phones)
        QVERIFY(partitionOf(*phone, kernelAlt) == image);
}

QTEST_GUILESS_MAIN(TestCliAllPhones)
#include "test_cli_all_phones.moc"
