// `quorvel-flasher flash` end to end, as a CI job runs it: the command, a
// process of its own with no display and no session bus, runs the real fwxfer
// in front of the emulated phone in a real phone's timing, and loads from the
// tests' HTTP server on 127.0.0.1.
#include "DesktopBuses.h"
#include "FlashRun.h"
#include "PhoneTool.h"
#include "rules/package.h"

#include <QTemporaryDir>
#include <QTest>

class TestCliFlash : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void flashesTheImageAndRecordsItInTheHistory_data();
    void flashesTheImageAndRecordsItInTheHistory();
    void aPersonReadsTheStepsAndTheLastWord();
    void onATerminalTheProgressIsOneLineRewritten();
    void sleepIsHeldOffWhileTheToolWrites();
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

// On a machine with logind, as over ssh: the command holds off sleep, idle
// and shut-down from before the tool starts until it has ended, with no
// session bus and no output about it.
void TestCliFlash::sleepIsHeldOffWhileTheToolWrites() {
    DesktopBuses buses({"logind"});
    qsim::Testbed bed;
    bed.add_phone(realisticPhone());
    CliRun f(bed);
    f.extraEnvironment.push_back(
        "DBUS_SYSTEM_BUS_ADDRESS=" +
        buses.environment().value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")).toStdString());
    f.sandbox.putCacheFile(imageFile, bytes(7000, 1));

    const qf_test::ProcessResult r =
        f.run({"flash", "--partition", "Kernel", "--json", identifier});
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    QCOMPARE(QString::fromStdString(r.err), QString());
    const QStringList held = buses.logLines(QStringLiteral("logind inhibit "));
    QCOMPARE(held.size(), 1);
    QVERIFY2(held.first().startsWith(QStringLiteral(
                 "logind inhibit sleep:idle:shutdown|Quorvel Flasher|Writing uImage-2.6.bin into "
                 "Kernel|block pipe:[")),
             qPrintable(held.first()));
    QVERIFY(buses.waitForLog("logind released " + held.first().section(QLatin1Char(' '), -1)));
}

QTEST_GUILESS_MAIN(TestCliFlash)
#include "test_cli_flash.moc"
