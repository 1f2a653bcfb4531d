// `quorvel-flasher flash` when it fails or is interrupted: each failure with
// its exit status and one line on standard error, and the signals before and
// during the write; the command runs the real fwxfer in front of the emulated
// phone in a real phone's timing, and loads from the tests' HTTP server.
#include "FlashRun.h"
#include "PhoneTool.h"
#include "SigningKeys.h"
#include "core/ImageCache.h"
#include "platform/qt/PhoneLocks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

// Drives the command through two tables: flashes that must fail, and flashes hit by signals. Each
// row builds its own testbed, phone and CliRun, picks an operand, notes what the cache holds, runs
// the command, then compares exit status, standard error, the JSON lines, the flash history, the
// cache and the phone with what the row expects. The flash history is cleared before each row,
// because a row that fails must find no entry for Kernel afterwards. The signing keys are shared
// by the rows, and if they are not valid no test runs.
class TestCliFlashFailures : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { QVERIFY(keys.valid()); }
    void init() { Sandbox::clearFlashHistory(); }
    void failuresEndWithTheirStatusAndOneLine_data();
    void failuresEndWithTheirStatusAndOneLine();
    void interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt_data();
    void interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt();

  private:
    // Made once with the test object; the row with a bad signature takes both its signature and
    // its system keyring from here.
    SigningKeys keys;
};

namespace {

// The values up to CorruptingPhone vary the phone, or who holds it, and flash from the cache. From
// NotFound on, the phone is an ordinary one and the value decides where the operand comes from and
// what is wrong with it.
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
    LocalSignatureBad,
};

} // namespace

// A line that ends in a newline is compared whole; one without is a prefix, for messages whose
// tail the table does not fix, such as digests or the tool's own words. The "image" column stays
// empty in rows that do not flash from the cache.
void TestCliFlashFailures::failuresEndWithTheirStatusAndOneLine_data() {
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
    // A port that matches nothing counts as no phone (status 1), not as a choice still to be made
    // (status 3), although one phone is attached on 1-1.
    QTest::newRow("--phone names no phone attached")
        << Setup::OnePhone << imageFile << QStringList{"--phone", "1-7"} << 1
        << "quorvel-flasher: no phone is connected on port 1-7; the phones are on 1-1\n"
        << false << "no-phone";
    QTest::newRow("image larger than the partition")
        << Setup::SmallPartition << imageFile << QStringList() << 1
        << "quorvel-flasher: flashing failed (exit status 1): " << true << "tool";
    // 54321 is the offset the test gives the phone as corrupt_write_offset, so the two must change
    // together. It has to lie inside the 70000 byte image, and the row needs --verify for the
    // partition to be read back.
    QTest::newRow("read-back differs")
        << Setup::CorruptingPhone << imageFile << QStringList{"--verify"} << 1
        << "quorvel-flasher: verifying failed: the partition read back differs from the image "
           "at byte 54321\n"
        << true << "read-back-differs";
    // The failure "empty" does double duty: the test also reads it to make the cached image 0
    // bytes long instead of 70000.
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
    QTest::newRow("a local file that does not match its signature beside it")
        << Setup::LocalSignatureBad << QString() << QStringList() << 1
        << "quorvel-flasher: {image} is not added to the cache: uImage-2.6.bin does not match its "
           "signature uImage-2.6.bin.sig: it was changed after it was signed\n"
        << false << "import";
}

// Checks one failure from several sides: the exit status, the line on standard error and the JSON
// result must tell the same story, and the history, the cache and the phones must show no trace of
// a successful flash.
void TestCliFlashFailures::failuresEndWithTheirStatusAndOneLine() {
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
    // 4096 bytes against an image of 70000, so the write cannot fit.
    if (setup == Setup::SmallPartition)
        config.partitions.at(kernelAlt).capacity = 4096;
    if (setup == Setup::CorruptingPhone)
        config.corrupt_write_offset = 54321;
    // Without a phone the list stays empty, and the loop over the phones at the end has nothing to
    // check.
    if (setup != Setup::NoPhone)
        phones.push_back(&bed.add_phone(config));
    if (setup == Setup::TwoPhones)
        phones.push_back(&bed.add_phone(config));
    CliRun f(bed);
    // Declared outside the condition so that the claim object is still there while the command
    // runs. This process makes the claim, which is why "{pid}" becomes getpid() in the expected
    // line.
    platform::PhoneClaim held;
    if (setup == Setup::HeldPhone)
        held = platform::claimPhone(platform::phoneLockFolder(), QStringLiteral("1-1"));
    TestRepository repository;
    const QTemporaryDir local;
    const QByteArray data = bytes(failure == "empty" ? 0 : 70000, 5);
    QString operand;
    // The file is listed but never handed to serve(), unlike in the interrupt test, so the request
    // for it is answered with 404.
    if (setup == Setup::NotFound) {
        repository.list({kernelName});
        operand = repository.url(kernelName);
    } else if (setup == Setup::ChecksumMismatch) {
        // The list is made from "other" instead of the image's bytes, so the checksum cannot match
        // what is downloaded.
        operand = offer(Source::Url, data, "other", f, repository, local);
    } else if (setup == Setup::LocalChecksumMismatch) {
        operand = offer(Source::LocalFile, data, "other", f, repository, local);
    } else if (setup == Setup::LocalSignatureBad) {
        // The list beside it matches; its own signature is of other bytes,
        // by a trusted key.
        operand = offer(Source::LocalFile, data, data, f, repository, local);
        writeFile(operand + ".sig",
                  keys.sign(SigningKeys::Trusted, data + "!", SigningKeys::Binary));
        // The signer's key has to be in the system's keyring; otherwise the failure could come
        // from an unknown key instead of from the changed bytes.
        QVERIFY(QDir().mkpath(f.systemKeyrings()));
        QVERIFY(QFile::copy(keys.keyring(), f.systemKeyrings() + "/vendor.gpg"));
    } else {
        f.sandbox.putCacheFile(image, data);
        operand = ImageCache::identifierOf(image);
    }
    // Taken after the cache file is put in place and before the command runs, so the later
    // comparison notices an entry lost as well as one added.
    const QStringList before = cacheEntries(f.sandbox);

    const qf_test::ProcessResult r = f.run(QStringList{"flash", "--partition", "Kernel", "--json"} +
                                           options + QStringList{operand});
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    const QString err = QString::fromStdString(r.err);
    const QString expected =
        QString(line).replace("{image}", operand).replace("{pid}", QString::number(::getpid()));
    // A prefix alone would let further lines through, so that case also demands exactly one
    // newline in the whole output.
    QVERIFY2(expected.endsWith('\n') ? err == expected
                                     : err.startsWith(expected) && err.count('\n') == 1,
             r.err.c_str());
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(lastType(objects), QStringLiteral("result"));
    QCOMPARE(objects.last().value("status").toInt(), status);
    QCOMPARE(objects.last().value("failure").toString(), failure);
    // Compared with the real output, not with the table, so the tail that a prefix row leaves open
    // must be the same in both places too.
    QCOMPARE("quorvel-flasher: " + objects.last().value("reason").toString() + '\n', err);
    // Holds for the read-back row as well, where the write itself went through: a flash that fails
    // its verification is not recorded.
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    // An empty tool status stands for a tool that was not run, so it must be the opposite of
    // toolRuns.
    QCOMPARE(f.toolStatus().isEmpty(), !toolRuns);
    // Nothing of a failed download or import stays in the cache.
    QCOMPARE(cacheEntries(f.sandbox), before);
    // Where the tool ran, the partition must not equal the image: it was too small, or one byte
    // was altered. In the other rows the phone must have logged no request and its partition must
    // still be empty.
    for (const qsim::Phone *phone : phones) {
        if (toolRuns) {
            QVERIFY(partitionOf(*phone, kernelAlt) != data);
        } else {
            QVERIFY(phone->log().empty());
            QVERIFY(partitionOf(*phone, kernelAlt).isEmpty());
        }
    }
}

// One interrupt ends a download with status 1, but a write goes on to its end and status 0; it
// takes a second one to stop the write, again with status 1.
void TestCliFlashFailures::interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt_data() {
    QTest::addColumn<QString>("phase"); // the one the interrupts come in
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("interrupts");
    QTest::addColumn<int>("status");
    QTest::newRow("Ctrl-C while loading") << "load" << int(SIGINT) << 1 << 1;
    QTest::newRow("SIGTERM while loading") << "load" << int(SIGTERM) << 1 << 1;
    QTest::newRow("Ctrl-C once while writing") << "write" << int(SIGINT) << 1 << 0;
    QTest::newRow("SIGTERM once while writing") << "write" << int(SIGTERM) << 1 << 0;
    QTest::newRow("Ctrl-C twice while writing") << "write" << int(SIGINT) << 2 << 1;
}

// Ctrl-C in the terminal: SIGINT to the command's process group, which the
// tool is not in; SIGTERM to the command alone.
void TestCliFlashFailures::interruptsStopBeforeTheWriteAndOnlyTwiceDuringIt() {
    QFETCH(QString, phase);
    QFETCH(int, signal);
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
    // 160000 bytes in pieces of 4096 make 40 pieces, so with 100 ms between them the download
    // lasts about four seconds, time enough for the signal to arrive in the middle.
    slow.piece_size = 4096;
    slow.piece_pause = std::chrono::milliseconds(100);
    repository.list({kernelName});
    repository.serve(kernelName, slow);
    const QString operand = phase == "load" ? repository.url(kernelName) : identifier;
    if (phase == "write")
        f.sandbox.putCacheFile(imageFile, image);
    const QStringList before = cacheEntries(f.sandbox);

    // Started without waiting, since the test has to read the output and send signals while the
    // command is still running.
    const auto command = f.start({"flash", "--partition", "Kernel", "--json", operand});
    QList<QJsonObject> seen;
    // The first progress object shows that work has begun, and its phase is checked before the
    // signal goes out; a signal sent earlier could hit another step.
    QVERIFY(readUntil(*command, "progress", seen));
    QCOMPARE(seen.last().value("phase").toString(), phase);
    const auto interrupt = [&] {
        // A negative pid makes kill() signal the process group of that number, so the command must
        // lead a group of its own. QCOMPARE returns from the lambda alone: a failed kill is
        // recorded, but the test goes on.
        QCOMPARE(::kill(signal == SIGINT ? -command->pid() : command->pid(), signal), 0);
    };
    interrupt();
    if (phase == "write") {
        // The note shows that the first signal has been handled. Without this wait a second one
        // could merge with the first while it is pending, since ordinary signals do not queue.
        QVERIFY(readUntil(*command, "note", seen));
        if (interrupts == 2)
            interrupt();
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
    // value(0) gives an empty string when there is no note, so the check below fails with a
    // message instead of reading past the list.
    const QString note = valuesOf(seen, "note", "text").value(0);
    QVERIFY2(note.startsWith("the partition is being written: stopping now can leave the phone "
                             "without a working boot loader."),
             qPrintable(note));
    // The JSON note is checked by its start alone, but standard error must repeat the whole of it.
    QCOMPARE(err.first(), "quorvel-flasher: " + note);
    // After one interrupt the run must look like any successful flash: tool status 0, the full
    // image in the partition and a history entry, with the note as the one line on standard error.
    if (interrupts == 1) {
        QCOMPARE(err.size(), 1);
        QCOMPARE(f.toolStatus(), QStringLiteral("0"));
        QVERIFY(partitionOf(phone, kernelAlt) == image);
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(imageFile));
    } else {
        // What the partition holds is not checked here, as it depends on how far the write had
        // come when the tool was stopped.
        QCOMPARE(err.size(), 2);
        QCOMPARE(err.last(), QStringLiteral("quorvel-flasher: interrupted: the tool was stopped "
                                            "during the write, the partition may be incomplete"));
        QCOMPARE(seen.last().value("failure").toString(), QStringLiteral("interrupted"));
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    }
}

QTEST_GUILESS_MAIN(TestCliFlashFailures)
#include "test_cli_flash_failures.moc"
