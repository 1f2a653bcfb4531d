// `quorvel-flasher flash` end to end, as a CI job runs it: the command, a
// process of its own with no display and no session bus, runs the real fwxfer
// in front of the emulated phone in a real phone's timing.
#include "CliRun.h"
#include "PhoneTool.h"
#include "core/ImageCache.h"
#include "platform/qt/PhoneLocks.h"

#include <QJsonArray>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

const QString imageFile = QStringLiteral(":srv:dir:uImage-2.6.bin");
const QString identifier = QStringLiteral("http://srv/dir/uImage-2.6.bin");
constexpr unsigned kernelAlt = 3;

qsim::PhoneConfig realisticPhone() {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    return config;
}

// A phone that takes its time over each block, as flash memory does, so that
// the write is still running when a signal comes.
qsim::PhoneConfig slowPhone() {
    qsim::PhoneConfig config = realisticPhone();
    config.busy_time = std::chrono::milliseconds(50);
    config.poll_timeout_ms = 50;
    return config;
}

QString lastType(const QList<QJsonObject> &objects) {
    return objects.isEmpty() ? QString() : objects.last().value("type").toString();
}

QStringList distinct(QStringList values) {
    values.removeDuplicates();
    return values;
}

// Reads the command's JSON lines until one of `type` comes; false at the end
// of its output.
bool readUntil(qf_test::RunningProcess &command, const QString &type, QList<QJsonObject> &seen) {
    std::string line;
    while (command.read_line(line, commandTimeout)) {
        seen << jsonLines(line);
        if (lastType(seen) == type)
            return true;
    }
    return false;
}

} // namespace

class TestCliFlash : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void flashesTheImageAndRecordsItInTheHistory_data();
    void flashesTheImageAndRecordsItInTheHistory();
    void aPersonReadsTheStepsAndTheLastWord();
    void failuresEndWithTheirStatusAndOneLine_data();
    void failuresEndWithTheirStatusAndOneLine();
    void oneInterruptLetsTheWriteFinishASecondEndsIt_data();
    void oneInterruptLetsTheWriteFinishASecondEndsIt();
};

void TestCliFlash::flashesTheImageAndRecordsItInTheHistory_data() {
    QTest::addColumn<bool>("verify");
    QTest::newRow("cached identifier") << false;
    QTest::newRow("cached identifier, --verify") << true;
}

void TestCliFlash::flashesTheImageAndRecordsItInTheHistory() {
    QFETCH(bool, verify);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    CliRun f(bed);
    const QByteArray image = QByteArray::fromStdString(qf_test::pattern_bytes(70000, 7));
    f.sandbox.putCacheFile(imageFile, image);
    QStringList arguments{"flash", "--partition", "Kernel", "--json", identifier};
    if (verify)
        arguments.insert(1, "--verify");
    const qf_test::ProcessResult r = f.run(arguments);

    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    QCOMPARE(QString::fromStdString(r.err), QString());
    QVERIFY(partitionOf(phone, kernelAlt) == image);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QCOMPARE(phone.mode(), qsim::Mode::Runtime);

    const QList<QJsonObject> objects = jsonLines(r.out);
    QVERIFY2(valuesOf(objects, "invalid", "line").isEmpty(), r.out.c_str());
    const QStringList phases = verify ? QStringList{"write", "verify"} : QStringList{"write"};
    QCOMPARE(valuesOf(objects, "phase", "phase"), phases);
    // The progress of the write only, rising to the whole image.
    const QStringList bytes = valuesOf(objects, "progress", "bytes");
    QVERIFY2(!bytes.isEmpty() && bytes.last() == "70000", r.out.c_str());
    for (qsizetype i = 1; i < bytes.size(); ++i)
        QVERIFY(bytes[i - 1].toLongLong() < bytes[i].toLongLong());
    QCOMPARE(distinct(valuesOf(objects, "progress", "total")), QStringList{"70000"});
    QCOMPARE(distinct(valuesOf(objects, "progress", "phase")), QStringList{"write"});
    QCOMPARE(valuesOf(objects, "progress", "percent").last(), QStringLiteral("100"));
    // The tool's own lines, whole, in the phase they belong to.
    const QStringList lines = valuesOf(objects, "output", "line");
    QVERIFY2(lines.contains("Starting download: [" + QString(50, '#') + "] finished!"),
             r.out.c_str());
    QCOMPARE(distinct(valuesOf(objects, "output", "phase")), phases);

    const QJsonObject result = objects.last();
    QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
    QCOMPARE(result.value("status").toInt(-1), 0);
    QCOMPARE(result.value("image").toString(), identifier);
    QCOMPARE(result.value("partition").toString(), QStringLiteral("Kernel"));
    QVERIFY(!result.contains("failure"));
}

// Not on a terminal (a log file), a person gets each step's name once and the
// last word on standard output; with --verbose the tool's own output instead.
void TestCliFlash::aPersonReadsTheStepsAndTheLastWord() {
    qsim::Testbed bed;
    const qsim::Phone &phone = bed.add_phone(realisticPhone());
    CliRun f(bed);
    f.sandbox.putCacheFile(imageFile, QByteArray::fromStdString(qf_test::pattern_bytes(7000, 1)));

    const qf_test::ProcessResult plain =
        f.run({"flash", "--partition", "3", "--verify", identifier});
    QVERIFY2(qf_test::exited_with(plain, 0), qf_test::describe(plain).c_str());
    QCOMPARE(QString::fromStdString(plain.err), QStringLiteral("Writing:\nVerifying:\n"));
    QCOMPARE(QString::fromStdString(plain.out),
             QStringLiteral("uImage-2.6.bin was written into the partition Kernel, and the "
                            "partition read back holds it, byte for byte.\n"));

    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    const qf_test::ProcessResult verbose =
        f.run({"flash", "--partition", "kernel", "--verbose", identifier});
    QVERIFY2(qf_test::exited_with(verbose, 0), qf_test::describe(verbose).c_str());
    QCOMPARE(QString::fromStdString(verbose.err), QString());
    const QString out = QString::fromStdString(verbose.out);
    QVERIFY2(out.contains("bytes_per_hash=") && out.contains("] finished!\n") &&
                 out.endsWith("\nuImage-2.6.bin was written into the partition Kernel.\n"),
             verbose.out.c_str());
}

namespace {

enum class Setup { NoPhone, TwoPhones, SmallPartition, CorruptingPhone, OnePhone, HeldPhone };

} // namespace

void TestCliFlash::failuresEndWithTheirStatusAndOneLine_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("image"); // the cache file flashed
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");    // standard error, whole or its start
    QTest::addColumn<bool>("toolRuns");   // whether a request reaches a phone
    QTest::addColumn<QString>("failure"); // the result's "failure"

    QTest::newRow("no phone") << Setup::NoPhone << imageFile << QStringList() << 1
                              << "quorvel-flasher: no phone is connected\n"
                              << false << "no-phone";
    QTest::newRow("two phones and no --phone")
        << Setup::TwoPhones << imageFile << QStringList() << 3
        << "quorvel-flasher: 2 phones are connected, on 1-1, 1-2; choose one with --phone PORT\n"
        << false << "phone-not-chosen";
    QTest::newRow("--phone names no phone attached")
        << Setup::OnePhone << imageFile << QStringList{"--phone", "1-7"} << 1
        << "quorvel-flasher: no phone is connected on port 1-7; the phones are on 1-1\n"
        << false << "no-phone";
    QTest::newRow("image larger than the partition")
        << Setup::SmallPartition << imageFile << QStringList() << 1
        << "quorvel-flasher: flashing failed (exit status 1): " << true << "tool";
    QTest::newRow("read-back differs")
        << Setup::CorruptingPhone << imageFile << QStringList{"--verify"} << 1
        << "quorvel-flasher: verifying failed: the partition read back differs from the image "
           "at byte 54321\n"
        << true << "read-back-differs";
    QTest::newRow("empty image")
        << Setup::OnePhone << ":srv:dir:uImage-0.bin" << QStringList() << 1
        << "quorvel-flasher: the image uImage-0.bin is empty (0 bytes), so it is not flashed; "
           "load or add it again\n"
        << false << "empty";
    // This test's process holds the phone, as another job would.
    QTest::newRow("a phone another process holds")
        << Setup::HeldPhone << imageFile << QStringList() << 4
        << "quorvel-flasher: the phone is busy: process %1 is using it; wait until it has "
           "finished, then try again\n"
        << false << "phone-busy";
    QTest::newRow("name does not fit the partition")
        << Setup::OnePhone << ":srv:dir:u-boot-1.bin" << QStringList() << 2
        << "quorvel-flasher: u-boot-1.bin does not fit the partition Kernel, whose images are "
           "named uImage-*.bin; --force flashes it all the same\n"
        << false << "name";
}

void TestCliFlash::failuresEndWithTheirStatusAndOneLine() {
    QFETCH(Setup, setup);
    QFETCH(QString, image);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(bool, toolRuns);
    QFETCH(QString, failure);
    line.replace("%1", QString::number(::getpid()));
    qsim::Testbed bed;
    std::vector<qsim::Phone *> phones;
    qsim::PhoneConfig config = realisticPhone();
    if (setup == Setup::SmallPartition)
        config.partitions.at(kernelAlt).capacity = 4096;
    if (setup == Setup::CorruptingPhone)
        config.corrupt_write_offset = 54321;
    if (setup != Setup::NoPhone)
        phones.push_back(&bed.add_phone(config));
    if (setup == Setup::TwoPhones)
        phones.push_back(&bed.add_phone(config));
    CliRun f(bed);
    platform::PhoneClaim held;
    if (setup == Setup::HeldPhone)
        held = platform::claimPhone(platform::phoneLockFolder(), QStringLiteral("1-1"));
    const QByteArray bytes =
        QByteArray::fromStdString(qf_test::pattern_bytes(failure == "empty" ? 0 : 70000, 5));
    f.sandbox.putCacheFile(image, bytes);

    const qf_test::ProcessResult r = f.run(QStringList{"flash", "--partition", "Kernel", "--json"} +
                                           options + QStringList{ImageCache::identifierOf(image)});
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    const QString err = QString::fromStdString(r.err);
    QVERIFY2(line.endsWith('\n') ? err == line : err.startsWith(line) && err.count('\n') == 1,
             r.err.c_str());
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(lastType(objects), QStringLiteral("result"));
    QCOMPARE(objects.last().value("status").toInt(), status);
    QCOMPARE(objects.last().value("failure").toString(), failure);
    QCOMPARE("quorvel-flasher: " + objects.last().value("reason").toString() + '\n', err);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QCOMPARE(f.toolStatus().isEmpty(), !toolRuns);
    for (const qsim::Phone *phone : phones) {
        if (toolRuns) {
            QVERIFY(partitionOf(*phone, kernelAlt) != bytes);
        } else {
            QVERIFY(phone->log().empty());
            QVERIFY(partitionOf(*phone, kernelAlt).isEmpty());
        }
    }
}

void TestCliFlash::oneInterruptLetsTheWriteFinishASecondEndsIt_data() {
    QTest::addColumn<int>("interrupts");
    QTest::newRow("once") << 1;
    QTest::newRow("twice") << 2;
}

// Ctrl-C in the terminal: SIGINT to the command's process group, which the
// tool is not in.
void TestCliFlash::oneInterruptLetsTheWriteFinishASecondEndsIt() {
    QFETCH(int, interrupts);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(slowPhone());
    CliRun f(bed);
    const QByteArray image = QByteArray::fromStdString(qf_test::pattern_bytes(160000, 3));
    f.sandbox.putCacheFile(imageFile, image);
    const auto command = f.start({"flash", "--partition", "Kernel", "--json", identifier});
    QList<QJsonObject> seen;
    QVERIFY(readUntil(*command, "progress", seen));
    QCOMPARE(::kill(-command->pid(), SIGINT), 0);
    QVERIFY(readUntil(*command, "note", seen));
    QVERIFY2(seen.last().value("text").toString().startsWith(
                 "the partition is being written: stopping now can leave the phone without a "
                 "working boot loader."),
             qPrintable(seen.last().value("text").toString()));
    if (interrupts == 2)
        QCOMPARE(::kill(-command->pid(), SIGINT), 0);
    const qf_test::ProcessResult r = command->wait(commandTimeout);
    seen << jsonLines(r.out);

    const QStringList err = f.startedErr().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(err.first(), "quorvel-flasher: " + valuesOf(seen, "note", "text").value(0));
    if (interrupts == 1) {
        QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
        QCOMPARE(err.size(), 1);
        QCOMPARE(f.toolStatus(), QStringLiteral("0"));
        QVERIFY(partitionOf(phone, kernelAlt) == image);
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    } else {
        QVERIFY2(qf_test::exited_with(r, 1), qf_test::describe(r).c_str());
        QCOMPARE(err.size(), 2);
        QCOMPARE(err.last(), QStringLiteral("quorvel-flasher: interrupted: the tool was stopped "
                                            "during the write, the partition may be incomplete"));
        QCOMPARE(seen.last().value("failure").toString(), QStringLiteral("interrupted"));
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    }
}

QTEST_GUILESS_MAIN(TestCliFlash)
#include "test_cli_flash.moc"
