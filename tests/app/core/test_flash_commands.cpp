// fwxfer's command lines for a flash job, from the target and the options:
// which phone, which partition, whether the phone is reset after the write,
// and the read-back that verifies it.
#include "core/FlashCommands.h"

#include <QTest>

namespace {

const FlashTool tool{QStringLiteral("/b/libexec/quorvel-flasher/fwxfer"),
                     QStringLiteral("/b/lib/quorvel-flasher")};
// Built from tool.libraryPath, so it must stay below `tool`: objects at this level are initialised
// in the order in which the file defines them.
const QMap<QString, QString> environment{{QStringLiteral("LD_LIBRARY_PATH"), tool.libraryPath}};

} // namespace

class TestFlashCommands : public QObject {
    Q_OBJECT
  private slots:
    void commandsFollowPhoneAndVerification_data();
    void commandsFollowPhoneAndVerification();
    void backupAloneResetsThePhoneAfterReading();
};

void TestFlashCommands::commandsFollowPhoneAndVerification_data() {
    // An empty port means that the command names no phone; `expected` holds one argument list per
    // command, in the order they run.
    QTest::addColumn<std::optional<QString>>("port");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("backUp");
    QTest::addColumn<QList<QStringList>>("expected");

    const QString image = QStringLiteral("/c/:srv:dir:uImage-1.bin");
    const QString readBack = QStringLiteral("/tmp/quorvel-flasher-x/read-back");
    // A single command is also the last one, so the write itself carries -R.
    QTest::newRow("the only phone") << std::optional<QString>() << false << false
                                    << QList<QStringList>{{"-a", "3", "-R", "-D", image}};
    // A given port adds -p and the port in front of the other arguments, which stay the same.
    QTest::newRow("one of several")
        << std::optional<QString>("1-2.3") << false << false
        << QList<QStringList>{{"-p", "1-2.3", "-a", "3", "-R", "-D", image}};
    // No reset between the write and the read-back: the phone stays in DFU
    // mode for the read-back, which resets it.
    QTest::newRow("verified") << std::optional<QString>() << true << false
                              << QList<QStringList>{
                                     {"-a", "3", "-D", image},
                                     {"-a", "3", "-R", "-n", "4096", "-U", readBack}};
    // Both commands name the port, so that what is read back comes from the phone that was
    // written. The 4096 after -n is the size given in the options.
    QTest::newRow("verified, one of several")
        << std::optional<QString>("2-1") << true << false
        << QList<QStringList>{{"-p", "2-1", "-a", "3", "-D", image},
                              {"-p", "2-1", "-a", "3", "-R", "-n", "4096", "-U", readBack}};
    // The backup comes first and leaves the phone in DFU mode for the write.
    const QString backup = QStringLiteral("/c/.quorvel-flasher-backup-x/backup");
    // Without verification the write is the last command, so -R sits there and not on the backup.
    QTest::newRow("backed up") << std::optional<QString>() << false << true
                               << QList<QStringList>{{"-a", "3", "-U", backup},
                                                     {"-a", "3", "-R", "-D", image}};
    // All three steps together: backup, write, read-back. Only the third has -R, as a reset after
    // either of the others would take the phone out of DFU mode too early.
    QTest::newRow("backed up, verified, one of several")
        << std::optional<QString>("2-1") << true << true
        << QList<QStringList>{{"-p", "2-1", "-a", "3", "-U", backup},
                              {"-p", "2-1", "-a", "3", "-D", image},
                              {"-p", "2-1", "-a", "3", "-R", "-n", "4096", "-U", readBack}};
}

void TestFlashCommands::commandsFollowPhoneAndVerification() {
    QFETCH(std::optional<QString>, port);
    QFETCH(bool, verify);
    QFETCH(bool, backUp);
    QFETCH(QList<QStringList>, expected);
    const FlashTarget target{QStringLiteral("/c/:srv:dir:uImage-1.bin"), 3,
                             QStringLiteral("Kernel")};
    // The read-back path and its size go with `verify`: both are set, or the path is empty and the
    // size 0. An empty backup path asks for no backup, so with both flags false one command
    // remains.
    const FlashOptions options{
        port, verify, verify ? QStringLiteral("/tmp/quorvel-flasher-x/read-back") : QString(),
        verify ? 4096 : 0,
        backUp ? QStringLiteral("/c/.quorvel-flasher-backup-x/backup") : QString()};

    const std::vector<ToolCommand> commands = flashCommands(tool, target, options);
    // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps
    // expected.at() below within its range.
    QCOMPARE(qsizetype(commands.size()), expected.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        QCOMPARE(commands[i].program, tool.program);
        QCOMPARE(commands[i].arguments, expected.at(qsizetype(i)));
        // The library path has to reach each command of the job, not just the first.
        QCOMPARE(commands[i].environment, environment);
    }
}

void TestFlashCommands::backupAloneResetsThePhoneAfterReading() {
    const QString path = QStringLiteral("/c/.quorvel-flasher-backup-x/backup");
    // Here no write follows, so the read is the last command and carries -R, unlike the backup
    // inside a flash job, which leaves it out. Without a port there is no -p.
    const ToolCommand only = backupCommand(tool, 1, std::nullopt, path);
    QCOMPARE(only.program, tool.program);
    QCOMPARE(only.arguments, (QStringList{"-a", "1", "-R", "-U", path}));
    QCOMPARE(only.environment, environment);
    // Another partition and a port, to show that both come from the call: 5 after -a, and "1-2"
    // after a leading -p.
    QCOMPARE(backupCommand(tool, 5, QStringLiteral("1-2"), path).arguments,
             (QStringList{"-p", "1-2", "-a", "5", "-R", "-U", path}));
}

QTEST_GUILESS_MAIN(TestFlashCommands)
#include "test_flash_commands.moc"
