// `quorvel-flasher flash` end to end, as a CI job runs it: the command, a
// process of its own with no display and no session bus, runs the real fwxfer
// in front of the emulated phone in a real phone's timing, and loads from the
// tests' HTTP server on 127.0.0.1.
#include "CliRun.h"
#include "PhoneTool.h"
#include "core/ImageCache.h"
#include "platform/qt/PhoneLocks.h"
#include "rules/package.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

const QString kernelName = QStringLiteral("uImage-2.6.bin");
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

QByteArray bytes(std::size_t size, unsigned seed) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(size, seed));
}

void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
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

// Where the image comes from: the cache, a repository, or a local file.
enum class Source { Cached, Url, LocalFile };

// Puts `image` where `source` says, with a checksum file beside it that gives
// `digestOf`'s digest; answers the operand of `flash` for it.
QString offer(Source source, const QByteArray &image, const QByteArray &digestOf, CliRun &f,
              TestRepository &repository, const QTemporaryDir &local) {
    switch (source) {
    case Source::Cached:
        f.sandbox.putCacheFile(imageFile, image);
        return identifier;
    case Source::Url:
        repository.publish(kernelName, image, digestOf);
        return repository.url(kernelName);
    case Source::LocalFile:
        writeFile(local.filePath(kernelName), image);
        writeFile(local.filePath("SHA256SUMS"), sha256(digestOf) + "  " + kernelName.toUtf8());
        return local.filePath(kernelName);
    }
    return {};
}

// The identifier the image is cached as.
QString cachedAs(Source source, const TestRepository &repository) {
    switch (source) {
    case Source::Cached:
        return identifier;
    case Source::Url:
        return repository.url(kernelName);
    case Source::LocalFile:
        break;
    }
    return "file://" + kernelName;
}

} // namespace

class TestCliFlash : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void flashesTheImageAndRecordsItInTheHistory_data();
    void flashesTheImageAndRecordsItInTheHistory();
    void aPersonReadsTheStepsAndTheLastWord();
    void onATerminalTheProgressIsOneLineRewritten();
    void failuresEndWithTheirStatusAndOneLine_data();
    void failuresEndWithTheirStatusAndOneLine();
    void interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt_data();
    void interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt();
};

void TestCliFlash::flashesTheImageAndRecordsItInTheHistory_data() {
    QTest::addColumn<Source>("source");
    QTest::addColumn<bool>("verify");
    QTest::newRow("cached identifier") << Source::Cached << false;
    QTest::newRow("cached identifier, --verify") << Source::Cached << true;
    QTest::newRow("URL with a SHA256SUMS") << Source::Url << false;
    QTest::newRow("URL with a SHA256SUMS, --verify") << Source::Url << true;
    QTest::newRow("local file") << Source::LocalFile << false;
    QTest::newRow("local file, --verify") << Source::LocalFile << true;
}

void TestCliFlash::flashesTheImageAndRecordsItInTheHistory() {
    QFETCH(Source, source);
    QFETCH(bool, verify);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    CliRun f(bed);
    TestRepository repository;
    const QTemporaryDir local;
    const QByteArray image = bytes(70000, 7);
    const QString operand = offer(source, image, image, f, repository, local);
    QStringList arguments{"flash", "--partition", "Kernel", "--json", operand};
    if (verify)
        arguments.insert(1, "--verify");
    const qf_test::ProcessResult r = f.run(arguments);

    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    QCOMPARE(QString::fromStdString(r.err), QString());
    QVERIFY(partitionOf(phone, kernelAlt) == image);
    const QString cached = cachedAs(source, repository);
    QCOMPARE(contentOf(f.sandbox.cacheFolder() + '/' + package::encodeCacheName(cached)), image);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"),
             std::optional<QString>(package::encodeCacheName(cached)));
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QCOMPARE(phone.mode(), qsim::Mode::Runtime);

    const QList<QJsonObject> objects = jsonLines(r.out);
    QVERIFY2(valuesOf(objects, "invalid", "line").isEmpty(), r.out.c_str());
    QStringList phases = verify ? QStringList{"write", "verify"} : QStringList{"write"};
    if (source == Source::Url)
        phases.prepend("load");
    QCOMPARE(valuesOf(objects, "phase", "phase"), phases);
    // The write's progress rises to the whole image.
    QStringList written;
    for (const QJsonObject &object : objects) {
        if (object.value("type") == "progress" && object.value("phase") == "write")
            written << object.value("bytes").toVariant().toString();
    }
    QVERIFY2(!written.isEmpty() && written.last() == "70000", r.out.c_str());
    for (qsizetype i = 1; i < written.size(); ++i)
        QVERIFY(written[i - 1].toLongLong() < written[i].toLongLong());
    const QStringList progressing =
        source == Source::Url ? QStringList{"load", "write"} : QStringList{"write"};
    QCOMPARE(distinct(valuesOf(objects, "progress", "phase")), progressing);
    // The tool's own lines, whole, in the phase they belong to.
    const QStringList lines = valuesOf(objects, "output", "line");
    QVERIFY2(lines.contains("Starting download: [" + QString(50, '#') + "] finished!"),
             r.out.c_str());
    phases.removeAll("load");
    QCOMPARE(distinct(valuesOf(objects, "output", "phase")), phases);

    const QJsonObject result = objects.last();
    QCOMPARE(result.value("type").toString(), QStringLiteral("result"));
    QCOMPARE(result.value("status").toInt(-1), 0);
    QCOMPARE(result.value("image").toString(), cached);
    QCOMPARE(result.value("partition").toString(), QStringLiteral("Kernel"));
    QVERIFY(!result.contains("failure"));
}

// Not on a terminal (a log file), a person gets each step's name once and the
// last word on standard output; with --verbose the tool's own output instead.
void TestCliFlash::aPersonReadsTheStepsAndTheLastWord() {
    qsim::Testbed bed;
    const qsim::Phone &phone = bed.add_phone(realisticPhone());
    CliRun f(bed);
    f.sandbox.putCacheFile(imageFile, bytes(7000, 1));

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

// On a terminal (script(1) gives the command one), the step's line is
// rewritten in place as the write goes on, and ends when the step does.
void TestCliFlash::onATerminalTheProgressIsOneLineRewritten() {
    qsim::Testbed bed;
    bed.add_phone(realisticPhone());
    CliRun f(bed);
    f.sandbox.putCacheFile(imageFile, bytes(70000, 4));
    const std::string command = "'" + f.bundle.root().toStdString() +
                                "/bin/quorvel-flasher' flash --partition Kernel " +
                                identifier.toStdString();
    const qf_test::ProcessResult r =
        qf_test::run_process({"/usr/bin/script", "-qec", command, "/dev/null"}, f.environment(),
                             commandTimeout, qf_test::EnvMode::Exact);
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    const QString terminal = QString::fromStdString(r.out);
    const QString line = terminal.section(QStringLiteral("\r\n"), 0, 0);
    // One line: each state begins with a carriage return and clears the rest.
    QStringList states = line.split('\r', Qt::SkipEmptyParts);
    QVERIFY2(states.size() > 2, qPrintable(line));
    QCOMPARE(states.first(), QStringLiteral("Writing:\x1b[K"));
    QCOMPARE(states.last(), QStringLiteral("Writing: 100%\x1b[K"));
    int last = -1;
    for (const QString &state : states.mid(1)) {
        const int percent = state.mid(9, 3).trimmed().toInt();
        QVERIFY2(percent > last, qPrintable(state));
        last = percent;
    }
    QCOMPARE(terminal.section(QStringLiteral("\r\n"), 1),
             QStringLiteral("uImage-2.6.bin was written into the partition Kernel.\r\n"));
}

namespace {

enum class Setup {
    OnePhone,
    HeldPhone,
    NoPhone,
    TwoPhones,
    SmallPartition,
    CorruptingPhone,
    NotFound,
    ChecksumMismatch,
    LocalChecksumMismatch,
};

} // namespace

void TestCliFlash::failuresEndWithTheirStatusAndOneLine_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("image"); // the cache file flashed, when it is cached
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    // Standard error, whole (ending in a newline) or its start; "{image}"
    // stands for the command's operand, "{pid}" for this test's process.
    QTest::addColumn<QString>("line");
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
        << "quorvel-flasher: the phone is busy: process {pid} is using it; wait until it has "
           "finished, then try again\n"
        << false << "phone-busy";
    QTest::newRow("name does not fit the partition")
        << Setup::OnePhone << ":srv:dir:u-boot-1.bin" << QStringList() << 2
        << "quorvel-flasher: u-boot-1.bin does not fit the partition Kernel, whose images are "
           "named uImage-*.bin; --force flashes it all the same\n"
        << false << "name";
    QTest::newRow("404") << Setup::NotFound << QString() << QStringList() << 1
                         << "quorvel-flasher: the download of {image} failed: HTTP 404 Not Found\n"
                         << false << "download";
    QTest::newRow("checksum mismatch")
        << Setup::ChecksumMismatch << QString() << QStringList() << 1
        << "quorvel-flasher: the download of {image} failed: SHA-256 of uImage-2.6.bin does not "
           "match SHA256SUMS: expected "
        << false << "download";
    QTest::newRow("checksum mismatch of a local file")
        << Setup::LocalChecksumMismatch << QString() << QStringList() << 1
        << "quorvel-flasher: {image} is not added to the cache: SHA-256 of uImage-2.6.bin does not "
           "match SHA256SUMS: expected "
        << false << "import";
}

void TestCliFlash::failuresEndWithTheirStatusAndOneLine() {
    QFETCH(Setup, setup);
    QFETCH(QString, image);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(bool, toolRuns);
    QFETCH(QString, failure);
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
    TestRepository repository;
    const QTemporaryDir local;
    const QByteArray data = bytes(failure == "empty" ? 0 : 70000, 5);
    QString operand;
    if (setup == Setup::NotFound) {
        repository.list({kernelName});
        operand = repository.url(kernelName);
    } else if (setup == Setup::ChecksumMismatch) {
        operand = offer(Source::Url, data, "other", f, repository, local);
    } else if (setup == Setup::LocalChecksumMismatch) {
        operand = offer(Source::LocalFile, data, "other", f, repository, local);
    } else {
        f.sandbox.putCacheFile(image, data);
        operand = ImageCache::identifierOf(image);
    }
    const QStringList before = cacheEntries(f.sandbox);

    const qf_test::ProcessResult r = f.run(QStringList{"flash", "--partition", "Kernel", "--json"} +
                                           options + QStringList{operand});
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    const QString err = QString::fromStdString(r.err);
    const QString expected =
        QString(line).replace("{image}", operand).replace("{pid}", QString::number(::getpid()));
    QVERIFY2(expected.endsWith('\n') ? err == expected
                                     : err.startsWith(expected) && err.count('\n') == 1,
             r.err.c_str());
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(lastType(objects), QStringLiteral("result"));
    QCOMPARE(objects.last().value("status").toInt(), status);
    QCOMPARE(objects.last().value("failure").toString(), failure);
    QCOMPARE("quorvel-flasher: " + objects.last().value("reason").toString() + '\n', err);
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QCOMPARE(f.toolStatus().isEmpty(), !toolRuns);
    // Nothing of a failed download or import stays in the cache.
    QCOMPARE(cacheEntries(f.sandbox), before);
    for (const qsim::Phone *phone : phones) {
        if (toolRuns) {
            QVERIFY(partitionOf(*phone, kernelAlt) != data);
        } else {
            QVERIFY(phone->log().empty());
            QVERIFY(partitionOf(*phone, kernelAlt).isEmpty());
        }
    }
}

void TestCliFlash::interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt_data() {
    QTest::addColumn<QString>("phase"); // the one the interrupts come in
    QTest::addColumn<int>("interrupts");
    QTest::addColumn<int>("status");
    QTest::newRow("once while loading") << "load" << 1 << 1;
    QTest::newRow("once while writing") << "write" << 1 << 0;
    QTest::newRow("twice while writing") << "write" << 2 << 1;
}

// Ctrl-C in the terminal: SIGINT to the command's process group, which the
// tool is not in.
void TestCliFlash::interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt() {
    QFETCH(QString, phase);
    QFETCH(int, interrupts);
    QFETCH(int, status);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(slowPhone());
    CliRun f(bed);
    TestRepository repository;
    const QByteArray image = bytes(160000, 3);
    // A download slow enough to be interrupted.
    qf_test::HttpResponse slow;
    slow.body = image.toStdString();
    slow.piece_size = 4096;
    slow.piece_pause = std::chrono::milliseconds(100);
    repository.list({kernelName});
    repository.serve(kernelName, slow);
    const QString operand = phase == "load" ? repository.url(kernelName) : identifier;
    if (phase == "write")
        f.sandbox.putCacheFile(imageFile, image);
    const QStringList before = cacheEntries(f.sandbox);

    const auto command = f.start({"flash", "--partition", "Kernel", "--json", operand});
    QList<QJsonObject> seen;
    QVERIFY(readUntil(*command, "progress", seen));
    QCOMPARE(seen.last().value("phase").toString(), phase);
    QCOMPARE(::kill(-command->pid(), SIGINT), 0);
    if (phase == "write") {
        QVERIFY(readUntil(*command, "note", seen));
        if (interrupts == 2)
            QCOMPARE(::kill(-command->pid(), SIGINT), 0);
    }
    const qf_test::ProcessResult r = command->wait(commandTimeout);
    seen << jsonLines(r.out);
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    QCOMPARE(lastType(seen), QStringLiteral("result"));
    const QStringList err = f.startedErr().split('\n', Qt::SkipEmptyParts);

    if (phase == "load") {
        // At once: nothing reached the phone, nothing stays in the cache.
        QCOMPARE(err, QStringList{"quorvel-flasher: interrupted: nothing was written"});
        QCOMPARE(seen.last().value("failure").toString(), QStringLiteral("interrupted"));
        QVERIFY(phone.log().empty());
        QCOMPARE(cacheEntries(f.sandbox), before);
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
        return;
    }
    const QString note = valuesOf(seen, "note", "text").value(0);
    QVERIFY2(note.startsWith("the partition is being written: stopping now can leave the phone "
                             "without a working boot loader."),
             qPrintable(note));
    QCOMPARE(err.first(), "quorvel-flasher: " + note);
    if (interrupts == 1) {
        QCOMPARE(err.size(), 1);
        QCOMPARE(f.toolStatus(), QStringLiteral("0"));
        QVERIFY(partitionOf(phone, kernelAlt) == image);
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    } else {
        QCOMPARE(err.size(), 2);
        QCOMPARE(err.last(), QStringLiteral("quorvel-flasher: interrupted: the tool was stopped "
                                            "during the write, the partition may be incomplete"));
        QCOMPARE(seen.last().value("failure").toString(), QStringLiteral("interrupted"));
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    }
}

QTEST_GUILESS_MAIN(TestCliFlash)
#include "test_cli_flash.moc"
