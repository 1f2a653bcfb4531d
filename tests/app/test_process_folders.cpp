// Folders named after their process: real child processes that run, have
// ended or are zombies, and names that only look like theirs. Only the
// folders of processes that have ended are removed, with all they hold.
#include "platform/qt/ProcessFolder.h"
#include "process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

const QString prefix = QStringLiteral("test-folder-");

// A tag's pid, start and boot, to put together again with one of them changed.
QStringList partsOf(const QString &tag) {
    return tag.split(QLatin1Char('-'));
}

} // namespace

class TestProcessFolders : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void onlyFoldersOfEndedProcessesAreRemoved();
    void aFolderMadeFromTheTemplateIsKeptWhileItsProcessRuns();
};

void TestProcessFolders::onlyFoldersOfEndedProcessesAreRemoved() {
    qf_test::RunningProcess running({"sleep", "60"});
    qf_test::RunningProcess zombie({"sleep", "60"});
    qf_test::RunningProcess ended({"sleep", "60"});
    const std::optional<QString> runningTag = platform::processTag(running.pid());
    const std::optional<QString> zombieTag = platform::processTag(zombie.pid());
    const std::optional<QString> endedTag = platform::processTag(ended.pid());
    QVERIFY(runningTag && zombieTag && endedTag);
    zombie.send_signal(SIGKILL); // not reaped: a zombie until the test ends
    QTRY_VERIFY(!platform::processTag(zombie.pid()));
    ended.send_signal(SIGKILL);
    QCOMPARE(ended.wait(std::chrono::seconds(10)).signal, SIGKILL);
    QVERIFY(!platform::processTag(ended.pid()));

    const QStringList r = partsOf(*runningTag);
    QCOMPARE(r.size(), 3);
    const QString laterStart =
        QStringLiteral("%1-%2-%3").arg(r[0]).arg(r[1].toLongLong() + 1).arg(r[2]);
    const QString otherBoot = QStringLiteral("%1-%2-%3").arg(r[0], r[1], QString(32, '0'));
    struct Case {
        QString name;
        bool kept;
    };
    const QList<Case> folders = {
        {prefix + *runningTag + "-aB3dE6", true},
        {prefix + *zombieTag + "-aB3dE6", false},
        {prefix + *endedTag + "-aB3dE6", false},
        {prefix + laterStart + "-aB3dE6", false}, // the running one's id, reused
        {prefix + otherBoot + "-aB3dE6", false},  // from before a restart
        {"other-" + *endedTag + "-aB3dE6", true},
        {prefix + "-aB3dE6", true},
    };

    QTemporaryDir parent;
    QDir dir(parent.path());
    for (const Case &folder : folders) {
        QVERIFY(dir.mkpath(folder.name + "/inner"));
        QFile file(dir.filePath(folder.name + "/inner/read-back"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Names of an ended process's folder on a file and on a link to a folder
    // elsewhere: neither, nor the folder the link points to, is touched.
    QTemporaryDir elsewhere;
    const QString file = prefix + *endedTag + "-fiLe00";
    const QString link = prefix + *endedTag + "-liNk00";
    QVERIFY(QFile(dir.filePath(file)).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(elsewhere.path(), dir.filePath(link)));
    QVERIFY(QFile(elsewhere.filePath("kept")).open(QIODevice::WriteOnly));

    platform::removeFoldersOfEndedProcesses(parent.path(), prefix);

    for (const Case &folder : folders)
        QVERIFY2(dir.exists(folder.name) == folder.kept, qPrintable(folder.name));
    QVERIFY(QFile::exists(dir.filePath(file)));
    QVERIFY(QFileInfo(dir.filePath(link)).isSymLink());
    QVERIFY(QFile::exists(elsewhere.filePath("kept")));
}

void TestProcessFolders::aFolderMadeFromTheTemplateIsKeptWhileItsProcessRuns() {
    QTemporaryDir parent;
    const QTemporaryDir own(platform::processFolderTemplate(parent.path(), prefix));
    QVERIFY(own.isValid());
    QVERIFY2(QFileInfo(own.path()).fileName().startsWith(prefix + *platform::processTag(getpid())),
             qPrintable(own.path()));
    platform::removeFoldersOfEndedProcesses(parent.path(), prefix);
    QVERIFY(QFileInfo::exists(own.path()));
}

QTEST_GUILESS_MAIN(TestProcessFolders)
#include "test_process_folders.moc"
