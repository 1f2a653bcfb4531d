// Downloads, cancel, uncache and import through the real window, against a
// real HTTP server on 127.0.0.1: what reaches the cache, what the table shows,
// what is asked and logged, and that nothing partial is ever cached.
#include "Harness.h"
#include "ServedPages.h"
#include "http_server.h"
#include "process.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using qf_test::HttpResponse;
using qf_test::HttpServer;

namespace {

using namespace std::chrono_literals;

// Set in the environment of a child run of this program that downloads the
// URL it holds until it is killed.
const char childVariable[] = "QF_TEST_DOWNLOAD_UNTIL_KILLED";

QString urlOf(const HttpServer &server, const std::string &target) {
    return QString::fromStdString(server.url(target));
}

// The seed gives two bodies in one test different contents, so that data written to the wrong
// cache file shows up when the files are compared.
QByteArray bytes(std::size_t size, unsigned seed = 1) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(size, seed));
}

// A body that arrives in small pieces, one every `pause`.
HttpResponse paced(const QByteArray &data, std::chrono::milliseconds pause) {
    HttpResponse response = body(data);
    // Size and pause together set how long a download lasts. A body of 512 KiB is 32 pieces, about
    // 0.6 s at 20 ms each; one of 8 MiB is 512 pieces, over 25 s at 50 ms. The tests that cancel,
    // quit or kill use the second, so that their download cannot end first by itself.
    response.piece_size = 16 * 1024;
    response.piece_pause = pause;
    return response;
}

// Every entry of a cache folder, hidden ones included.
QStringList cacheEntries(const QString &folder) {
    // QDir leaves out names with a leading dot unless asked, and a running download writes to just
    // such a file; without Hidden a leftover would go unnoticed. A folder that does not exist
    // gives an empty list as well, which the "no folder" case of
    // failedDownloadShowsWhyAndLeavesNoFile relies on.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The window listing every package (boot loader images and all repositories).
void showAll(const AppRun &run, const QStringList &identifiers) {
    run.typeRepository("All known");
    run.setPackages(identifiers);
}

// Finds the row by its text because the table keeps an order of its own, not the one given to
// showAll. The result is false for a package that is not listed; callers check it, or they would
// go on with whatever was selected before.
bool selectPackage(const AppRun &run, const QString &identifier) {
    const int row = int(run.column("package").indexOf(identifier));
    if (row >= 0)
        run.selectRow(row);
    return row >= 0;
}

// A package that is not listed gives index -1, for which value() returns an empty string, the same
// as a row without a status. Tests that expect an empty status therefore check the package column
// or the row count too where the difference matters.
QString statusOf(const AppRun &run, const QString &identifier) {
    return run.column("status").value(run.column("package").indexOf(identifier));
}

// The cell's text, a plain number of bytes or "?" while the size is not known. Since toLongLong()
// makes 0 of "?", waiting for a value above 0 means waiting for the first data to arrive.
QString sizeOf(const AppRun &run, const QString &identifier) {
    return run.column("size").value(run.column("package").indexOf(identifier));
}

// The status cell's tool tip, which says why the download failed; the
// accessible description says the same.
QString failureOf(const AppRun &run, const QString &identifier) {
    // The package must be listed: the row number is used unchecked for both the model index and
    // the accessible cell. Column 0 is the status column.
    const int row = int(run.column("package").indexOf(identifier));
    const QModelIndex cell = run.table()->model()->index(row, 0);
    const QString tip = cell.data(Qt::ToolTipRole).toString();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(run.table());
    QAccessibleInterface *status = table->tableInterface()->cellAt(row, 0);
    // A mismatch is returned as a text that no test expects, so the caller's own comparison fails
    // and prints it. QVERIFY is no choice here, as it returns without a value and this function
    // has one to give.
    if (!status || status->text(QAccessible::Description) != tip)
        return QStringLiteral("<the description differs from the tool tip>");
    return tip;
}

// The running downloads in the order the session holds them, which the tests compare with the
// order of starting. What url() gives is the package's identifier, even where the data is fetched
// from another address.
QStringList downloadURLs(const AppRun &run) {
    QStringList urls;
    for (const auto &download : run.controller->session().downloads().downloads())
        urls << download->url();
    return urls;
}

// The soft limit on the size of files this process writes, lowered for a
// while: writes past it fail as on a full disk.
class FileSizeLimit {
  public:
    // The limit holds for the whole process and every regular file it writes, the test's own files
    // included, so create those first. Sockets are not affected, and the test's HTTP server can go
    // on sending.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with EFBIG instead, which is the error the tests want to see. This has
        // to come before the limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit changes. Lowering the hard one could not be undone without
        // privileges, and the destructor would fail to restore it.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back up before the signal's old handling returns, so that no write can meet
    // the low limit while SIGXFSZ is deadly again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// The child run: downloads from the URL until the parent kills it, after
// telling the parent that data has reached the cache folder.
int downloadUntilKilled(const QString &url) {
    // The exit status tells the failures apart: 2 when the package is not listed, 3 when no data
    // reached the cache folder within 600 waits of 100 ms, one minute. In the expected course the
    // function never returns, because the parent kills the process during the long wait below.
    AppRun run;
    showAll(run, {url});
    if (!selectPackage(run, url))
        return 2;
    run.controller->load();
    const QString folder = run.controller->cacheFolder();
    for (int i = 0; i < 600; ++i) {
        // qWait runs the event loop, without which the download would make no progress between two
        // looks at the folder.
        QTest::qWait(100);
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            // An empty file is not enough: the parent is to kill a download that has really
            // written something.
            if (entry.size() > 0) {
                // The parent compares this name with what is left in the folder after the kill.
                std::printf("started %s\n", qPrintable(entry.fileName()));
                // Standard output to a pipe is buffered in full, so without the flush the parent
                // would wait in vain for the line.
                std::fflush(stdout);
                // The event loop keeps running and the download goes on until the signal comes.
                // The bound of two minutes ends the child if the parent has died and nobody kills
                // it.
                QTest::qWait(120000);
                return 0;
            }
        }
    }
    return 3;
}

// Set in the environment of a child run of this program, in mount and user
// namespaces of its own, that downloads the URL it holds into a cache folder
// on a 2 MiB file system and prints the row's status and reason and the cache
// folder's entries.
const char smallDiskVariable[] = "QF_TEST_DOWNLOAD_TO_SMALL_DISK";

// Exit status 3 means that the file system could not be mounted, which the parent takes as a
// reason to skip; 2 means that the package is not listed and 4 that the download did not end
// within 30 s. On 0, the output is the row's status, its reason, the log view's text and the
// folder's entries.
int downloadToSmallDisk(const QString &url) {
    const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quorvel Flasher";
    // The order matters. The mount point must exist first, and making every mount below "/"
    // private keeps the tmpfs from spreading to the namespace the child came from. Each step runs
    // only if the one before it succeeded.
    if (!QDir().mkpath(folder) ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") != 0) {
        std::printf("no file system: %s\n", std::strerror(errno));
        return 3;
    }
    // Created only now, with the small file system in place, so that the application finds it as
    // its cache folder from the start.
    AppRun run;
    showAll(run, {url});
    if (!selectPackage(run, url))
        return 2;
    run.controller->load();
    if (!QTest::qWaitFor([&] { return run.controller->session().downloads().downloads().empty(); },
                         30000))
        return 4;
    // The list of downloads empties before the row has to show the end; the events still waiting
    // are handled here, before the texts are read.
    AppRun::settle();
    // The log view's text brings its own line end, hence no "\n" between the last two parts. An
    // empty folder gives an empty last line.
    std::printf("%s\n%s\n%s%s\n", qPrintable(statusOf(run, url)), qPrintable(failureOf(run, url)),
                qPrintable(run.logView()->toPlainText()),
                qPrintable(cacheEntries(folder).join(' ')));
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order declared, each one with a _data partner once for
// every row of its table. The tests share no objects: each creates its Sandbox first, then the
// server if it needs one, then the AppRun. Destruction runs the other way, so the application is
// gone before its server and its cache folder are.
class TestDownloads : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each data row, so no run
    // starts with the flash history of the one before.
    void init() { Sandbox::clearFlashHistory(); }
    void loadShowsLoadingAndTheGrowingSizeThenCached();
    void twoLoadsRunAtOnceAndTheBusySignStaysUntilBothEnd();
    void loadDoesNothingWithoutASelectionOrForACachedOrRunningPackage();
    void cancelAsksNothingAndLeavesNoFile();
    void longDownloadIsToldOfWhileTheWindowIsInactive_data();
    void longDownloadIsToldOfWhileTheWindowIsInactive();
    void quittingWhileDownloadsRunRemovesTheirFiles();
    void uncacheAsksAndDeletesOnlyOnOk_data();
    void uncacheAsksAndDeletesOnlyOnOk();
    void failedDownloadShowsWhyAndLeavesNoFile_data();
    void failedDownloadShowsWhyAndLeavesNoFile();
    void loadAgainClearsTheFailure();
    void redirectIsFollowed();
    void linkOfAQueryRepositoryIsFetchedFromItsFolder();
    void progressReloadsAreStrictlyMoreThanAFifthOfASecondApart();
    void addCopiesTheFileAndListsItOnce_data();
    void addCopiesTheFileAndListsItOnce();
    void addRefusesATakenNameAndReportsAFailedCopy_data();
    void addRefusesATakenNameAndReportsAFailedCopy();
    void addCancelledInThePanelChangesNothing();
    void fullDiskFailsDownloadAndImportWithoutAFile_data();
    void fullDiskFailsDownloadAndImportWithoutAFile();
    void smallFileSystemFailsAtOnceOrWithTheSystemsReason_data();
    void smallFileSystemFailsAtOnceOrWithTheSystemsReason();
    void unsafeIdentifiersAreNeverCachedDownloadedOrDeleted_data();
    void unsafeIdentifiersAreNeverCachedDownloadedOrDeleted();
    void unsafeNamesAreNeverImported_data();
    void unsafeNamesAreNeverImported();
    void killedMidDownloadLeavesNothingForTheNextStart();
};

void TestDownloads::loadShowsLoadingAndTheGrowingSizeThenCached() {
    Sandbox sandbox;
    HttpServer server;
    // Sent in 32 pieces with 20 ms between them, the image takes long enough for the checks below
    // to see the download half done.
    const QByteArray image = bytes(512 * 1024);
    server.route("/img/u-boot-1.bin", paced(image, 20ms));
    const QString id = urlOf(server, "/img/u-boot-1.bin");
    LogCapture log;
    AppRun run;
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));
    QVERIFY(run.button("loadButton")->isEnabled());

    run.button("loadButton")->click();
    // The download is in the list as soon as the click returns, before any event is handled. The
    // table follows only after settle().
    QCOMPARE(downloadURLs(run), QStringList{id});
    AppRun::settle();
    QCOMPARE(statusOf(run, id), QStringLiteral("Loading"));
    QVERIFY(!run.progress()->isHidden());
    // One button serves two purposes, and its title says which: "Cancel" while the selected
    // package is loading, "Uncache" otherwise. The second title is checked once the download has
    // ended.
    QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Cancel"));
    QVERIFY(run.button("removeButton")->isEnabled());
    QVERIFY(!run.button("loadButton")->isEnabled());
    QVERIFY(!run.action("actionLoad")->isEnabled());

    // The data goes into one hidden file; the cache name stays free.
    const QString cacheFile = run.controller->cachePath(id);
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(run, id).toLongLong() > 0, 30000);
    // Together with the wait above, this proves that the cell shows a size in between: more than
    // nothing, less than the 524288 bytes of the whole image.
    QVERIFY(sizeOf(run, id).toLongLong() < image.size());
    QCOMPARE(statusOf(run, id), QStringLiteral("Loading"));
    const QStringList entries = cacheEntries(sandbox);
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries.first().startsWith('.'), qPrintable(entries.first()));
    // A file under the cache name counts as a complete image, so it must not appear before all the
    // data is there.
    QVERIFY(!QFileInfo::exists(cacheFile));
    QVERIFY(!run.controller->cached(id));

    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 60000);
    AppRun::settle();
    QCOMPARE(contentOf(cacheFile), image);
    // Exactly one entry, under the cache name: the hidden file is gone and nothing was left beside
    // it.
    QCOMPARE(cacheEntries(sandbox), QStringList{QFileInfo(cacheFile).fileName()});
    QCOMPARE(statusOf(run, id), QStringLiteral("Cached"));
    QCOMPARE(sizeOf(run, id), QString::number(image.size()));
    QVERIFY(run.progress()->isHidden());
    QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Uncache"));
    QVERIFY(run.button("flashButton")->isEnabled());

    // The text that stands for a download in the log. It holds only the identifier when the data
    // comes from that very address; linkOfAQueryRepositoryIsFetchedFromItsFolder shows the longer
    // form.
    const QString description = "<download " + id + ">";
    QVERIFY2(log.has("url=" + id), qPrintable(log.lines().join('\n')));
    QVERIFY(log.has("request=GET " + id));
    QVERIFY(log.has("downloads=(" + description + ")"));
    QVERIFY(log.has("download finished " + description));
    QVERIFY(run.desktop.alerts.isEmpty());
}

void TestDownloads::twoLoadsRunAtOnceAndTheBusySignStaysUntilBothEnd() {
    Sandbox sandbox;
    HttpServer server;
    const QByteArray slow = bytes(256 * 1024, 1), fast = bytes(64 * 1024, 2);
    // 256 KiB in 16 pieces, 40 ms apart, take more than half a second, while the second image is
    // sent without pauses. That is how the download started later ends first.
    server.route("/img/u-boot-1.bin", paced(slow, 40ms));
    server.route("/img/u-boot-2.bin", body(fast));
    const QString first = urlOf(server, "/img/u-boot-1.bin");
    const QString second = urlOf(server, "/img/u-boot-2.bin");
    AppRun run;
    showAll(run, {first, second});

    QVERIFY(selectPackage(run, first));
    run.button("loadButton")->click();
    AppRun::settle();
    QVERIFY(selectPackage(run, second));
    // The button follows the selected row, not the application as a whole: a running download of
    // another package does not disable it.
    QVERIFY(run.button("loadButton")->isEnabled());
    run.button("loadButton")->click();
    QCOMPARE(downloadURLs(run), QStringList({first, second}));

    // The second, small one ends first; the busy sign stays for the other.
    QTRY_COMPARE_WITH_TIMEOUT(downloadURLs(run), QStringList{first}, 30000);
    AppRun::settle();
    QCOMPARE(statusOf(run, second), QStringLiteral("Cached"));
    QCOMPARE(statusOf(run, first), QStringLiteral("Loading"));
    QVERIFY(!run.progress()->isHidden());

    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 60000);
    AppRun::settle();
    QVERIFY(run.progress()->isHidden());
    // Each file is compared with its own image, so data that went from one running download into
    // the other's file would be found.
    QCOMPARE(contentOf(run.controller->cachePath(first)), slow);
    QCOMPARE(contentOf(run.controller->cachePath(second)), fast);
    QCOMPARE(cacheEntries(sandbox).size(), 2);
}

void TestDownloads::loadDoesNothingWithoutASelectionOrForACachedOrRunningPackage() {
    Sandbox sandbox;
    HttpServer server;
    server.route("/img/u-boot-2.bin", paced(bytes(256 * 1024), 50ms));
    const QString cachedId = urlOf(server, "/img/u-boot-1.bin");
    const QString runningId = urlOf(server, "/img/u-boot-2.bin");
    AppRun run;
    showAll(run, {cachedId, runningId});
    // The name is taken from cachePath() and not spelled out, so the file lies just where the
    // controller looks for it. Its content does not matter; being there makes the package cached.
    sandbox.putCacheFile(QFileInfo(run.controller->cachePath(cachedId)).fileName(), 10);

    run.controller->load(); // no selection
    QVERIFY(selectPackage(run, cachedId));
    // The server has no route for this package. A download started by mistake would be in the list
    // at once, and the check below comes before any event could remove it.
    run.controller->load();
    QVERIFY(run.controller->session().downloads().downloads().empty());

    QVERIFY(selectPackage(run, runningId));
    run.controller->load();
    // The second call finds the package already loading and must not add a download. Both the list
    // and the number of requests at the server are checked.
    run.controller->load();
    QCOMPARE(downloadURLs(run), QStringList{runningId});
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), std::size_t(1), 30000);
    QCOMPARE(server.requests().front().target, std::string("/img/u-boot-2.bin"));
}

void TestDownloads::cancelAsksNothingAndLeavesNoFile() {
    Sandbox sandbox;
    HttpServer server;
    // Over 25 s of sending, so the download is certainly still under way when the button is
    // clicked.
    server.route("/img/u-boot-1.bin", paced(bytes(8 << 20), 50ms));
    const QString id = urlOf(server, "/img/u-boot-1.bin");
    LogCapture log;
    AppRun run;
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));
    run.button("loadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(run, id).toLongLong() > 0, 30000);
    // Read while the download still exists: cancelling takes it out of the list, and the log line
    // has to be compared with this text afterwards.
    const QString description =
        run.controller->session().downloads().downloads().front()->description();

    QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Cancel"));
    run.button("removeButton")->click();
    QVERIFY(run.desktop.alerts.isEmpty());
    // No event is handled between the click and these checks, so the download and its file must be
    // gone by the time the click returns.
    QVERIFY(run.controller->session().downloads().downloads().empty());
    QCOMPARE(cacheEntries(sandbox), QStringList());
    QVERIFY(log.has("cancelled " + description));
    QVERIFY(log.has("downloads ()"));

    // The row stays, empty; nothing more arrives from the cancelled download.
    QTest::qWait(300);
    // The wait has run the event loop for 0.3 s, time for six more pieces at 50 ms each. A
    // callback that outlived the download would show up below as a changed row, a log line or a
    // new file.
    QCOMPARE(run.column("package"), QStringList{id});
    QCOMPARE(statusOf(run, id), QString());
    QCOMPARE(sizeOf(run, id), QStringLiteral("?"));
    QVERIFY(run.progress()->isHidden());
    QVERIFY(run.button("loadButton")->isEnabled());
    QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Uncache"));
    QVERIFY(!log.hasPrefix("download error"));
    QVERIFY(!log.hasPrefix("download finished"));
    QCOMPARE(cacheEntries(sandbox), QStringList());
}

void TestDownloads::longDownloadIsToldOfWhileTheWindowIsInactive_data() {
    QTest::addColumn<QString>("kind"); // "ok", "404" or "cancel"
    // Counted on the clock the test sets, not in real time: the test only moves the clock forward.
    QTest::addColumn<int>("seconds");  // how long the download takes by the desktop's clock
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("notification"); // summary|body; empty for none

    // The part after the bar, the body, is empty on success; after a failure it holds the same
    // reason that the table shows.
    QTest::newRow("11 s") << "ok" << 11 << false << "Downloaded u-boot-1.bin|";
    QTest::newRow("11 s, failed") << "404" << 11 << false
                                  << "Download of u-boot-1.bin failed|HTTP 404 Not Found";
    // The user who cancels knows about it, so even a long download then ends without a
    // notification.
    QTest::newRow("11 s, cancelled") << "cancel" << 11 << false << QString();
}

// The window's downloads reach the desktop session (recording here): how
// each end is told, by the desktop feedback's own rules, is tested there.
void TestDownloads::longDownloadIsToldOfWhileTheWindowIsInactive() {
    QFETCH(QString, kind);
    QFETCH(int, seconds);
    QFETCH(bool, active);
    QFETCH(QString, notification);
    Sandbox sandbox;
    HttpServer server;
    HttpResponse response = kind == "cancel" ? paced(bytes(8 << 20), 50ms) : body(bytes(4096));
    if (kind == "404")
        response.status = 404;
    server.route("/img/u-boot-1.bin", response);
    const QString id = urlOf(server, "/img/u-boot-1.bin");
    AppRun run;
    run.desktopSession.active = active;
    std::chrono::steady_clock::time_point now{};
    // The lambda refers to the local variable, so adding to `now` is enough to let time pass for
    // the feedback object.
    run.controller->feedback().setClock([&now] { return now; });
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));

    run.button("loadButton")->click();
    // Moved after the start and before any event is handled. The start is then at 0 s and the end,
    // whenever it really comes, at 11 s.
    now += std::chrono::seconds(seconds);
    if (kind == "cancel") {
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(run, id).toLongLong() > 0, 30000);
        run.button("removeButton")->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 60000);
    AppRun::settle();
    QStringList told;
    for (const auto &[summary, detail] : run.desktopSession.notifications)
        told << summary + QLatin1Char('|') + detail;
    QCOMPARE(told, notification.isEmpty() ? QStringList() : QStringList{notification});
    // Downloading must not keep the desktop from sleeping or logging out: no inhibition may be
    // recorded.
    QVERIFY(run.desktopSession.inhibits.isEmpty());
}

void TestDownloads::quittingWhileDownloadsRunRemovesTheirFiles() {
    Sandbox sandbox;
    HttpServer server;
    server.route("/img/u-boot-1.bin", paced(bytes(8 << 20, 1), 50ms));
    server.route("/img/u-boot-2.bin", paced(bytes(8 << 20, 2), 50ms));
    const QString first = urlOf(server, "/img/u-boot-1.bin");
    const QString second = urlOf(server, "/img/u-boot-2.bin");
    AppRun run;
    showAll(run, {first, second});
    for (const QString &id : {first, second}) {
        QVERIFY(selectPackage(run, id));
        run.controller->load();
        AppRun::settle();
    }
    // Both downloads must have written something first, or the empty folder at the end would prove
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(
        sizeOf(run, first).toLongLong() > 0 && sizeOf(run, second).toLongLong() > 0, 30000);
    QCOMPARE(cacheEntries(sandbox).size(), 2);

    // Quitting closes the window, then takes the window and the controller down.
    run.window->show();
    run.action("actionQuit")->trigger();
    QVERIFY(!run.window->isVisible());
    run.window.reset();
    run.controller.reset();
    // Neither download could have ended by itself in this time, as each needs over 25 s. What
    // emptied the folder is the taking down of the window and the controller.
    QCOMPARE(cacheEntries(sandbox), QStringList());
}

void TestDownloads::uncacheAsksAndDeletesOnlyOnOk_data() {
    QTest::addColumn<bool>("isCached");
    // The fake desktop's answer to the alert: 1 presses "Ok", 0 presses "Cancel".
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("Ok") << true << 1 << true << true;
    QTest::newRow("Cancel") << true << 0 << true << false;
    // The answer would allow the deletion, but nobody may be asked for it.
    QTest::newRow("neither cached nor loading") << false << 1 << false << false;
}

void TestDownloads::uncacheAsksAndDeletesOnlyOnOk() {
    QFETCH(bool, isCached);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, deleted);
    Sandbox sandbox;
    const QString id = QStringLiteral("http://srv/img/u-boot-1.bin");
    const QString other = QStringLiteral("http://srv/img/u-boot-2.bin");
    sandbox.putCacheFile(":srv:img:u-boot-2.bin", 5);
    if (isCached)
        sandbox.putCacheFile(":srv:img:u-boot-1.bin", 7);
    AppRun run;
    showAll(run, {id, other});
    QVERIFY(selectPackage(run, id));
    // Set before remove(), because the alert is answered while that call runs.
    run.desktop.alertAnswers = {answer};

    run.controller->remove();
    AppRun::settle();
    QCOMPARE(run.desktop.alerts.size(), asked ? 1 : 0);
    if (asked) {
        const FakeDesktop::Alert &alert = run.desktop.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Quorvel Flasher"));
        QCOMPARE(alert.message, "Do you really want to delete " + id + " from the cache?");
        QCOMPARE(alert.defaultButton, QStringLiteral("Ok"));
        QCOMPARE(alert.alternateButton, QStringLiteral("Cancel"));
    }
    // The file is there only if it was cached and not deleted, that is, in the "Cancel" row alone;
    // the status must agree.
    QCOMPARE(QFileInfo::exists(run.controller->cachePath(id)), isCached && !deleted);
    QCOMPARE(statusOf(run, id), isCached && !deleted ? QStringLiteral("Cached") : QString());
    QVERIFY(QFileInfo::exists(run.controller->cachePath(other)));
    QCOMPARE(run.column("package"), QStringList({other, id})); // the row stays
}

void TestDownloads::failedDownloadShowsWhyAndLeavesNoFile_data() {
    QTest::addColumn<QString>("kind");
    // Being a regular expression, it has its dots and brackets escaped. The test adds "^" and "$",
    // so nothing may stand before or after the reason.
    QTest::addColumn<QString>("reason"); // a pattern of the whole reason
    QTest::newRow("404 with an error page") << "404"
                                            << "HTTP 404 Not Found";
    QTest::newRow("500 with an error page") << "500"
                                            << "HTTP 500 Internal Server Error";
    QTest::newRow("300 with a page, not followed") << "300"
                                                   << "HTTP 300 Status";
    // How much arrived before the end depends on what the system discarded.
    QTest::newRow("reset mid-body")
        << "reset"
        << "the connection was reset after [0-9.]+ (bytes|kB|MB) of 3\\.1 MB";
    // Sizes are in decimal units. The image of 3 << 20 bytes is 3145728 bytes, 3.1 MB; this row
    // announces twice that, 6291456 bytes or 6.3 MB.
    QTest::newRow("body shorter than its Content-Length")
        << "truncated"
        << "the connection was reset after [0-9.]+ (bytes|kB|MB) of 6\\.3 MB";
    // The 0.5 seconds are the 500 ms the test sets as the timeout for this row and the next.
    QTest::newRow("server that never answers") << "no answer"
                                               << "the server sent nothing for 0\\.5 seconds";
    QTest::newRow("server that stalls mid-body") << "stall"
                                                 << "the server sent nothing for 0\\.5 seconds";
    QTest::newRow("redirect to a missing file") << "redirect to 404"
                                                << "HTTP 404 Not Found";
    QTest::newRow("connection refused") << "refused"
                                        << "Connection refused";
    QTest::newRow("cache folder gone") << "no folder"
                                       << "No such file or directory";
    // The size announced is 10^15 bytes, written as 1 PB. The free space is that of the machine
    // running the test, so the pattern leaves it open.
    QTest::newRow("longer than the free space")
        << "huge"
        << "not enough space in the cache folder \\(1 PB needed, .+ free\\)";
}

// The row reads "Failed" with the reason as its tool tip and description, and
// the log view says it once; there is no alert.
void TestDownloads::failedDownloadShowsWhyAndLeavesNoFile() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Sandbox sandbox;
    HttpServer server;
    const QByteArray image = bytes(3 << 20);
    // The full image with a normal status is the starting point, and each kind changes what it
    // needs. "no folder" sends it as it is; "404" and "refused" never get to see it.
    HttpResponse response = body(image);
    if (kind == "500" || kind == "300") {
        response = body("<html>Choose one</html>");
        response.status = kind.toInt();
    } else if (kind == "reset") {
        response.reset_after = 1 << 20;
    } else if (kind == "truncated") {
        response.content_length = 2 * image.size();
    } else if (kind == "no answer") {
        response.delay = 20s;
    } else if (kind == "stall") {
        // The first 64 KiB arrive, then nothing for 20 s, so the silence begins in the middle of
        // the body.
        response.piece_size = 64 * 1024;
        response.piece_pause = 20s;
    } else if (kind == "redirect to 404") {
        response = qf_test::redirect_to(server.url("/gone/u-boot-1.bin"));
    } else if (kind == "huge") {
        // Announced, then held back: the download fails on the announcement.
        response.content_length = std::uint64_t(1e15);
        response.piece_size = 64 * 1024;
        response.piece_pause = 20s;
    }
    // Without a route the server answers 404 with its own error page, which must not end up in the
    // cache as an image.
    if (kind != "404")
        server.route("/img/u-boot-1.bin", response);
    const QString id =
        kind == "refused"
            ? QStringLiteral("http://127.0.0.1:%1/img/u-boot-1.bin").arg(HttpServer::unused_port())
            : urlOf(server, "/img/u-boot-1.bin");
    LogCapture log;
    AppRun run;
    // Only the two silent kinds get the short timeout. For the others 60 s is out of reach, so a
    // slow machine cannot turn their reason into a timeout.
    run.services.setDownloadTimeout(kind == "no answer" || kind == "stall" ? 500ms : 60s);
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));
    // Removed only after the application has started, so the download itself is the first to find
    // the folder missing. It must fail and not put the folder back.
    if (kind == "no folder")
        QVERIFY(QDir(sandbox.cacheFolder()).removeRecursively());

    run.controller->load();
    QVERIFY(!run.controller->session().downloads().downloads().empty());
    // 10 s is less than the server's pauses of 20 s and the long timeout of 60 s. A silent server
    // must therefore be given up by the short timeout, and the huge file by its announced length,
    // for this wait to succeed.
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 10000);
    AppRun::settle();
    QCOMPARE(cacheEntries(sandbox), QStringList());
    QCOMPARE(statusOf(run, id), QStringLiteral("Failed"));
    const QString shown = failureOf(run, id);
    QVERIFY2(QRegularExpression("^" + reason + "$").match(shown).hasMatch(), qPrintable(shown));
    // Compared as a whole, so the reason is there once and nothing else is.
    QCOMPARE(run.logView()->toPlainText(), "Download of " + id + " failed: " + shown + "\n");
    QCOMPARE(run.column("package"), QStringList{id});
    QVERIFY(run.desktop.alerts.isEmpty());
    QVERIFY(run.progress()->isHidden());
    // A failed package can be loaded again, which loadAgainClearsTheFailure does.
    QVERIFY(run.button("loadButton")->isEnabled());
    QVERIFY2(log.lines().last() == "download error " + shown + " for <download " + id + ">",
             qPrintable(log.lines().join('\n')));
}

void TestDownloads::loadAgainClearsTheFailure() {
    Sandbox sandbox;
    HttpServer server;
    const QString id = urlOf(server, "/img/u-boot-1.bin");
    AppRun run;
    // The second package is never loaded. It shows that a failure marks its own row and no other.
    showAll(run, {id, "http://srv/img/u-boot-2.bin"});
    QVERIFY(selectPackage(run, id));
    run.controller->load();
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 10000);
    AppRun::settle();
    QCOMPARE(statusOf(run, id), QStringLiteral("Failed"));
    QCOMPARE(statusOf(run, "http://srv/img/u-boot-2.bin"), QString());

    const QByteArray image = bytes(256 * 1024);
    // The route is added while the server runs. The same address that has just given a 404 now
    // gives the image, so the application needs no restart to succeed.
    server.route("/img/u-boot-1.bin", paced(image, 20ms));
    QVERIFY(run.button("loadButton")->isEnabled());
    run.button("loadButton")->click();
    AppRun::settle();
    QCOMPARE(statusOf(run, id), QStringLiteral("Loading"));
    // The old reason must go when the new attempt starts, not only when it succeeds. As failureOf
    // compares both texts, the accessible description is empty too.
    QCOMPARE(failureOf(run, id), QString());
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
    AppRun::settle();
    QCOMPARE(statusOf(run, id), QStringLiteral("Cached"));
    QCOMPARE(failureOf(run, id), QString());
    QCOMPARE(contentOf(run.controller->cachePath(id)), image);
}

void TestDownloads::redirectIsFollowed() {
    Sandbox sandbox;
    HttpServer server;
    const QByteArray image = bytes(100 * 1024);
    server.route("/img/u-boot-1.bin", qf_test::redirect_to(server.url("/store/image-1")));
    server.route("/store/image-1", body(image));
    const QString id = urlOf(server, "/img/u-boot-1.bin");
    AppRun run;
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));

    run.controller->load();
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
    // The file is named after the address that was asked for, not the one redirected to; otherwise
    // the package would not count as cached.
    QCOMPARE(contentOf(run.controller->cachePath(id)), image);
    QCOMPARE(cacheEntries(sandbox).size(), 1);
}

void TestDownloads::linkOfAQueryRepositoryIsFetchedFromItsFolder() {
    Sandbox sandbox;
    HttpServer server;
    const QByteArray image = bytes(1000);
    server.route("/img/u-boot-1.bin", body(image));
    // The identifier joins the address of a folder listing, its query included, with the name of
    // the file. Fetching has to drop the query: /img/?C=M;O=D/u-boot-1.bin is requested as
    // /img/u-boot-1.bin, the only route the server has.
    const QString id = urlOf(server, "/img/?C=M;O=D/u-boot-1.bin");
    LogCapture log;
    AppRun run;
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));

    run.controller->load();
    QCOMPARE(downloadURLs(run), QStringList{id});
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
    QCOMPARE(contentOf(run.controller->cachePath(id)), image);
    // The cache name keeps the query, because it is made from the identifier and not from the
    // address fetched.
    QVERIFY(run.controller->cachePath(id).endsWith(":img:?C=M;O=D:u-boot-1.bin"));
    // One request means that the address with the query was not tried first.
    QCOMPARE(server.requests().size(), std::size_t(1));
    QVERIFY(log.has("url=" + urlOf(server, "/img/u-boot-1.bin")));
    QVERIFY(log.has("download finished <download " + id + " from " +
                    urlOf(server, "/img/u-boot-1.bin") + ">"));
}

void TestDownloads::progressReloadsAreStrictlyMoreThanAFifthOfASecondApart() {
    Sandbox sandbox;
    AppRun run;
    showAll(run, {"http://srv/img/u-boot-1.bin"});
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // The reloads the table is asked for, each taking 50 ms of the test's clock.
    int reloads = 0;
    // The slot runs inside the signal, so the clock has moved by 50 ms before the model's reload
    // is over. That lets the test tell an interval counted from the end of a reload from one
    // counted from its start.
    QObject::connect(&run.controller->session().model(), &CatalogueModel::reloadWanted,
                     [&reloads, &now] {
                         ++reloads;
                         now += 50ms;
                     });
    run.controller->setClock([&now] { return now; });
    // Downloads without a network: the test calls the callback for received data itself and so
    // decides the exact time of each.
    FakeDownload first("http://srv/img/u-boot-1.bin"), second("http://srv/img/u-boot-2.bin");
    const auto data = [&](platform::URLDownload &download, std::chrono::nanoseconds after) {
        now += after;
        run.controller->session().downloads().downloadDidReceiveDataOfLength(download, 1000);
    };

    data(first, 0ns); // the first callback always reloads; the reload takes 50 ms
    QCOMPARE(reloads, 1);
    data(second, 200ms); // exactly 0.2 s after the end of that reload
    QCOMPARE(reloads, 1);
    // Counted from the first callback, the first reload ended at 50 ms and the one before this
    // line was refused at 250 ms. One nanosecond more makes the gap longer than 0.2 s; this reload
    // ends at 300 ms and 1 ns.
    data(first, 1ns);
    QCOMPARE(reloads, 2);
    data(second, 100ms);
    QCOMPARE(reloads, 2);
    data(first, 100ms); // 0.2 s after the second reload, shared by both downloads
    QCOMPARE(reloads, 2);
    // The callbacks at 400 and 500 ms, 1 ns each on top, were refused, the second at exactly 0.2
    // s. They do not start the interval anew: it counts from the last reload, so 1 ms more is
    // enough.
    data(second, 1ms);
    QCOMPARE(reloads, 3);

    // Only the cells are asked again: the row list stays.
    AppRun::settle();
    QVERIFY(!run.controller->session().model().isStale());
}

void TestDownloads::addCopiesTheFileAndListsItOnce_data() {
    QTest::addColumn<bool>("listedBefore");
    QTest::newRow("new file") << false;
    QTest::newRow("listed, its cache file deleted") << true;
}

void TestDownloads::addCopiesTheFileAndListsItOnce() {
    QFETCH(bool, listedBefore);
    Sandbox sandbox;
    QTemporaryDir source;
    const QString chosen = source.filePath("u-boot-local.bin");
    const QByteArray image = bytes(300 * 1024);
    qf_test::write_file(chosen.toStdString(), image.toStdString());
    const QString id = QStringLiteral("file://u-boot-local.bin");
    AppRun run;
    showAll(run, listedBefore ? QStringList{"http://srv/img/u-boot-1.bin", id}
                              : QStringList{"http://srv/img/u-boot-1.bin"});
    run.desktop.openPanelAnswers = {chosen};

    // Created after showAll, so it counts only rebuilds caused by the import.
    const QSignalSpy rebuilt(&run.controller->session().model(), &CatalogueModel::rowsRebuilt);
    run.action("actionAdd")->trigger();
    // The import is still running when the menu action returns; its results can be checked only
    // after this wait.
    run.waitForImports();
    // Every partition's image kind, those without an extension too.
    QCOMPARE(run.desktop.openPanels,
             QList<QStringList>{QStringList(
                 {"u-boot-*.bin", "*u-boot_env", "uImage-*.bin", "*splash", "*.rootfs.jffs2"})});
    QTRY_VERIFY(!rebuilt.isEmpty()); // refreshed
    AppRun::settle();
    QVERIFY(run.desktop.alerts.isEmpty());
    QCOMPARE(contentOf(sandbox.cacheFolder() + "/u-boot-local.bin"), image);
    QCOMPARE(cacheEntries(sandbox), QStringList{"u-boot-local.bin"});
    // In the row where the package was listed before, the import must find the old entry and not
    // add a second one.
    QCOMPARE(run.controller->session().catalogue().packages().list().count(id), 1);
    QCOMPARE(run.column("package"), QStringList({"http://srv/img/u-boot-1.bin", id}));
    QCOMPARE(statusOf(run, id), QStringLiteral("Cached"));
}

void TestDownloads::addRefusesATakenNameAndReportsAFailedCopy_data() {
    QTest::addColumn<QString>("kind");
    // %1 stands for the full path chosen in the panel, not for the name in the cache.
    QTest::addColumn<QString>("message");
    QTest::newRow("name already cached") << "taken"
                                         << "Already exists in cache: %1";
    QTest::newRow("copy fails") << "unreadable"
                                << "Can't add %1";
}

void TestDownloads::addRefusesATakenNameAndReportsAFailedCopy() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Sandbox sandbox;
    sandbox.putCacheFile("u-boot-taken.bin", 3);
    QTemporaryDir source;
    QString chosen;
    if (kind == "taken") {
        // Another file of the same name, from another folder.
        chosen = source.filePath("u-boot-taken.bin");
        qf_test::write_file(chosen.toStdString(), "other content");
    } else {
        // A folder cannot be read as a file, whoever runs the test.
        chosen = source.filePath("u-boot-folder.bin");
        QVERIFY(QDir().mkdir(chosen));
    }
    AppRun run;
    showAll(run, {"http://srv/img/u-boot-1.bin"});
    // A copy, not a reference, so it still holds the old list when the two are compared at the
    // end.
    const UniqueList before = run.controller->session().catalogue().packages();
    run.desktop.openPanelAnswers = {chosen};
    const QSignalSpy rebuilt(&run.controller->session().model(), &CatalogueModel::rowsRebuilt);

    run.add();
    // The table is refreshed even though nothing was added.
    QTRY_VERIFY(!rebuilt.isEmpty()); // refreshed
    QCOMPARE(run.desktop.alerts.size(), 1);
    const FakeDesktop::Alert &alert = run.desktop.alerts.first();
    QCOMPARE(alert.title, QStringLiteral("Quorvel Flasher"));
    QCOMPARE(alert.message, message.arg(chosen));
    if (kind == "taken") {
        QCOMPARE(alert.detail, QString());
    } else {
        // The test tries to open the folder itself and takes the expected reason from that, so the
        // text fits whatever wording the system uses.
        QFile folder(chosen);
        QVERIFY(!folder.open(QIODevice::ReadOnly));
        QCOMPARE(alert.detail, folder.errorString());
    }
    QCOMPARE(alert.defaultButton, QStringLiteral("Ok"));
    QCOMPARE(alert.alternateButton, QString());
    QCOMPARE(run.controller->session().catalogue().packages().list(), before.list());
    QCOMPARE(cacheEntries(sandbox), QStringList{"u-boot-taken.bin"});
    // The three bytes written by putCacheFile are still there: the refused import has not
    // overwritten the file.
    QCOMPARE(contentOf(sandbox.cacheFolder() + "/u-boot-taken.bin"), QByteArray("xxx"));
}

void TestDownloads::addCancelledInThePanelChangesNothing() {
    Sandbox sandbox;
    AppRun run;
    showAll(run, {"http://srv/img/u-boot-1.bin"});
    // The model must be up to date beforehand, or the same check after the panel could not show
    // that no refresh was asked for.
    QVERIFY(!run.controller->session().model().isStale());

    // No answer was set for the open panel, which counts as pressing Cancel.
    run.add();
    QCOMPARE(run.desktop.openPanels.size(), 1);
    QVERIFY(!run.controller->session().model().isStale()); // no refresh
    QVERIFY(run.desktop.alerts.isEmpty());
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             QStringList{"http://srv/img/u-boot-1.bin"});
    QCOMPARE(cacheEntries(sandbox), QStringList());
}

void TestDownloads::fullDiskFailsDownloadAndImportWithoutAFile_data() {
    QTest::addColumn<bool>("lengthKnown");
    QTest::newRow("length known") << true;
    QTest::newRow("length unknown") << false;
}

// The file-size limit stops writes as a full disk does, with the system's own
// reason; a known length within the disk's free space is no warning of it.
void TestDownloads::fullDiskFailsDownloadAndImportWithoutAFile() {
    QFETCH(bool, lengthKnown);
    Sandbox sandbox;
    HttpServer server;
    HttpResponse response = body(bytes(2 << 20));
    // With the length known, the check of the free space passes and a write fails later. Without
    // it there is nothing to check, and only the write can fail. Both must end with the same
    // reason.
    response.no_length = !lengthKnown;
    server.route("/img/u-boot-1.bin", response);
    const QString id = urlOf(server, "/img/u-boot-1.bin");
    QTemporaryDir source;
    const QString chosen = source.filePath("u-boot-local.bin");
    // Written before the limit below applies: at 2 MiB the file is four times the size that this
    // process may write from then on.
    qf_test::write_file(chosen.toStdString(), bytes(2 << 20).toStdString());
    LogCapture log;
    AppRun run;
    showAll(run, {id});
    QVERIFY(selectPackage(run, id));
    run.desktop.openPanelAnswers = {chosen};

    const FileSizeLimit limit(512 * 1024);
    run.controller->load();
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
    AppRun::settle();
    // A write past the file-size limit fails with EFBIG, where a disk that is really full gives
    // ENOSPC. smallFileSystemFailsAtOnceOrWithTheSystemsReason covers the latter.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    QCOMPARE(statusOf(run, id), QStringLiteral("Failed"));
    QCOMPARE(failureOf(run, id), tooLarge);
    QVERIFY(log.has("download error " + tooLarge + " for <download " + id + ">"));
    QCOMPARE(cacheEntries(sandbox), QStringList());

    run.add();
    QCOMPARE(run.desktop.alerts.size(), 1);
    QCOMPARE(run.desktop.alerts.first().message, "Can't add " + chosen);
    QCOMPARE(run.desktop.alerts.first().detail, tooLarge);
    QCOMPARE(cacheEntries(sandbox), QStringList());
    QVERIFY(!run.controller->session().catalogue().packages().contains("file://u-boot-local.bin"));
}

void TestDownloads::smallFileSystemFailsAtOnceOrWithTheSystemsReason_data() {
    QTest::addColumn<bool>("lengthKnown");
    QTest::addColumn<QString>("reason");
    QTest::newRow("length known")
        << true << "not enough space in the cache folder (5.2 MB needed, 2.1 MB free)";
    // Without a length the download starts, and fails when the 2 MiB are used up. In the row above
    // it fails on the announced length: 5 << 20 is 5242880 bytes, 5.2 MB, against 2097152 bytes,
    // 2.1 MB.
    QTest::newRow("length unknown") << false << QString::fromLocal8Bit(std::strerror(ENOSPC));
}

// A small tmpfs as the cache folder, mounted where only a child run sees it.
void TestDownloads::smallFileSystemFailsAtOnceOrWithTheSystemsReason() {
    QFETCH(bool, lengthKnown);
    QFETCH(QString, reason);
    Sandbox sandbox;
    HttpServer server;
    HttpResponse response = body(bytes(5 << 20));
    response.no_length = !lengthKnown;
    server.route("/img/u-boot-1.bin", response);
    const std::string id = server.url("/img/u-boot-1.bin");

    // Root in a user namespace of its own may mount file systems there without real privileges.
    // The network is not separated, so the child still reaches this process's server on 127.0.0.1.
    // The program started is this test again, and the variable makes main() take the other path.
    const qf_test::ProcessResult child =
        qf_test::run_process({"unshare", "--user", "--map-root-user", "--mount",
                              QCoreApplication::applicationFilePath().toStdString()},
                             {std::string(smallDiskVariable) + "=" + id}, 60s);
    // Systems may forbid such namespaces or mounts. Status 3 is the child's report that mounting
    // failed; the next check covers unshare not running at all. Neither says anything about the
    // application, so the test is skipped.
    if (child.exited && child.exit_status == 3)
        QSKIP(child.out.c_str());
    if (!child.exited && child.err.find("unshare") != std::string::npos)
        QSKIP(child.err.c_str());
    QVERIFY2(qf_test::exited_with(child, 0), qf_test::describe(child).c_str());
    const QString logLine = "Download of " + QString::fromStdString(id) + " failed: " + reason;
    // The whole output is compared. The empty line at its end is the list of the cache folder's
    // entries, so nothing was left on the small file system.
    QCOMPARE(QString::fromStdString(child.out), "Failed\n" + reason + "\n" + logLine + "\n\n");
}

void TestDownloads::unsafeIdentifiersAreNeverCachedDownloadedOrDeleted_data() {
    QTest::addColumn<QString>("identifier");
    QTest::newRow("parent folder") << "file://..";
    QTest::newRow("the folder") << "file://.";
    QTest::newRow("empty name") << "file://";
    QTest::newRow("parent after a double prefix") << "file://file://..";
    QTest::newRow("empty identifier") << "";
}

void TestDownloads::unsafeIdentifiersAreNeverCachedDownloadedOrDeleted() {
    QFETCH(QString, identifier);
    Sandbox sandbox;
    // A file that must survive: if the identifier were taken for the cache folder itself, deleting
    // it would take this file along.
    sandbox.putCacheFile("u-boot-kept.bin", 4);
    AppRun run;
    run.typeRepository("All known");
    QVERIFY(!run.controller->cached(identifier));

    // No file-name rule lists such a name: the table shows every partition's.
    run.controller->session().catalogue().setPackages({identifier});
    run.controller->session().model().setFilterSource([] {
        return CatalogueModel::Filter{std::nullopt, QString(), QStringLiteral("All known")};
    });
    AppRun::settle();
    // Selected, so that load() and remove() below act on this very row and do not return merely
    // for want of a selection.
    run.selectRow(0);
    QCOMPARE(run.table()->model()->rowCount(), 1);
    QCOMPARE(statusOf(run, identifier), QString());
    QCOMPARE(sizeOf(run, identifier), QStringLiteral("?"));
    QVERIFY(!run.button("removeButton")->isEnabled());

    run.controller->load();
    QVERIFY(run.controller->session().downloads().downloads().empty());
    run.controller->remove();
    QVERIFY(run.desktop.alerts.isEmpty());
    QVERIFY(QFileInfo(sandbox.cacheFolder()).isDir());
    QCOMPARE(cacheEntries(sandbox), QStringList{"u-boot-kept.bin"});
    // The name ".." would mean the folder above the cache folder, so that one is checked as well.
    QVERIFY(QFileInfo(sandbox.cacheHome()).isDir());
}

void TestDownloads::unsafeNamesAreNeverImported_data() {
    QTest::addColumn<QString>("last");
    QTest::newRow("parent folder") << "..";
    QTest::newRow("the folder") << ".";
    QTest::newRow("no name") << "";
}

void TestDownloads::unsafeNamesAreNeverImported() {
    QFETCH(QString, last);
    Sandbox sandbox;
    QTemporaryDir source;
    // Put together by hand, so that the last part stays as it is: the path ends in "/..", "/." or
    // just "/". All three lead to a folder that exists, so the import cannot be refused merely
    // because nothing is there.
    const QString chosen = source.filePath("sub") + "/" + last;
    QVERIFY(QDir().mkdir(source.filePath("sub")));
    AppRun run;
    run.desktop.openPanelAnswers = {chosen};

    run.add();
    QCOMPARE(run.desktop.alerts.size(), 1);
    QCOMPARE(run.desktop.alerts.first().message, "Can't add " + chosen);
    QVERIFY(run.controller->session().catalogue().packages().isEmpty());
    QCOMPARE(cacheEntries(sandbox), QStringList());
}

// A server that names neither an ETag nor a date gives nothing to resume
// against (test_resume.cpp has the servers that do).
void TestDownloads::killedMidDownloadLeavesNothingForTheNextStart() {
    Sandbox sandbox;
    HttpServer server;
    server.route("/img/u-boot-1.bin", paced(bytes(8 << 20), 50ms));
    const QString id = urlOf(server, "/img/u-boot-1.bin");

    // The kill needs a process of its own, and this program plays that part when the variable is
    // set. Both processes use the same cache folder, so what the child leaves behind can be seen
    // here.
    qf_test::RunningProcess child({QCoreApplication::applicationFilePath().toStdString()},
                                  {std::string(childVariable) + "=" + id.toStdString()});
    std::string line;
    QVERIFY(child.read_line(line, 60s));
    // The name after "started " must begin with a dot: the data was going into the hidden file,
    // not under the cache name.
    QVERIFY2(line.rfind("started .", 0) == 0, line.c_str());
    child.send_signal(SIGKILL);
    const qf_test::ProcessResult result = child.wait(30s);
    // Proves that the child died from the signal and had not ended by itself before.
    QCOMPARE(result.signal, SIGKILL);
    // Killed, the child could clean nothing up.
    const QString partFile = QString::fromStdString(line.substr(std::strlen("started ")));
    QCOMPARE(cacheEntries(sandbox), QStringList{partFile});

    // Starting the application is what clears the leftover away. It must not appear as a package
    // either, neither by its own name nor by the identifier being loaded.
    AppRun run;
    QVERIFY(!run.controller->session().catalogue().packages().contains(id));
    QVERIFY(run.controller->session().catalogue().packages().isEmpty());
    QCOMPARE(cacheEntries(sandbox), QStringList());
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The variables are looked at before any test runs. A child that went on to the tests would
    // start children of its own without end. The application object comes first because the
    // children open the window too.
    if (qEnvironmentVariableIsSet(childVariable))
        return downloadUntilKilled(qEnvironmentVariable(childVariable));
    if (qEnvironmentVariableIsSet(smallDiskVariable))
        return downloadToSmallDisk(qEnvironmentVariable(smallDiskVariable));
    TestDownloads test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_downloads.moc"
