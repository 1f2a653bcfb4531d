// Bash completion for quorvel-flasher: the package's script, loaded into a
// real bash with the bash-completion library, completes the commands, their
// options, the partitions, the ports of the phones attached and the cached
// images, asking the built program for the last two.
#include "CliRun.h"

#include <QTest>

namespace {

// COMPREPLY for the words of a command line (split as readline splits them,
// at blanks and at ":"), the last one being completed.
QStringList completions(const CliRun &f, const QStringList &words) {
    QString script = QStringLiteral("source /usr/share/bash-completion/bash_completion\n"
                                    "source '" QF_COMPLETION "'\n"
                                    "COMP_WORDS=(");
    for (const QString &word : words)
        script += " '" + word + "'";
    script += QStringLiteral(")\nCOMP_CWORD=%1\n").arg(words.size() - 1);
    // The line as typed: no blank next to a ":".
    const QString line = words.join(' ').replace(QStringLiteral(" : "), QStringLiteral(":"));
    script += "COMP_LINE='" + line + "'\nCOMP_POINT=${#COMP_LINE}\n";
    script += "_quorvel_flasher quorvel-flasher \"${COMP_WORDS[COMP_CWORD]}\" "
              "\"${COMP_WORDS[COMP_CWORD-1]}\"\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> env = f.environment();
    for (std::string &entry : env) {
        if (entry.rfind("PATH=", 0) == 0)
            entry = "PATH=" + f.bundle.root().toStdString() + "/bin:" + entry.substr(5);
    }
    const qf_test::ProcessResult r =
        qf_test::run_process({"/bin/bash", "--norc", "-c", script.toStdString()}, env,
                             commandTimeout, qf_test::EnvMode::Exact);
    if (!qf_test::exited_with(r, 0))
        qWarning("%s", qf_test::describe(r).c_str());
    QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

} // namespace

class TestCliCompletion : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void completesWhatTheCommandLineTakes_data();
    void completesWhatTheCommandLineTakes();
};

void TestCliCompletion::completesWhatTheCommandLineTakes_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected"); // sorted
    QTest::newRow("commands") << QStringList{"quorvel-flasher", ""}
                              << QStringList{"--check", "--help", "--version", "flash",
                                             "list",    "load",   "phones"};
    QTest::newRow("a command begun")
        << QStringList{"quorvel-flasher", "fl"} << QStringList{"flash"};
    QTest::newRow("flash's options")
        << QStringList{"quorvel-flasher", "flash", "--ver"} << QStringList{"--verbose", "--verify"};
    QTest::newRow("every phone") << QStringList{"quorvel-flasher", "flash", "--a"}
                                 << QStringList{"--all-phones"};
    QTest::newRow("phones' options")
        << QStringList{"quorvel-flasher", "phones", "-"} << QStringList{"--help", "--json"};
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
    QTest::newRow("phones' ports")
        << QStringList{"quorvel-flasher", "flash", "--phone", ""} << QStringList{"1-1", "1-2"};
    // After "http" and ":" the word is "//srv...": what follows the colon.
    QTest::newRow("cached images of the partition")
        << QStringList{"quorvel-flasher", "flash", "--partition", "Kernel", "http", ":", "//srv"}
        << QStringList{"//srv/dir/uImage-2.5.bin", "//srv/dir/uImage-2.6.bin"};
    QTest::newRow("cached images of a partition by number")
        << QStringList{"quorvel-flasher", "flash", "--partition", "1", "http", ":", "//"}
        << QStringList{"//srv/dir/u-boot-1.bin"};
    QTest::newRow("imported images")
        << QStringList{"quorvel-flasher", "flash", "--partition", "3", "file", ":", ""}
        << QStringList{"//uImage-local.bin"};
}

void TestCliCompletion::completesWhatTheCommandLineTakes() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    qsim::Testbed bed;
    bed.add_phone();
    bed.add_phone();
    QVERIFY(bed.settle());
    CliRun f(bed);
    for (const char *name : {":srv:dir:uImage-2.5.bin", ":srv:dir:uImage-2.6.bin",
                             ":srv:dir:u-boot-1.bin", "uImage-local.bin"})
        f.sandbox.putCacheFile(name, 10);
    QCOMPARE(completions(f, words), expected);
}

QTEST_GUILESS_MAIN(TestCliCompletion)
#include "test_cli_completion.moc"
