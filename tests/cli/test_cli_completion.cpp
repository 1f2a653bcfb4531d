// Bash completion for quorvel-flasher: the package's script, loaded into a
// real bash with the bash-completion library, completes the commands, their
// options, the partitions, the ports of the phones attached, the cached
// images, key files and the user's trusted keys, asking the built program for
// the ports, the images and the keys.
#include "CliRun.h"
#include "FlashRun.h"
#include "SigningKeys.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// COMPREPLY for the words of a command line (split as readline splits them,
// at blanks and at ":"), the last one being completed.
QStringList completions(const CliRun &f, const QStringList &words) {
    // The library is loaded before the package's script, which relies on it. QF_COMPLETION is a
    // string literal set by the build and joined to its neighbours by the preprocessor's rules for
    // adjacent literals.
    QString script = QStringLiteral("source /usr/share/bash-completion/bash_completion\n"
                                    "source '" QF_COMPLETION "'\n"
                                    "COMP_WORDS=(");
    for (const QString &word : words)
        script += " '" + word + "'";
    // COMP_CWORD counts from 0, so for three words it is 2, the last one.
    script += QStringLiteral(")\nCOMP_CWORD=%1\n").arg(words.size() - 1);
    // The line as typed: no blank next to a ":".
    const QString line = words.join(' ').replace(QStringLiteral(" : "), QStringLiteral(":"));
    // The cursor is put at the end of the line, where a user pressing Tab would have it.
    script += "COMP_LINE='" + line + "'\nCOMP_POINT=${#COMP_LINE}\n";
    // Calls the function by hand with the three arguments bash itself would pass: the command, the
    // word being completed and the word before it. printf then writes one candidate per line; with
    // no candidates it writes a single empty line, which the split below drops.
    script += "_quorvel_flasher quorvel-flasher \"${COMP_WORDS[COMP_CWORD]}\" "
              "\"${COMP_WORDS[COMP_CWORD-1]}\"\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> env = f.environment();
    for (std::string &entry : env) {
        // The built program's folder goes in front of PATH, so the script's own calls reach it
        // before any installed copy. substr(5) skips "PATH=": "PATH=/usr/bin" becomes
        // "PATH=ROOT/bin:/usr/bin", with ROOT for the bundle's root.
        if (entry.rfind("PATH=", 0) == 0)
            entry = "PATH=" + f.bundle.root().toStdString() + "/bin:" + entry.substr(5);
    }
    const qf_test::ProcessResult r =
        qf_test::run_process({"/bin/bash", "--norc", "-c", script.toStdString()}, env,
                             commandTimeout, qf_test::EnvMode::Exact);
    // QVERIFY can't be used in a function that returns a value, so a failed shell is logged here
    // and the comparison is left to the caller.
    if (!qf_test::exited_with(r, 0))
        qWarning("%s", qf_test::describe(r).c_str());
    QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    // Sorted by character code, so the order in which the script finds its candidates does not
    // matter. Expected lists must be in the same order: digits before capitals, capitals before
    // small letters.
    lines.sort();
    return lines;
}

} // namespace

class TestCliCompletion : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs before any data function, which matters because the rows below read a fingerprint from
    // keys_. If the keys are not valid, QtTest runs none of the tests.
    void initTestCase() { QVERIFY(keys_.valid()); }
    void completesWhatTheCommandLineTakes_data();
    void completesWhatTheCommandLineTakes();

  private:
    // A member, so one set of keys serves all the rows and the fingerprint in a row matches the
    // key the test installs.
    SigningKeys keys_;
};

void TestCliCompletion::completesWhatTheCommandLineTakes_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected"); // sorted
    QTest::newRow("commands") << QStringList{"quorvel-flasher", ""}
                              << QStringList{"--check", "--help", "--version", "flash",
                                             "keys",    "list",   "load",      "phones"};
    QTest::newRow("a command begun")
        << QStringList{"quorvel-flasher", "fl"} << QStringList{"flash"};
    QTest::newRow("flash's options")
        << QStringList{"quorvel-flasher", "flash", "--ver"} << QStringList{"--verbose", "--verify"};
    QTest::newRow("every phone") << QStringList{"quorvel-flasher", "flash", "--a"}
                                 << QStringList{"--all-phones"};
    QTest::newRow("load's options") << QStringList{"quorvel-flasher", "load", "-"}
                                    << QStringList{"--help", "--json", "--require-signed"};
    QTest::newRow("flash's signing option")
        << QStringList{"quorvel-flasher", "flash", "--r"} << QStringList{"--require-signed"};
    QTest::newRow("phones' options")
        << QStringList{"quorvel-flasher", "phones", "-"} << QStringList{"--help", "--json"};
    // Numbers and titles are both offered. The blanks in titles come back escaped, so the shell
    // takes a completed title as one word.
    QTest::newRow("partitions") << QStringList{"quorvel-flasher", "flash", "--partition", ""}
                                << QStringList{"1",
                                               "2",
                                               "3",
                                               "4",
                                               "5",
                                               "Boot\\ loader",
                                               "Boot\\ loader\\ environment",
                                               "Kernel",
                                               "Root\\ file\\ system",
                                               "Splash\\ screen"};
    QTest::newRow("a partition begun")
        << QStringList{"quorvel-flasher", "list", "--partition", "Boot"}
        << QStringList{"Boot\\ loader", "Boot\\ loader\\ environment"};
    // The title arrives with its backslash still in it, so the script has to undo the escape
    // before it can find the partition's images; only the boot loader's image may come back.
    QTest::newRow("a partition with a blank, quoted") << QStringList{"quorvel-flasher",
                                                                     "flash",
                                                                     "--partition",
                                                                     "Boot\\ loader",
                                                                     "http",
                                                                     ":",
                                                                     "//"}
                                                      << QStringList{"//srv/dir/u-boot-1.bin"};
    QTest::newRow("a partition begun, again")
        << QStringList{"quorvel-flasher", "list", "--partition", "Boot"}
        << QStringList{"Boot\\ loader", "Boot\\ loader\\ environment"};
    // These are the ports of the two phones the test attaches to each row's testbed.
    QTest::newRow("phones' ports")
        << QStringList{"quorvel-flasher", "flash", "--phone", ""} << QStringList{"1-1", "1-2"};
    // After "http" and ":" the word is "//srv...": what follows the colon.
    QTest::newRow("cached images of the partition")
        << QStringList{"quorvel-flasher", "flash", "--partition", "Kernel", "http", ":", "//srv"}
        << QStringList{"//srv/dir/uImage-2.5.bin", "//srv/dir/uImage-2.6.bin"};
    QTest::newRow("cached images of a partition by number")
        << QStringList{"quorvel-flasher", "flash", "--partition", "1", "http", ":", "//"}
        << QStringList{"//srv/dir/u-boot-1.bin"};
    QTest::newRow("keys' sub-commands") << QStringList{"quorvel-flasher", "keys", ""}
                                        << QStringList{"--help", "--json", "add", "list", "remove"};
    QTest::newRow("keys' options")
        << QStringList{"quorvel-flasher", "keys", "list", "-"} << QStringList{"--help", "--json"};
    // "@" stands for the folder of the test's files.
    QTest::newRow("a key file to add")
        << QStringList{"quorvel-flasher", "keys", "add", "@/ven"} << QStringList{"@/vendor.asc"};
    // The user's keys only: a system key cannot be removed.
    QTest::newRow("the user's keys to remove")
        << QStringList{"quorvel-flasher", "keys", "remove", ""}
        << QStringList{keys_.fingerprint(SigningKeys::Stranger)};
    // Nothing is typed after "file:", so the candidate starts with the two slashes.
    QTest::newRow("imported images")
        << QStringList{"quorvel-flasher", "flash", "--partition", "3", "file", ":", ""}
        << QStringList{"//uImage-local.bin"};
}

void TestCliCompletion::completesWhatTheCommandLineTakes() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    // Every row gets its own testbed, phones, cache and keys. The testbed is declared before the
    // CliRun that uses it and so is destroyed after it.
    qsim::Testbed bed;
    bed.add_phone();
    bed.add_phone();
    QVERIFY(bed.settle());
    CliRun f(bed);
    // Three names encode repository images and the last an imported one. Together they let the
    // rows check the filter by partition and both kinds of identifier.
    for (const char *name : {":srv:dir:uImage-2.5.bin", ":srv:dir:uImage-2.6.bin",
                             ":srv:dir:u-boot-1.bin", "uImage-local.bin"})
        f.sandbox.putCacheFile(name, 10);
    // The folders have to exist first, because QFile::copy and QFile::open create files but not
    // the folders above them.
    QVERIFY(QDir().mkpath(f.systemKeyrings()) && QDir().mkpath(f.userKeyrings()));
    // One key goes to the system's keyrings and another to the user's, so the row for "keys
    // remove" can show that only the user's is offered.
    QVERIFY(QFile::copy(keys_.keyring(), f.systemKeyrings() + "/vendor.gpg"));
    writeFile(f.userKeyrings() + "/stranger.gpg", keys_.publicKey(SigningKeys::Stranger, false));
    // The folder is deleted when this object goes out of scope, so it has to live until the
    // completion has run.
    const QTemporaryDir files;
    writeFile(files.filePath("vendor.asc"), keys_.publicKey(SigningKeys::Trusted, true));
    // The path is known only now, so the rows write "@" for it: "@/ven" becomes the folder's path
    // followed by "/ven". QFETCH made local copies, so the row's own data stays as it was.
    words.replaceInStrings("@", files.path());
    expected.replaceInStrings("@", files.path());
    QCOMPARE(completions(f, words), expected);
}

QTEST_GUILESS_MAIN(TestCliCompletion)
#include "test_cli_completion.moc"
