// The command line's arguments: each command's options and operands, the
// partition by its title or number, help, and every usage error with status 2.
#include "cli/Arguments.h"
#include "cli/ExitStatus.h"

#include <QTest>

using cli::Command;
using cli::Parsed;

namespace {

// The parser expects the program's name as the first element, as in argv, so the tests pass only
// what a user types after it.
Parsed parse(const QStringList &arguments) {
    return cli::parseArguments(QStringList{"quorvel-flasher"} + arguments);
}

} // namespace

// Runs the parser inside the test process, without starting the program. Each test judges the
// returned Parsed: run tells whether there is a command to carry out, arguments holds what it was
// given, and text and status are what a refusal or a help request ends with.
class TestCliArguments : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void commandsAreKnownWordsOnly();
    void partitionsByTitleOrNumber_data();
    void partitionsByTitleOrNumber();
    void flashOptionsAndOperand();
    void usageErrorsEndWithStatusTwo_data();
    void usageErrorsEndWithStatusTwo();
    void helpListsTheCommandsOwnOptions();
};

void TestCliArguments::commandsAreKnownWordsOnly() {
    QVERIFY(cli::isCommand("phones"));
    QVERIFY(cli::isCommand("flash"));
    // The window's arguments: a repository URL, options, nothing.
    for (const char *word : {"http://srv/dir", "--check", "-platform", "", "Flash"})
        QVERIFY2(!cli::isCommand(word), qPrintable(word));
}

// QtTest runs the test function once per row. The tag 0 stands for "no partition", so it can't be
// told from a real partition with that tag; the tags in use here start at 1.
void TestCliArguments::partitionsByTitleOrNumber_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tag"); // 0: none
    QTest::newRow("number") << "3" << 3;
    QTest::newRow("title") << "Kernel" << 3;
    // Titles match whatever their case, unlike the command words above.
    QTest::newRow("title, other case") << "root FILE system" << 5;
    QTest::newRow("title with blanks") << "Boot loader environment" << 2;
    QTest::newRow("first title") << "Boot loader" << 1;
    QTest::newRow("number out of range") << "6" << 0;
    QTest::newRow("zero") << "0" << 0;
    // "Boot" begins two titles, Boot loader and Boot loader environment, so only a whole title may
    // match; otherwise the wrong partition could be chosen.
    QTest::newRow("part of a title") << "Boot" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestCliArguments::partitionsByTitleOrNumber() {
    QFETCH(QString, name);
    QFETCH(int, tag);
    const partitions::Partition *partition = partitions::named(name);
    QCOMPARE(partition ? partition->tag : 0, tag);
}

void TestCliArguments::flashOptionsAndOperand() {
    // Every option here is one that flash takes together with --phone. The title's blank is inside
    // one argument, as the shell passes it after quoting.
    const Parsed parsed =
        parse({"flash", "--partition", "Splash screen", "--phone", "1-2", "--verify", "--force",
               "--json", "--verbose", "--require-signed", "image.bin"});
    QVERIFY2(parsed.run, qPrintable(parsed.text));
    const cli::Arguments &a = parsed.arguments;
    QCOMPARE(a.command, Command::Flash);
    // The pointer is followed without a test of its own: the check of run above ends the test
    // first if parsing was refused, and flash without a partition is refused.
    QCOMPARE(a.partition->tag, 4);
    QCOMPARE(a.phone, QStringLiteral("1-2"));
    QVERIFY(a.verify && a.force && a.json && a.verbose && a.requireSigned);
    QCOMPARE(a.operands, QStringList{"image.bin"});

    // The joined form --partition=1 must work like the two-word form, and the options not given
    // must stay off.
    const Parsed plain = parse({"flash", "--partition=1", "u-boot-1.bin"});
    QVERIFY(plain.run);
    QVERIFY(!plain.arguments.verify && !plain.arguments.force && !plain.arguments.json &&
            !plain.arguments.requireSigned);
    QVERIFY(plain.arguments.phone.isEmpty());
    QVERIFY(!plain.arguments.allPhones);
    // Needs a parse of its own, because --all-phones is refused next to the --phone of the first
    // command line.
    QVERIFY(parse({"flash", "--partition=1", "--all-phones", "u-boot-1.bin"}).arguments.allPhones);
}

// The message column holds only the part that differs; the test adds the program's name before it
// and the hint about --help after it.
void TestCliArguments::usageErrorsEndWithStatusTwo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("flash without a partition")
        << QStringList{"flash", "image.bin"} << "'flash' needs --partition";
    QTest::newRow("unknown partition")
        << QStringList{"flash", "--partition", "Modem", "x"} << "no partition is called 'Modem'";
    QTest::newRow("flash without an image")
        << QStringList{"flash", "--partition", "3"} << "'flash' needs exactly one image, not 0";
    QTest::newRow("flash with two images") << QStringList{"flash", "--partition", "3", "a", "b"}
                                           << "'flash' needs exactly one image, not 2";
    QTest::newRow("unknown option")
        << QStringList{"flash", "--partition", "3", "--fast", "a"} << "Unknown option 'fast'.";
    // --verify is a valid option of flash, so this row shows that each command accepts its own
    // options and not those of another.
    QTest::newRow("option of another command")
        << QStringList{"phones", "--verify"} << "Unknown option 'verify'.";
    QTest::newRow("phones with an operand")
        << QStringList{"phones", "1-1"} << "'phones' takes no operands: 1-1";
    QTest::newRow("one phone and all")
        << QStringList{"flash", "--partition", "3", "--phone", "1-1", "--all-phones", "a"}
        << "--phone and --all-phones exclude each other";
    QTest::newRow("keys without a sub-command")
        << QStringList{"keys"} << "'keys' needs list, add FILE or remove FINGERPRINT";
    // An unknown sub-command is named in the message, so it reads differently from the row above,
    // where none was given.
    QTest::newRow("keys with another sub-command")
        << QStringList{"keys", "import", "k.asc"}
        << "'keys' has no sub-command 'import'; it takes list, add FILE or remove FINGERPRINT";
    QTest::newRow("keys list with an operand")
        << QStringList{"keys", "list", "k.asc"} << "'keys list' takes no operands: k.asc";
    QTest::newRow("keys add without a file")
        << QStringList{"keys", "add"} << "'keys add' needs exactly one key file";
    QTest::newRow("keys add with two files")
        << QStringList{"keys", "add", "a.asc", "b.asc"} << "'keys add' needs exactly one key file";
    QTest::newRow("keys remove without a fingerprint")
        << QStringList{"keys", "remove"} << "'keys remove' needs the key's fingerprint";
    QTest::newRow("the signing policy for a list")
        << QStringList{"list", "--require-signed"} << "Unknown option 'require-signed'.";
    // --partition comes last so that nothing follows it; in front of "a" it would take "a" as its
    // value.
    QTest::newRow("option without its value")
        << QStringList{"flash", "a", "--partition"} << "Missing value after '--partition'.";
}

void TestCliArguments::usageErrorsEndWithStatusTwo() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Parsed parsed = parse(arguments);
    QVERIFY(!parsed.run);
    // The cast gives both sides the type int, which QCOMPARE needs to compare an enumerator with a
    // number.
    QCOMPARE(parsed.status, int(cli::Usage));
    // Compares the whole text, so a second message or a lost line break fails too. For "keys add"
    // it is "quorvel-flasher: 'keys add' needs exactly one key file", then the hint on a line of
    // its own.
    QCOMPARE(parsed.text, "quorvel-flasher: " + message +
                              "\nTry 'quorvel-flasher --help' for more information.\n");
}

void TestCliArguments::helpListsTheCommandsOwnOptions() {
    const Parsed flash = parse({"flash", "--help"});
    // Help leaves run false just as an error does; only the status, 0 against 2, tells the two
    // apart.
    QVERIFY(!flash.run);
    QCOMPARE(flash.status, 0);
    QVERIFY(flash.text.startsWith("Usage: quorvel-flasher flash --partition P"));
    for (const char *option :
         {"--partition P", "--phone PORT", "--verify", "--force", "--json", "--verbose", "--help"})
        QVERIFY2(flash.text.contains(option), option);

    // The short form -h must act as --help does, and the help for phones must leave out the
    // options that belong to flash.
    const Parsed phones = parse({"phones", "-h"});
    QCOMPARE(phones.status, 0);
    QVERIFY(phones.text.startsWith("Usage: quorvel-flasher phones [--json]"));
    QVERIFY(phones.text.contains("--json") && !phones.text.contains("--partition"));
}

QTEST_GUILESS_MAIN(TestCliArguments)
#include "test_cli_arguments.moc"
