// The flash job with a scripted stand-in as the bundle's fwxfer: what the
// tool is given, its output in the log view, its exit status and the flash
// history, the controls while it runs, a tool that cannot start, and quitting
// while it writes.
#include "Harness.h"
#include "TestBundle.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

const QString kernelFile = QStringLiteral(":srv:dir:uImage-1.bin");
const QString jobTitle = QStringLiteral("Access Quorvel");
// Compared as a whole with the alert's message, so it has to match the application's text
// character for character.
const QString confirmation = QStringLiteral(
    "Do you really want to flash a new image file?\nThis may damage your device!\n\nTo turn on "
    "Flashing mode, press the AUX buton while switching on the Quorvel. Leave the device in the "
    "BOOT menu. If it fails, unplug/replug USB. And try again (twice is better than once).");
const QString failure =
    QStringLiteral("Flashing failed. Try to unplug/replug the USB connection. And, try twice.");
const QString quitQuestion =
    QStringLiteral("Flashing is in progress. Quitting now can leave the partition incomplete.");
// An upper limit for a hung tool. The waits return as soon as their condition holds, so a passing
// run does not take this long.
constexpr int jobTimeoutMs = 60000;

// The steps the stand-in follows, one a line.
class Script {
  public:
    // Hex keeps a step on one line whatever the bytes are: "a\n" becomes "out 610a". Newlines,
    // spaces and invalid UTF-8 thus reach the tool's output unchanged.
    Script &out(const QByteArray &bytes) { return add("out", bytes.toHex()); }
    Script &err(const QByteArray &bytes) { return add("err", bytes.toHex()); }
    Script &pause(int ms) { return add("pause", QByteArray::number(ms)); }
    // Waits until the test calls FlashRun::go(name).
    Script &wait(const char *name) { return add("wait", name); }
    Script &exit(int status) { return add("exit", QByteArray::number(status)); }
    Script &kill(int signal) { return add("kill", QByteArray::number(signal)); }
    const QByteArray &text() const { return text_; }

  private:
    // Appends one "command argument" line and returns the script itself, so that steps can be
    // chained in the order they are to run.
    Script &add(const char *command, const QByteArray &argument) {
        text_ += command;
        text_ += ' ';
        text_ += argument;
        text_ += '\n';
        return *this;
    }
    QByteArray text_;
};

// One run of the application whose bundle holds the stand-in, with images
// cached, the repository "http://srv/dir" and a region chosen, and the first
// row selected.
class FlashRun {
  public:
    // The order matters: the cache files are there before loadCached(), and the row is selected
    // after the region, because choosing a region filters the table again. Tag 1 is the boot
    // loader, 3 the kernel and 5 the root file system.
    explicit FlashRun(const QStringList &cacheFiles = {kernelFile}, int tag = 3) {
        for (const QString &name : cacheFiles)
            sandbox.putCacheFile(name, 1000);
        run.controller->loadCached();
        run.typeRepository(QStringLiteral("http://srv/dir"));
        run.chooseRegion(tag);
        run.selectRow(0);
        bundle.installTool(QStringLiteral(STANDIN_PATH));
        run.services.setBundleRoot(bundle.root());
        run.window->show();
        AppRun::settle();
    }

    // Members are built in this order and destroyed in reverse, so the application goes first,
    // while the sandbox and the bundle it works with still exist.
    Sandbox sandbox;
    TestBundle bundle;
    AppRun run;

    // Must be called before Flash is pressed. Truncating drops the steps of the job before, so one
    // FlashRun can run several jobs. A failed QVERIFY here marks the test as failed but returns
    // just from this helper.
    void script(const Script &steps) const {
        QFile file(bundle.resourceFile(QStringLiteral("script")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(steps.text()) == steps.text().size());
    }
    // Lets the stand-in go on past its "wait name" step.
    void go(const char *name) const {
        // The signal is the mere existence of an empty file with the step's name. Nothing here
        // removes it again, so a later wait in the same run needs a new name.
        QFile file(bundle.resourceFile(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    void pressFlash() const { run.button("flashButton")->click(); }
    // True from the moment the station holds a job until it lets go of it, which is also how
    // waitForEnd() sees the end.
    bool jobRuns() const { return run.controller->session().station().job() != nullptr; }
    bool waitForEnd() const {
        // qWaitFor keeps the event loop going, so the tool's output and exit can be handled
        // meanwhile. It returns true at once when no job was started, so callers also check what
        // the job left behind.
        return QTest::qWaitFor([this] { return !jobRuns(); }, jobTimeoutMs);
    }
    QString cachePath(const QString &name) const {
        return sandbox.cacheFolder() + QLatin1Char('/') + name;
    }
    QString log() const { return run.logView()->toPlainText(); }
    // What the stand-in recorded of how it was started: NUL-separated entries.
    QStringList recorded(const char *name) const {
        // Entries end in NUL, so the last one is dropped before the split: "a", NUL, "b", NUL
        // gives two entries and not a third, empty one. A file that cannot be opened gives an
        // empty list.
        QFile file(bundle.resourceFile(QString::fromLatin1(name)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromLocal8Bit(file.readAll());
        if (text.endsWith(QChar(0)))
            text.chop(1);
        return text.split(QChar(0));
    }
    // The argv record stays after the tool ends, so this tells whether it was started at some time
    // in this run, not whether it runs now.
    bool started() const { return QFile::exists(bundle.resourceFile(QStringLiteral("argv"))); }
    // Whether the process the stand-in recorded still exists.
    bool toolAlive() const {
        // Signal 0 sends nothing and just asks whether the process exists. A process that has
        // ended but was not yet waited for still counts, so false also means that it was reaped.
        const QStringList pid = recorded("pid");
        return !pid.isEmpty() && ::kill(pid.first().toInt(), 0) == 0;
    }
};

// The controls that a running job leaves alone, and Flash, all in one line.
QString controlsOf(const AppRun &run) {
    // One string shows the state of all the controls when a comparison fails. Enabled prints as 1
    // and disabled as 0, and the mnemonic's ampersand is taken out, which gives "remove=1
    // Uncache".
    return QStringLiteral("load=%1 remove=%2 %3 refresh=%4 region=%5 flash=%6 flashMenu=%7")
        .arg(run.button("loadButton")->isEnabled())
        .arg(run.button("removeButton")->isEnabled())
        .arg(run.button("removeButton")->text().remove(QLatin1Char('&')))
        .arg(run.button("refreshButton")->isEnabled())
        .arg(run.region()->isEnabled())
        .arg(run.button("flashButton")->isEnabled())
        .arg(run.action("actionFlash")->isEnabled());
}

} // namespace

class TestFlash : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so a history entry written
    // by one cannot decide the statuses seen by the next.
    void init() { Sandbox::clearFlashHistory(); }
    void toolGetsExactlyItsCommandLineEnvironmentAndInput_data();
    void toolGetsExactlyItsCommandLineEnvironmentAndInput();
    void outputInSmallChunksIsAppendedAsItArrivesWithTheViewAtItsEnd();
    void exitStatusDecidesBetweenHistoryAndAlert_data();
    void exitStatusDecidesBetweenHistoryAndAlert();
    void flashStartsNothingWithoutAConfirmedSelection_data();
    void flashStartsNothingWithoutAConfirmedSelection();
    void imageThatCannotBeFlashedIsSaidBeforeAnythingIsAsked_data();
    void imageThatCannotBeFlashedIsSaidBeforeAnythingIsAsked();
    void whileAJobRunsOnlyFlashIsDisabled();
    void historyAndRowsNameThePartitionWrittenWhateverThePopUpShows();
    void jobHoldsItsCommandLineFromTheStart();
    void jobsForTwoRegionsKeepTwoEntriesAndTheirOutputInOrder();
    void toolThatCannotStartGivesTheAlertAndLeavesFlashUsable_data();
    void toolThatCannotStartGivesTheAlertAndLeavesFlashUsable();
    void splitCharactersAndInvalidBytesShowAsTheWholeOutputDecodes();
    void progressBarFollowsTheToolsMarks();
    void closingWhileAJobRunsAsksFirst_data();
    void closingWhileAJobRunsAsksFirst();
    void closingDuringTheFailureAlertAsksNothing();
    void aPhoneAnotherJobHoldsGivesTheAlertAndStartsNothing();
};

void TestFlash::toolGetsExactlyItsCommandLineEnvironmentAndInput_data() {
    QTest::addColumn<QString>("cacheFile");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("informative"); // the confirmation's line on what happens
    QTest::newRow("kernel") << kernelFile << 3
                            << "uImage-1.bin will be written into the partition Kernel.";
    // The space shows that the path reaches the tool as one argument and is not split on the way.
    QTest::newRow("root file system, a space in the name")
        << QStringLiteral(":srv:dir:my image.rootfs.jffs2") << 5
        << "my image.rootfs.jffs2 will be written into the partition Root file system.";
}

void TestFlash::toolGetsExactlyItsCommandLineEnvironmentAndInput() {
    QFETCH(QString, cacheFile);
    QFETCH(int, tag);
    QFETCH(QString, informative);
    FlashRun f({cacheFile}, tag);
    f.script(Script().exit(0));
    f.pressFlash();
    QVERIFY(f.waitForEnd());

    // A successful job shows one alert, the confirmation; the end of the job adds none.
    QCOMPARE(f.run.desktop.alerts.size(), 1);
    const FakeDesktop::Alert &asked = f.run.desktop.alerts.first();
    QCOMPARE(asked.title, jobTitle);
    QCOMPARE(asked.message, confirmation);
    QCOMPARE(asked.defaultButton, QStringLiteral("Ok"));
    QCOMPARE(asked.alternateButton, QStringLiteral("Cancel"));
    QCOMPARE(asked.detail, informative);
    QCOMPARE(f.run.desktop.warnings, QList<qsizetype>{0});

    // The whole list is compared, program path included, so an additional, missing or reordered
    // argument fails.
    const QStringList argv = {f.bundle.root() + "/libexec/quorvel-flasher/fwxfer",
                              "-a",
                              QString::number(tag),
                              "-R",
                              "-D",
                              f.cachePath(cacheFile)};
    QCOMPARE(f.recorded("argv"), argv);
    // Exactly one variable: nothing of the test's own environment may come through to the tool.
    QCOMPARE(f.recorded("environ"),
             QStringList{"LD_LIBRARY_PATH=" + f.bundle.root() + "/lib/quorvel-flasher"});
    // The link of descriptor 0 names what the test has as its standard input, so the tool must
    // have inherited the same one.
    QCOMPARE(f.recorded("stdin"), QStringList{QFile::symLinkTarget("/proc/self/fd/0")});
    QCOMPARE(f.recorded("cwd"), QStringList{QDir::currentPath()});
    QCOMPARE(f.log(), QString());
}

void TestFlash::outputInSmallChunksIsAppendedAsItArrivesWithTheViewAtItsEnd() {
    FlashRun f;
    Script steps;
    QString expected;
    for (int i = 0; i < 60; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + " of the tool's output\n";
        steps.out(line.left(7)).pause(1);
        if (i % 3 == 0)
            steps.err("warning " + QByteArray::number(i) + "\n").pause(1);
        steps.out(line.mid(7));
        expected += QString::fromLatin1(line.left(7));
        if (i % 3 == 0)
            expected += QStringLiteral("warning %1\n").arg(i);
        expected += QString::fromLatin1(line.mid(7));
    }
    // The wait holds the tool open after text without a newline, so that text can show in the log
    // only if it is appended before the tool ends.
    steps.out("the last line has no end").wait("done");
    f.script(steps);
    f.pressFlash();

    // All of it shows while the tool still runs.
    expected += QStringLiteral("the last line has no end");
    QTRY_COMPARE_WITH_TIMEOUT(f.log(), expected, jobTimeoutMs);
    QVERIFY(f.jobRuns());
    const QScrollBar *scroll = f.run.logView()->verticalScrollBar();
    // Without this the next check could pass with nothing to scroll, where value and maximum are
    // both 0.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
    f.go("done");
    QVERIFY(f.waitForEnd());
    // The end of the job must neither repeat the unfinished last line nor add a newline to it.
    QCOMPARE(f.log(), expected);
}

void TestFlash::exitStatusDecidesBetweenHistoryAndAlert_data() {
    QTest::addColumn<int>("status"); // -1: killed by a signal
    QTest::addColumn<bool>("success");
    QTest::newRow("status 0") << 0 << true;
    QTest::newRow("status 1") << 1 << false;
    QTest::newRow("status 2") << 2 << false;
    QTest::newRow("status 3") << 3 << false;
    QTest::newRow("killed") << -1 << false;
}

void TestFlash::exitStatusDecidesBetweenHistoryAndAlert() {
    QFETCH(int, status);
    QFETCH(bool, success);
    // Set before the window exists, so the older image starts as the flashed one. A success has to
    // replace this entry and a failure has to leave it alone.
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-0.bin");
    FlashRun f({kernelFile, ":srv:dir:uImage-0.bin"});
    // Rows in descending order: uImage-1.bin, selected, then uImage-0.bin.
    QCOMPARE(f.run.column("status"), QStringList({"Cached", "Flashed"}));
    Script steps = Script().out("No DFU capable USB device found\n");
    if (status < 0)
        steps.kill(SIGKILL);
    else
        steps.exit(status);
    f.script(steps);
    f.pressFlash();
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.log(), QStringLiteral("No DFU capable USB device found\n"));
    if (success) {
        QCOMPARE(f.run.desktop.alerts.size(), 1);
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
        // The partition has one history entry, so "Flashed" moves to the new image and the old one
        // falls back to "Cached".
        QCOMPARE(f.run.column("status"), QStringList({"Flashed", "Cached"}));
    } else {
        // Index 0 is the confirmation, index 1 the failure alert.
        QCOMPARE(f.run.desktop.alerts.size(), 2);
        const FakeDesktop::Alert &alert = f.run.desktop.alerts.at(1);
        QCOMPARE(alert.title, jobTitle);
        QCOMPARE(alert.message, failure);
        // The tool's own last word on it.
        QCOMPARE(alert.detail, QStringLiteral("No DFU capable USB device found"));
        QCOMPARE(alert.defaultButton, QStringLiteral("Ok"));
        QCOMPARE(alert.alternateButton, QString());
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"),
                 std::optional<QString>(":srv:dir:uImage-0.bin"));
        QCOMPARE(f.run.column("status"), QStringList({"Cached", "Flashed"}));
    }
    QVERIFY(f.run.button("flashButton")->isEnabled());
    QVERIFY(f.run.progress()->isHidden());
    QVERIFY(f.run.flashProgress()->isHidden());
}

void TestFlash::flashStartsNothingWithoutAConfirmedSelection_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<bool>("asked");
    QTest::newRow("declined") << 0 << false << true;
    QTest::newRow("no row selected") << -1 << false << false;
    QTest::newRow("still downloading") << 0 << true << false;
}

void TestFlash::flashStartsNothingWithoutAConfirmedSelection() {
    QFETCH(int, row);
    QFETCH(bool, downloading);
    QFETCH(bool, asked);
    FlashRun f;
    // If the tool ran against expectation, it would leave its argv record, which started() looks
    // for at the end.
    f.script(Script().out("started\n"));
    if (row < 0)
        f.run.table()->clearSelection();
    if (downloading) {
        // Tracks a download with the address of the selected row's image. It is put in behind the
        // controller's back, so updateButtons() is called to bring the controls in line.
        f.run.controller->session().downloads().track(
            std::make_unique<FakeDownload>("http://srv/dir/uImage-1.bin"));
        f.run.controller->updateButtons();
    }
    // Taken after the set-up, so the comparison below shows what flash() itself changed.
    const QString before = controlsOf(f.run);
    // 0 stands for the alternate button, here Cancel. The two rows that must not ask leave the
    // answer unused.
    f.run.desktop.alertAnswers = {0};
    // Called directly, because a click on a disabled button does nothing and would not reach the
    // checks inside flash().
    f.run.controller->flash();
    AppRun::settle();

    QCOMPARE(f.run.desktop.alerts.size(), asked ? 1 : 0);
    QVERIFY(!f.jobRuns());
    QCOMPARE(controlsOf(f.run), before);
    // In the downloading row the progress indicator belongs to the download, so it must stay
    // visible although no job was started.
    QCOMPARE(f.run.progress()->isHidden(), !downloading);
    QVERIFY(f.run.flashProgress()->isHidden());
    QVERIFY(!f.started());
}

// The cache file went behind the application's back while its row still
// showed "Cached": no confirmation, no tool, and the row is read again.
void TestFlash::imageThatCannotBeFlashedIsSaidBeforeAnythingIsAsked_data() {
    QTest::addColumn<bool>("removed"); // removed, or else emptied, behind the application's back
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("flashEnabled");
    // With the file gone the row loses its status and Flash goes off. An empty file is still a
    // cached one, so in the row below the status stays and Flash stays on.
    QTest::newRow("gone from the cache")
        << true
        << "The image uImage-1.bin is no longer in the cache. Load or add it again to flash it."
        << "" << false;
    QTest::newRow("empty")
        << false
        << "The image uImage-1.bin is empty (0 bytes), so it is not flashed. Uncache it and load "
           "or add it again."
        << "Cached" << true;
}

void TestFlash::imageThatCannotBeFlashedIsSaidBeforeAnythingIsAsked() {
    QFETCH(bool, removed);
    FlashRun f;
    f.script(Script().out("started\n"));
    QCOMPARE(f.run.column("status"), QStringList{"Cached"});
    // The window still believes in the image, so the click gets through and the check has to come
    // at the press.
    QVERIFY(f.run.button("flashButton")->isEnabled());
    if (removed)
        QVERIFY(QFile::remove(f.cachePath(kernelFile)));
    else
        QVERIFY(QFile::resize(f.cachePath(kernelFile), 0));
    f.pressFlash();
    AppRun::settle();

    // The single alert is the message about the image. A second one would mean that the
    // confirmation was shown as well.
    QCOMPARE(f.run.desktop.alerts.size(), 1);
    const FakeDesktop::Alert &alert = f.run.desktop.alerts.first();
    QCOMPARE(alert.title, jobTitle);
    QTEST(alert.message, "message");
    QCOMPARE(alert.defaultButton, QStringLiteral("Ok"));
    QCOMPARE(alert.alternateButton, QString());
    QVERIFY(!f.jobRuns());
    QVERIFY(!f.started());
    QTEST(f.run.column("status").value(0), "status");
    QTEST(f.run.button("flashButton")->isEnabled(), "flashEnabled");
    // Load comes back on just when the file is gone, since there is then something to load again.
    QVERIFY(f.run.button("loadButton")->isEnabled() == removed);
}

void TestFlash::whileAJobRunsOnlyFlashIsDisabled() {
    // Rows: uImage-3 (not cached), uImage-2, uImage-1.
    FlashRun f({kernelFile, ":srv:dir:uImage-2.bin"});
    f.run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin",
                       "http://srv/dir/uImage-3.bin"});
    // The newest name comes first, so row 2 is uImage-1.bin, the image this job writes.
    f.run.selectRow(2);
    f.script(Script().out("waiting\n").wait("go").exit(0));
    f.pressFlash();
    QTRY_COMPARE_WITH_TIMEOUT(f.log(), QStringLiteral("waiting\n"), jobTimeoutMs);

    // The selected image is cached, so Load is off and Uncache stays on even for the file being
    // written. Flash is off in both of its places.
    QCOMPARE(controlsOf(f.run),
             QStringLiteral("load=0 remove=1 Uncache refresh=1 region=1 flash=0 flashMenu=0"));
    f.run.selectRow(1);
    QCOMPARE(controlsOf(f.run),
             QStringLiteral("load=0 remove=1 Uncache refresh=1 region=1 flash=0 flashMenu=0"));
    // uImage-3.bin is not in the cache, so Load and Uncache change places: the selection still
    // drives them during the job.
    f.run.selectRow(0);
    QCOMPARE(controlsOf(f.run),
             QStringLiteral("load=1 remove=0 Uncache refresh=1 region=1 flash=0 flashMenu=0"));
    QVERIFY(f.run.progress()->isVisible());
    QVERIFY(f.run.flashProgress()->isVisible());

    // Neither the menu item nor a direct call starts a second job.
    f.run.selectRow(1);
    // Two ways in are tried: the menu item, which is disabled, and the controller's method, which
    // does not depend on any control. The alert count stays at the one confirmation.
    f.run.action("actionFlash")->trigger();
    f.run.controller->flash();
    QCOMPARE(f.run.desktop.alerts.size(), 1);

    // The region pop-up still refilters the table.
    f.run.chooseRegion(1);
    // No image here belongs to region 1, so the table empties; back in region 3 all three packages
    // return.
    QCOMPARE(f.run.table()->model()->rowCount(), 0);
    f.run.chooseRegion(3);
    QCOMPARE(f.run.table()->model()->rowCount(), 3);

    f.go("go");
    QVERIFY(f.waitForEnd());
    // Row 1 is cached, so the line differs from the one during the job just in Flash being on
    // again.
    f.run.selectRow(1);
    QCOMPARE(controlsOf(f.run),
             QStringLiteral("load=0 remove=1 Uncache refresh=1 region=1 flash=1 flashMenu=1"));
    QVERIFY(f.run.progress()->isHidden());
    QVERIFY(f.run.flashProgress()->isHidden());
}

// The pop-up stays usable during a job, and the job records the partition it
// was started for.
void TestFlash::historyAndRowsNameThePartitionWrittenWhateverThePopUpShows() {
    const QString bootLoaderFile = QStringLiteral(":srv:dir:u-boot-1.bin");
    // Region 1 leaves the boot loader image as the one row, so the job is started for that and not
    // for the kernel.
    FlashRun f({kernelFile, bootLoaderFile}, 1);
    f.script(Script().out("writing\n").wait("go").exit(0));
    f.pressFlash();
    QTRY_COMPARE_WITH_TIMEOUT(f.log(), QStringLiteral("writing\n"), jobTimeoutMs);
    // Changes region and selection while the tool waits. A job that read the window at its end
    // would record the kernel.
    f.run.chooseRegion(3);
    f.run.selectRow(0);
    QCOMPARE(f.run.column("package"), QStringList{"uImage-1.bin"});
    f.go("go");
    QVERIFY(f.waitForEnd());

    // Entry 0 is the program and entry 1 is "-a", so entry 2 is the region's tag.
    QCOMPARE(f.recorded("argv").at(2), QStringLiteral("1"));
    QCOMPARE(Sandbox::flashHistoryEntry("Boot loader"), std::optional<QString>(bootLoaderFile));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    // The kernel row shown when the job ended must not have become "Flashed"; the boot loader row,
    // looked at next, must have.
    QCOMPARE(f.run.column("status"), QStringList{"Cached"});
    f.run.chooseRegion(1);
    QCOMPARE(f.run.column("status"), QStringList{"Flashed"});
}

// A scripted task: the command line is fixed when the job is made, and
// whatever the window shows afterwards changes neither it nor the record.
void TestFlash::jobHoldsItsCommandLineFromTheStart() {
    FlashRun f;
    // Set before the press, so the job gets a task driven by the test instead of a real process
    // and can be looked at while it stands still.
    f.run.services.scriptTasks = true;
    f.pressFlash();
    QVERIFY(f.jobRuns());
    // The same command as the real tool gets, with the environment setting as the last entry of
    // the list.
    const QStringList expected = {f.bundle.toolPath(),
                                  "-a",
                                  "3",
                                  "-R",
                                  "-D",
                                  f.cachePath(kernelFile),
                                  "LD_LIBRARY_PATH=" + f.bundle.resourcePath()};
    QCOMPARE(f.run.services.launches.size(), 1);
    QCOMPARE(commandText(f.run.services.launches.first()), expected);

    // Changes the region, the repository and the selection, from which the command line was made.
    f.run.chooseRegion(1);
    f.run.typeRepository("All known");
    f.run.table()->clearSelection();
    // The job is examined before the task exits, because job() returns null once it has ended.
    const FlashJob &job = *f.run.controller->session().station().job();
    QCOMPARE(job.commands().size(), std::size_t(1));
    QCOMPARE(commandText(job.commands().front()), expected);
    QCOMPARE(job.target().imagePath, f.cachePath(kernelFile));
    QCOMPARE(job.target().tag, 3);
    QCOMPARE(job.target().title, QStringLiteral("Kernel"));

    ScriptedTask *task = f.run.services.runningTask;
    QVERIFY(task);
    // The test plays the tool: it writes and exits by direct calls, and the job is over when
    // exit() returns, with no waiting in between.
    task->write("done\n");
    task->exit(0);
    QVERIFY(!f.jobRuns());
    QCOMPARE(f.log(), QStringLiteral("done\n"));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
    QCOMPARE(Sandbox::flashHistoryEntry("Boot loader"), std::nullopt);
    QCOMPARE(f.run.services.launches.size(), 1);
}

void TestFlash::jobsForTwoRegionsKeepTwoEntriesAndTheirOutputInOrder() {
    const QString bootLoaderFile = QStringLiteral(":srv:dir:u-boot-1.bin");
    const QString newerKernelFile = QStringLiteral(":srv:dir:uImage-2.bin");
    FlashRun f({kernelFile, newerKernelFile, bootLoaderFile});
    // Runs one job from start to end. The region comes before the row, because row numbers count
    // within the filtered table.
    const auto flashRow = [&f](int tag, int row, const QByteArray &output) {
        f.run.chooseRegion(tag);
        f.run.selectRow(row);
        f.script(Script().out(output).exit(0));
        f.run.desktop.checkBoxAnswers = {false}; // no backup first: one run each
        f.pressFlash();
        return f.waitForEnd();
    };

    // Row 1 of the kernel region is uImage-1.bin, as the newer uImage-2.bin sorts above it.
    QVERIFY(flashRow(3, 1, "first job\n"));
    QVERIFY(flashRow(1, 0, "second job\n"));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
    QCOMPARE(Sandbox::flashHistoryEntry("Boot loader"), std::optional<QString>(bootLoaderFile));

    // The third job writes uImage-2.bin. It must replace the kernel's entry and leave the boot
    // loader's as the second job wrote it.
    QVERIFY(flashRow(3, 0, "third job\n"));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(newerKernelFile));
    QCOMPARE(Sandbox::flashHistoryEntry("Boot loader"), std::optional<QString>(bootLoaderFile));
    QCOMPARE(f.run.column("status"), QStringList({"Flashed", "Cached"}));
    // The log is not cleared between jobs: each adds its output below that of the one before.
    QCOMPARE(f.log(), QStringLiteral("first job\nsecond job\nthird job\n"));
    QCOMPARE(f.run.desktop.alerts.size(), 3); // the three confirmations
}

void TestFlash::toolThatCannotStartGivesTheAlertAndLeavesFlashUsable_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("reason");
    // The reasons in these rows are the system's messages for a failed start, and each must appear
    // within the alert's text.
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("not executable") << "not executable"
                                    << "Permission denied";
    QTest::newRow("not a program") << "not a program"
                                   << "Exec format error";
}

void TestFlash::toolThatCannotStartGivesTheAlertAndLeavesFlashUsable() {
    QFETCH(QString, problem);
    QFETCH(QString, reason);
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-0.bin");
    FlashRun f;
    // The script stays for the second press below, where the tool can start. On the first press
    // its "started" must not appear.
    f.script(Script().out("started\n").exit(0));
    // Breaks the tool after the run has installed it: removed, without the right to execute, or
    // replaced by plain text that the system cannot run as a program.
    if (problem == "missing")
        QVERIFY(QFile::remove(f.bundle.toolPath()));
    else if (problem == "not executable")
        f.bundle.installTool(STANDIN_PATH, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    else
        f.bundle.writeTool("no program at all\n");
    f.pressFlash();
    QVERIFY(f.waitForEnd());

    // The confirmation still comes first, and the failed start follows as the second alert.
    QCOMPARE(f.run.desktop.alerts.size(), 2);
    const FakeDesktop::Alert &alert = f.run.desktop.alerts.at(1);
    QCOMPARE(alert.title, jobTitle);
    QVERIFY2(alert.message.startsWith("Flashing did not start"), qPrintable(alert.message));
    QVERIFY2(alert.message.contains(f.bundle.toolPath()), qPrintable(alert.message));
    QVERIFY2(alert.message.contains(reason), qPrintable(alert.message));
    QCOMPARE(alert.defaultButton, QStringLiteral("Ok"));
    QCOMPARE(alert.alternateButton, QString());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(":srv:dir:uImage-0.bin"));
    QCOMPARE(f.log(), QString());
    QVERIFY(f.run.progress()->isHidden());
    QVERIFY(f.run.flashProgress()->isHidden());

    // Flash works again once the tool is there.
    QVERIFY(f.run.button("flashButton")->isEnabled());
    // The same window goes on with a working tool, so the failed start must have released its job.
    f.bundle.installTool(STANDIN_PATH);
    f.pressFlash();
    QVERIFY(f.waitForEnd());
    QCOMPARE(f.log(), QStringLiteral("started\n"));
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
}

// Each "wait" makes the stand-in's writes separate reads: the test lets it
// go on only once the log shows what came before.
void TestFlash::splitCharactersAndInvalidBytesShowAsTheWholeOutputDecodes() {
    FlashRun f;
    // Cuts characters between writes. C3 and A9 form "é" across the first gap. E2 82 begins a
    // three-byte character that "b" breaks off, FF is never valid, and F0 9F is still unfinished
    // when the tool ends.
    f.script(Script()
                 .out("caf\xC3")
                 .wait("1")
                 .out("\xA9 ok\xE2\x82")
                 .wait("2")
                 .out("bc \xFF\n")
                 .wait("3")
                 .out("end\xF0\x9F")
                 .exit(0));
    f.pressFlash();
    const QChar bad = QChar::ReplacementCharacter;
    // The lone C3 is held back: neither a replacement character nor half a letter may show while
    // the rest can still come.
    QTRY_COMPARE_WITH_TIMEOUT(f.log(), QStringLiteral("caf"), jobTimeoutMs);
    f.go("1");
    QTRY_COMPARE_WITH_TIMEOUT(f.log(), QString::fromUtf8("café ok"), jobTimeoutMs);
    f.go("2");
    // Each broken byte gives one replacement character: two for E2 82 once "b" has shown that they
    // lead nowhere, and one for FF.
    const QString third = QString::fromUtf8("café ok") + bad + bad + "bc " + bad + "\n";
    QTRY_COMPARE_WITH_TIMEOUT(f.log(), third, jobTimeoutMs);
    f.go("3");
    QVERIFY(f.waitForEnd());
    // At the end no more bytes can come, so the two held back are shown as two replacement
    // characters.
    QCOMPARE(f.log(), third + "end" + bad + bad);
}

void TestFlash::progressBarFollowsTheToolsMarks() {
    FlashRun f; // the image has 1000 bytes
    // At 20 bytes a mark, 1000 bytes make 50 marks. The first 10 stand for 200 bytes, or 20%, and
    // the other 40 fill the bar.
    f.script(Script()
                 .out("bytes_per_hash=20\n")
                 .wait("1")
                 .out("Starting download: [" + QByteArray(10, '#'))
                 .wait("2")
                 .out(QByteArray(40, '#') + "] finished!\n")
                 .wait("3")
                 .exit(0));
    f.pressFlash();
    QProgressBar *bar = f.run.flashProgress();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 0); // indeterminate

    QTRY_COMPARE_WITH_TIMEOUT(f.log(), QStringLiteral("bytes_per_hash=20\n"), jobTimeoutMs);
    // The size of a mark alone says nothing about progress, so the bar stays indeterminate until
    // marks arrive.
    QCOMPARE(bar->maximum(), 0);
    f.go("1");
    QTRY_VERIFY_WITH_TIMEOUT(f.log().endsWith("##########"), jobTimeoutMs);
    // Checked first, because with a maximum of 0 the comparison with a fifth of it could pass at a
    // value of 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum() / 5);
    QCOMPARE(bar->text(), QStringLiteral("20%"));
    f.go("2");
    QTRY_VERIFY_WITH_TIMEOUT(f.log().endsWith("] finished!\n"), jobTimeoutMs);
    QCOMPARE(bar->value(), bar->maximum());

    // Named and labelled for assistive tools.
    auto *label = f.run.window->findChild<QLabel *>("flashProgressLabel");
    QVERIFY(label->isVisible());
    QCOMPARE(label->buddy(), bar);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Flash progress"));
    const auto labelled = accessible->relations(QAccessible::Label);
    QVERIFY(!labelled.isEmpty());
    QCOMPARE(labelled.first().first->object(), label);

    f.go("3");
    QVERIFY(f.waitForEnd());
    QVERIFY(bar->isHidden());
    QVERIFY(label->isHidden());

    // The next job starts indeterminate again.
    f.script(Script().out("other output\n").wait("4").exit(0));
    f.pressFlash();
    QTRY_COMPARE_WITH_TIMEOUT(f.log().count("other output"), 1, jobTimeoutMs);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 0);
    f.go("4");
    QVERIFY(f.waitForEnd());
}

void TestFlash::closingWhileAJobRunsAsksFirst_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("answer");
    // 1 stands for the default button, "Keep flashing", and -1 for the other button, "Quit".
    // Without a job there is no question and the answer goes unused.
    QTest::newRow("keep flashing") << true << 1;
    QTest::newRow("quit") << true << -1;
    QTest::newRow("no job") << false << 1;
}

void TestFlash::closingWhileAJobRunsAsksFirst() {
    QFETCH(bool, running);
    QFETCH(int, answer);
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-0.bin");
    FlashRun f;
    // A running job has already shown its confirmation, which counts among the alerts.
    const qsizetype alertsBefore = running ? 1 : 0;
    if (running) {
        f.script(Script().out("writing\n").wait("go").exit(0));
        f.pressFlash();
        QTRY_COMPARE_WITH_TIMEOUT(f.log(), QStringLiteral("writing\n"), jobTimeoutMs);
    }
    // Set after the job has started, so that the answer goes to the quit question and not to the
    // confirmation.
    f.run.desktop.alertAnswers = {answer};
    // close() returns false when the window refuses to close, which is how "Keep flashing" shows.
    const bool closed = f.run.window->close();
    AppRun::settle();

    if (!running) {
        QVERIFY(closed);
        QCOMPARE(f.run.desktop.alerts.size(), 0);
        return;
    }
    QCOMPARE(f.run.desktop.alerts.size(), alertsBefore + 1);
    const FakeDesktop::Alert &question = f.run.desktop.alerts.last();
    QCOMPARE(question.title, jobTitle);
    QCOMPARE(question.message, quitQuestion);
    QCOMPARE(question.defaultButton, QStringLiteral("Keep flashing"));
    QCOMPARE(question.otherButton, QStringLiteral("Quit"));

    if (answer == 1) {
        QVERIFY(!closed);
        QVERIFY(f.run.window->isVisible());
        QVERIFY(f.jobRuns());
        // The question must not have touched the tool: it is alive, goes on when told to, and its
        // image enters the history.
        QVERIFY(f.toolAlive());
        f.go("go");
        QVERIFY(f.waitForEnd());
        QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
        return;
    }
    // The tool got SIGTERM and is gone before the window closes.
    QVERIFY(closed);
    QVERIFY(!f.run.window->isVisible());
    QVERIFY(!f.jobRuns());
    QVERIFY(QFile::exists(f.bundle.resourceFile("terminated")));
    QVERIFY(!f.toolAlive());
    // Lets pending events run once more: the tool that was stopped on purpose must not bring up a
    // failure alert afterwards.
    AppRun::settle();
    QCOMPARE(f.run.desktop.alerts.size(), alertsBefore + 1);
    // A job that was cut short records nothing, so the earlier image keeps its place in the
    // history.
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(":srv:dir:uImage-0.bin"));
}

// The tool has ended when the failure alert shows: closing the window then
// quits without the question.
void TestFlash::closingDuringTheFailureAlertAsksNothing() {
    FlashRun f;
    f.script(Script().out("No DFU capable USB device found\n").exit(1));
    bool closed = false;
    // The hook serves one alert, so the first, run during the confirmation, sets up the second,
    // which closes the window while the failure alert shows.
    f.run.desktop.duringNextAlert = [&f, &closed] { // the confirmation
        f.run.desktop.duringNextAlert = [&f, &closed] { closed = f.run.window->close(); };
    };
    f.pressFlash();
    QVERIFY(f.waitForEnd());

    QVERIFY(closed);
    // The confirmation and the failure alert make two. A third would be the question about
    // quitting, which has no place once the tool has ended.
    QCOMPARE(f.run.desktop.alerts.size(), 2);
    QCOMPARE(f.run.desktop.alerts.at(1).message, failure);
}

// The alert names the process that holds the phone; the tool never starts,
// and Flash works again once the phone is free.
void TestFlash::aPhoneAnotherJobHoldsGivesTheAlertAndStartsNothing() {
    FlashRun f;
    f.script(Script().exit(0));
    // The test takes the claim in its own process and holds it through the press, which is why the
    // alert is expected to name getpid().
    platform::PhoneClaim other = f.run.services.claimPhone(QString());
    QVERIFY(other.lock);
    f.pressFlash();
    // The refused job has to end by itself, with no tool whose exit could end it.
    QVERIFY(f.waitForEnd());

    QCOMPARE(f.run.desktop.alerts.size(), 2);
    const FakeDesktop::Alert &refused = f.run.desktop.alerts.at(1);
    QCOMPARE(refused.title, jobTitle);
    QCOMPARE(refused.message, QStringLiteral("Flashing did not start: another program (process "
                                             "%1) is using the phone. Wait until it has "
                                             "finished, then try again.")
                                  .arg(::getpid()));
    QVERIFY(!f.started());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::nullopt);
    QVERIFY(f.run.button("flashButton")->isEnabled());

    // Gives the phone back. The window and the script are the same as before, so the second press
    // differs just in the claim being free.
    other.lock.reset();
    f.pressFlash();
    QVERIFY(f.waitForEnd());
    QVERIFY(f.started());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel"), std::optional<QString>(kernelFile));
}

QTEST_MAIN(TestFlash)
#include "test_flash.moc"
