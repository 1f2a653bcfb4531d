// Refresh and Open in Browser through the real window and controller, with
// index pages served by an HTTP server on 127.0.0.1: what a scan adds, what a
// failed fetch says, what the window does while the page is on its way, and
// what Stop leaves.
#include "Harness.h"
#include "ScanCorpus.h"
#include "TlsServer.h"
#include "http_server.h"
#include "process.h"
#include "rules/package.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>
#include <zlib.h>

namespace {

// The worked listing: five anchors, two of them images.
const std::string workedPage =
    "<html><body><pre>\n"
    "<a href=\"?C=N;O=D\">Name</a>\n"
    "<a href=\"/img/\">Parent Directory</a>\n"
    "<a href=\"u-boot-1.bin\">u-boot-1.bin</a> 17-Aug-2007 12:34  120K\n"
    "<a href=\"notes.txt\">notes.txt</a> 18-Aug-2007 09:00  1K\n"
    "<a href=\"fs-1.rootfs.jffs2\">fs-1.rootfs.jffs2</a>  19-Aug-2007 10:11  20M\n"
    "</pre></body></html>\n";

// Each name serves as both the link target and the link text, and is written into the page
// unescaped, so a caller can plant raw bytes such as \xe9 in it. Each row carries the date
// 17-Aug-2007 12:34, which the tests then look for.
std::string listing(const std::vector<std::string> &names) {
    std::string page = "<pre>\n";
    for (const std::string &name : names)
        page += "<a href=\"" + name + "\">" + name + "</a> 17-Aug-2007 12:34  1K\n";
    return page + "</pre>\n";
}

// `data` compressed with zlib: windowBits 31 gives gzip, 15 the zlib format
// that HTTP calls deflate.
std::string compressed(const std::string &data, int windowBits) {
    // The zeroed stream leaves zalloc, zfree and opaque null, which makes zlib use its own
    // allocator. deflateInit2 reads these fields, so they must be set before it.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    // The bound is asked for after deflateInit2 because it depends on the stream's wrapper and
    // settings. It is the worst case for this input, so the single deflate call below has room to
    // finish.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    // next_in may be declared as a pointer to non-const, hence the cast; deflate only reads from
    // it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    // avail_in has 32 bits. The largest input here, 64 MiB and one byte, fits.
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // With Z_FINISH one call does the whole job and answers Z_STREAM_END. Another status means
    // that the output is incomplete, and the function then returns an empty string.
    const int status = deflate(&stream, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes written; otherwise zero bytes would follow the
    // compressed data in the response.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

// A page that a web server wrote, from tests/app/scan_corpus.
std::string serverPage(const char *file) {
    // The macro is a string literal, joined with the slash at compile time. A file that can't be
    // opened gives an empty page, so it shows up in a test as missing rows.
    QFile page(QStringLiteral(QF_SCAN_CORPUS "/") + QLatin1String(file));
    return page.open(QIODevice::ReadOnly) ? page.readAll().toStdString() : std::string();
}

// The status defaults to 200 and no header is set here, so a page made this way declares no
// charset of its own.
qf_test::HttpResponse page(std::string body, int status = 200) {
    qf_test::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// A page captured from a real server (scan_corpus/CAPTURED.md), served with
// the status and the Content-Type it came with.
qf_test::HttpResponse capturedPage(const char *file) {
    // The status comes from the file beside the page: caddy-browse.html leads to
    // caddy-browse.headers. Splitting at blanks and taking the second field turns a first line
    // such as "HTTP/1.1 404 Not Found" into 404.
    const QByteArray status =
        scan_corpus::bytes(
            QString::fromLatin1(file).replace(QStringLiteral(".html"), QStringLiteral(".headers")))
            .split(' ')
            .value(1);
    qf_test::HttpResponse response = page(serverPage(file), status.toInt());
    response.headers = {
        {"Content-Type", scan_corpus::contentType(QString::fromLatin1(file)).toStdString()}};
    return response;
}

// For pages whose Content-Type matters to the result: a type other than HTML, or a charset that
// the body must be decoded with.
qf_test::HttpResponse typedPage(std::string body, const char *contentType) {
    qf_test::HttpResponse response = page(std::move(body));
    response.headers = {{"Content-Type", contentType}};
    return response;
}

// The label that lies over the empty table.
const QLabel *emptyHint(const AppRun &run) {
    // Looked up by object name among all descendants of the window; null if there is no such
    // label.
    return run.window->findChild<QLabel *>(QStringLiteral("emptyHint"));
}

// The encoding's name and windowBits must agree, "gzip" with 31 and "deflate" with 15. Nothing
// here checks it, and a mismatched pair would announce one format and send the other.
qf_test::HttpResponse encodedPage(const std::string &body, const char *encoding, int windowBits) {
    qf_test::HttpResponse response = page(compressed(body, windowBits));
    response.headers = {{"Content-Encoding", encoding}};
    return response;
}

// Serves the worked listing at /img after `delay`; answers the repository
// text. A delay longer than the test is a server that never answers.
QString delayedRepository(qf_test::HttpServer &server, std::chrono::milliseconds delay) {
    // The returned text has no slash at its end, so the tests build an image's identifier as
    // repository + "/u-boot-1.bin".
    qf_test::HttpResponse response = page(workedPage);
    response.delay = delay;
    server.route("/img", response);
    return QString::fromStdString(server.url("/img"));
}

// The client ends of the TCP connections to `port` on this host that are
// still open, from the kernel's table.
int openConnectionsTo(quint16 port) {
    // This table exists on Linux only and covers IPv4, which is enough for a server on 127.0.0.1.
    // If it can't be read the answer is -1, which equals neither 0 nor 1, so a caller's comparison
    // fails instead of passing by accident.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    int open = 0;
    table.readLine(); // the heading
    while (!table.atEnd()) {
        // "sl local_address rem_address st ...", addresses as HEXIP:HEXPORT.
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // simplified() drops the leading blanks, so the state is field 3; 01 means established.
        // The size is checked first because at() must not be given an index out of range.
        const bool established = fields.size() > 3 && fields.at(3) == "01";
        // Ports are in hexadecimal: 8080 appears as 1F90. Matching the remote address picks the
        // client's end only. The server's end of the same connection has the port in its local
        // address, so one connection counts once, not twice.
        if (established && fields.at(2).split(':').value(1).toUInt(nullptr, 16) == port)
            ++open;
    }
    return open;
}

// Whether a thread of this process is a network manager's, by the name Qt
// gives it (the kernel keeps 15 characters).
bool networkThreadRuns() {
    // The kernel keeps one directory here for each thread of the process, with the thread's name
    // in its comm file.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread may end between the listing and this open; it is then skipped. The prefix has
        // 14 characters, so it still matches after the kernel has cut the name to 15.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccess"))
            return true;
    }
    return false;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    // The filter needs no removal: Qt drops it when the counter is destroyed, so the counter may
    // go before the widget does.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    // Runs before the widget handles the event, so it counts the paint events that the event loop
    // delivers, not the calls to update().
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on to the widget. True would swallow it, and the widget would no
        // longer paint.
        return false;
    }
};

// Set in the environment of a child run of this program that closes its
// window while it fetches the page at the URL the variable holds.
const char closeChildVariable[] = "QF_TEST_CLOSE_DURING_FETCH";

// The whole life of the child process that closingTheWindowDuringAFetchQuitsAtOnce() starts;
// main() calls it instead of running the tests. It starts a fetch, closes the window 300 ms later
// and returns the event loop's exit code, which the parent expects to be 0.
int closeDuringFetch(const QString &repository) {
    AppRun run;
    run.window->show();
    run.typeRepository(repository);
    run.button("refreshButton")->click();
    // The window is the timer's context object, so the callback is dropped if the window goes
    // first. Capturing run by reference is fine, as run lives until exec() has returned.
    QTimer::singleShot(300, run.window.get(), [&run] {
        // Tells the parent in which state the window was closed. Without this line, a fetch that
        // had ended early would make the test pass without testing anything. The flush sends the
        // line before the close, whatever happens afterwards.
        std::printf("%s\n", run.controller->refreshing() ? "closing while fetching" : "idle");
        std::fflush(stdout);
        run.window->close();
    });
    // Closing the last window ends the event loop, which is what lets this return.
    return QApplication::exec();
}

// Runs one fetch of `services` to its end.
std::optional<platform::FetchResult> fetchNow(platform::Services &services, const QUrl &url) {
    // The delegate copies the result into a local that the wait below polls. A fetch that failed
    // also sets it, with no text inside; that differs from the empty optional returned when
    // nothing arrives within 30 seconds.
    struct Answer : platform::URLFetchDelegate {
        void fetchDidFinish(platform::URLFetch &, const platform::FetchResult &page) override {
            result = page;
        }
        std::optional<platform::FetchResult> result;
    } answer;
    // Declared after answer and therefore destroyed before it, so on the time-out path the fetch
    // never outlives its delegate.
    const std::unique_ptr<platform::URLFetch> fetch = services.startFetch(url, answer);
    if (!QTest::qWaitFor([&] { return answer.result.has_value(); }, 30000))
        return std::nullopt;
    return answer.result;
}

} // namespace

// Lets the type be a column of a test's data table, which stores its values as QVariant. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(platform::FetchLimits)

class TestScan : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this once before the other slots, and a slot ending in _data before the slot
    // of the same name, to fill its table of rows.
    void initTestCase();
    // Runs before each test, and again for each row of a data-driven one, so no test starts with
    // the flash history of the one before.
    void init() { Sandbox::clearFlashHistory(); }
    void slowPageKeepsTheWindowAliveThenIsScanned();
    void stopEndsAFetchThatNeverAnswersAndLeavesEverythingAsBefore_data();
    void stopEndsAFetchThatNeverAnswersAndLeavesEverythingAsBefore();
    void closingTheWindowDuringAFetchQuitsAtOnce();
    void webServersListingsShowTheirDatesAndDecodedNames_data();
    void webServersListingsShowTheirDatesAndDecodedNames();
    void nameWithAnAmpersandLoadsAndCaches();
    void pageWithoutImagesKeepsTheTableLogsAndSaysSo_data();
    void pageWithoutImagesKeepsTheTableLogsAndSaysSo();
    void aLinkTwiceOrAnImageAlreadyKnownKeepsItsFirstRecord();
    void repositoryAThenBLeavesBAndTheCachedImages();
    void listingQueryIsFetchedAndItsImagesListedUnderTheText();
    void pagesThatArriveAreScannedWhateverTheirStatusOrEncoding_data();
    void pagesThatArriveAreScannedWhateverTheirStatusOrEncoding();
    void failedFetchResetsTheCatalogueAndSaysWhatFailed_data();
    void failedFetchResetsTheCatalogueAndSaysWhatFailed();
    void fetchWithoutAnErrorDescriptionStillSaysWhatFailed();
    void secureRepositoryIsFetchedOnlyWithATrustedCertificate();
    void openInBrowserOpensTheTextOrSaysWhyNot_data();
    void openInBrowserOpensTheTextOrSaysWhyNot();

  private:
    // Needs server_, so it works from initTestCase() on. The _data slots may use it too, since Qt
    // Test runs them after that.
    QString at(const std::string &target) const {
        return QString::fromStdString(server_->url(target));
    }
    // Types the text, clicks Refresh and waits for the end of the scan, then lets the window
    // settle, so callers can read the table straight away. A check that fails in here marks the
    // test as failed but returns from this helper only; the caller's next lines still run.
    static void refresh(const AppRun &run, const QString &repository) {
        run.typeRepository(repository);
        QVERIFY(run.button("refreshButton")->isEnabled());
        run.button("refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run.controller->refreshing(), 30000);
        AppRun::settle();
    }

    // One server for the whole run, so its list of requests is shared as well. Tests that count
    // requests start a server of their own.
    std::unique_ptr<qf_test::HttpServer> server_;
};

// Sets up each route of the shared server before a test needs it. The redirect routes call url(),
// so the server has to exist first.
void TestScan::initTestCase() {
    server_ = std::make_unique<qf_test::HttpServer>();
    qf_test::HttpServer &s = *server_;

    s.route("/img", page(workedPage));
    s.route("/a", page(listing({"a-1.bin", "a-2.bin"})));
    s.route("/b", page(listing({"b-1.bin"})));
    // The route includes the query, so this page is the answer to the sorted listing and not to
    // the plain folder. The image on the next route lies in the folder itself, without a query.
    s.route("/img/?C=M;O=D", page(listing({"u-boot-1.bin"})));
    s.route("/img/u-boot-1.bin", page("the image"));
    // The same folder listed by two web servers: names padded with blanks,
    // and a table with the date in the next cell.
    s.route("/nginx/img/", page(serverPage("nginx-autoindex.html")));
    s.route("/apache/img/", page(serverPage("apache-table.html")));
    // Captured with their headers: Caddy writes "./NAME" links, icons inside
    // them and time elements; Apache escapes "&" and can answer in Latin-1.
    s.route("/caddy/img/", capturedPage("caddy-browse.html"));
    s.route("/amp/img/", capturedPage("apache-ampersand.html"));
    s.route("/amp/img/u-boot-a&b.bin", page("the image with & in its name"));
    s.route("/latin1/img", capturedPage("apache-latin1.html"));
    // The captured status is what counts here: the failure table expects this mistyped folder to
    // be reported as HTTP 404.
    s.route("/imgs/", capturedPage("apache-404.html"));
    s.route("/caddy/img/old/", capturedPage("caddy-empty-folder.html"));
    // nginx's "autoindex_format json" for the same folder: no HTML link.
    s.route("/json/img/",
            typedPage("[\n{ \"name\":\"u-boot-2026.10.bin\", \"type\":\"file\", "
                      "\"mtime\":\"Sat, 03 Oct 2026 08:15:42 GMT\", \"size\":1024 }\n]\n",
                      "application/json"));
    // Both names look like images, but one link leads to another host and the other goes up
    // through "..", so neither belongs to the folder being listed.
    s.route("/elsewhere/img", page(listing({"http://cdn/img/u-boot-1.bin", "../u-boot-2.bin"})));
    // The byte \xe9 is é in ISO-8859-1 and invalid here as UTF-8. No header names a charset, so
    // the page can be read only by going by its meta element.
    s.route("/latin1-meta",
            page("<meta charset=\"iso-8859-1\">" + listing({"caf%E9.bin"}) + "<p>caf\xe9</p>"));
    // In Shift_JIS \x82 opens a two-byte character and \xff can't complete it, so the page
    // contradicts the charset it declares. It belongs to the failure table.
    s.route("/shift-jis",
            typedPage(listing({"u-boot-1.bin"}) + "\x82\xff", "text/html; charset=Shift_JIS"));

    // Pages that arrive.
    s.route("/gzip", encodedPage(workedPage, "gzip", 31));
    s.route("/deflate", encodedPage(workedPage, "deflate", 15));
    // The images are still expected under /moved, the text that was typed, and not under the
    // address the redirect leads to.
    s.route("/moved", qf_test::redirect_to(s.url("/img")));
    // The name holds characters of two, three and four bytes in UTF-8: é, € and the parcel.
    qf_test::HttpResponse trickle =
        page(listing({"caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x93\xa6.bin"}));
    // Sent one byte at a time, these characters arrive split, so decoding each piece by itself
    // would break them.
    trickle.piece_size = 1;
    s.route("/trickle", trickle);
    // Inflates past 10 MiB at far more than 40:1.
    std::string large = listing({"uImage-first.bin"});
    // 20 MiB of blanks between two links. The test expects both names, so a page cut off on the
    // way would lose the last one.
    large += std::string(20 << 20, ' ');
    large += listing({"uImage-last.bin"});
    s.route("/large.gz", encodedPage(large, "gzip", 31));
    std::string atLimit = listing({"u-boot-limit.bin"});
    // The listing has 83 bytes; 917 blanks fill it up to 1000, exactly the limit that its row
    // sets. A page of that size must still be accepted.
    atLimit.resize(1000, ' ');
    s.route("/at-limit", page(atLimit));

    // Pages that fail.
    s.route("/missing", page(listing({"u-boot-404.bin"}), 404));
    // As with the 404 page above, the body lists an image. It must not reach the catalogue, which
    // shows that the status is enough to refuse the page.
    s.route("/broken", page(listing({"u-boot-500.bin"}), 500));
    qf_test::HttpResponse slow = page(workedPage);
    // Far longer than the 500 ms its row allows, so the time-out comes first.
    slow.delay = std::chrono::seconds(30);
    s.route("/slow", slow);
    // The same byte as in /latin1-meta, but with no charset declared anywhere. The page is then
    // taken as UTF-8, where \xe9 followed by a dot is invalid.
    s.route("/latin1", page(listing({"caf\xe9.bin"})));
    // These are the first two of the three bytes of €. Nothing before the end of the page is
    // wrong, so only a check made once the last byte is in can notice it.
    s.route("/cut-utf8", page(listing({"u-boot-1.bin"}) + "\xe2\x82"));
    qf_test::HttpResponse truncated = page(workedPage);
    // Announces 100 bytes more than the body has, so the client is still waiting for data when the
    // connection ends.
    truncated.content_length = workedPage.size() + 100;
    s.route("/truncated", truncated);
    qf_test::HttpResponse reset = page(workedPage);
    reset.reset_after = 10;
    s.route("/reset", reset);
    // One byte more than 64 MiB once inflated, though the blanks compress to a small fraction of
    // that. The limit must therefore apply to the inflated size, not to the bytes received.
    s.route("/huge.gz", encodedPage(std::string((64 << 20) + 1, ' '), "gzip", 31));
    qf_test::HttpResponse declared = page(workedPage);
    // Announces 68157440 bytes, which is 65 MiB, for a body of a few hundred. The announcement
    // alone has to be enough for the refusal.
    declared.headers = {{"Content-Length", std::to_string((65 << 20))}};
    s.route("/declared-huge", declared);
    // 1001 bytes, the counterpart of /at-limit: together the two pages pin the limit down to the
    // byte.
    std::string overLimit = atLimit + " ";
    s.route("/over-limit", page(overLimit));
    // Redirects to itself, so the fetch ends only when the client gives up counting.
    s.route("/loop", qf_test::redirect_to(s.url("/loop")));
}

// The three-second delay splits the test in two: first the window while the page is on its way,
// then the catalogue, log and table after it has arrived.
void TestScan::slowPageKeepsTheWindowAliveThenIsScanned() {
    Sandbox sandbox;
    sandbox.putCacheFile(":127.0.0.1:img:u-boot-0.bin");
    qf_test::HttpServer server;
    const QString repository = delayedRepository(server, std::chrono::seconds(3));
    AppRun run;
    run.window->show();
    run.chooseRegion(1);
    run.typeRepository(repository);
    const QString cached = "http://127.0.0.1/img/u-boot-0.bin";
    const QString old = repository + "/u-boot-old.bin";
    // Only the first of the two has a file in the cache. The second must stay while the fetch runs
    // and go when the catalogue is rebuilt.
    run.setPackages({cached, old});
    const QStringList rowsBefore = run.column("package");
    run.selectRow(0);
    LogCapture log;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // The timer fires only while the event loop runs, so five ticks, about 100 ms, show that the
    // fetch doesn't block it.
    timer.start(20);
    PaintCounter painted(run.progress());

    run.button("refreshButton")->click();
    // Checked with no event processed since the click: the fetch starts within the click itself.
    QVERIFY(run.controller->refreshing());
    QCOMPARE(run.controller->outlets().refreshButton->title(), QStringLiteral("Stop"));
    QCOMPARE(run.button("refreshButton")->accessibleName(), QStringLiteral("Stop"));
    // The same button now stops the fetch, so it must not be disabled along with the repository
    // field.
    QVERIFY(run.button("refreshButton")->isEnabled());
    QVERIFY(!run.repositoryView()->isEnabled());
    // The rest of the window stays as it was.
    QVERIFY(run.region()->isEnabled());
    QVERIFY(run.button("loadButton")->isEnabled());
    QVERIFY(!run.progress()->isHidden());
    // The event loop runs on: the timer fires and the window paints.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 2000);
    run.progress()->update();
    QTRY_VERIFY_WITH_TIMEOUT(painted.paints > 0, 2000);
    // The waits above take time of their own. This makes sure that the fetch is still running,
    // without which the next checks would say nothing about the state during it.
    QVERIFY(run.controller->refreshing());
    QCOMPARE(run.controller->session().catalogue().packages().list(), (QStringList{cached, old}));
    QCOMPARE(run.column("package"), rowsBefore);
    QVERIFY(log.lines().isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!run.controller->refreshing(), 30000);
    const QString u = repository + "/u-boot-1.bin";
    const QString fs = repository + "/fs-1.rootfs.jffs2";
    // The catalogue was rebuilt from the cache before the scan added to it.
    QCOMPARE(run.controller->session().catalogue().packages().list(), (QStringList{cached, u, fs}));
    QCOMPARE(run.controller->session().catalogue().infoOf(u).value("date"),
             QStringLiteral("17-Aug-2007 12:34"));
    QCOMPARE(run.controller->session().catalogue().infoOf(fs).value("date"),
             QStringLiteral("19-Aug-2007 10:11"));
    QCOMPARE(log.lines(), (QStringList{"add date=17-Aug-2007 12:34 name=" + u,
                                       "add date=19-Aug-2007 10:11 name=" + fs}));
    QCOMPARE(run.controller->outlets().refreshButton->title(), QStringLiteral("Refresh"));
    QVERIFY(run.repositoryView()->isEnabled());
    QVERIFY(run.progress()->isHidden());
    // The button and the progress bar are right as soon as the fetch ends; the table is read only
    // after the window has settled.
    AppRun::settle();
    // The cached u-boot-0.bin is in the catalogue but not in this table, since its address lacks
    // the port of the repository typed.
    QCOMPARE(run.column("package"), QStringList{"u-boot-1.bin"});
    QCOMPARE(run.column("date"), QStringList{"17-Aug-2007 12:34"});
    run.chooseRegion(5);
    QCOMPARE(run.column("date"), QStringList{"19-Aug-2007 10:11"});
    QVERIFY(run.desktop.alerts.isEmpty());
    // One request in all: the page is not asked for a second time, nor probed with another method
    // first.
    QCOMPARE(server.requests().size(), size_t(1));
    QCOMPARE(server.requests()[0].method, std::string("GET"));
}

void TestScan::stopEndsAFetchThatNeverAnswersAndLeavesEverythingAsBefore_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Stop") << false;
    QTest::newRow("Escape") << true;
}

void TestScan::stopEndsAFetchThatNeverAnswersAndLeavesEverythingAsBefore() {
    QFETCH(bool, escape);
    Sandbox sandbox;
    qf_test::HttpServer server;
    const QString repository = delayedRepository(server, std::chrono::minutes(10));
    AppRun run;
    run.window->show();
    // The Escape row sends its key to the window, which should be active by then.
    QVERIFY(QTest::qWaitForWindowActive(run.window.get()));
    run.chooseRegion(1);
    run.typeRepository(repository);
    // Neither image is in the cache, so rebuilding the catalogue would lose both. Finding them
    // again at the end shows that a stopped fetch never reached that step.
    run.setPackages({repository + "/u-boot-1.bin", "http://srv/old/u-boot-2.bin"});
    const QStringList rowsBefore = run.column("package");
    const QStringList packagesBefore = run.controller->session().catalogue().packages().list();

    run.button("refreshButton")->click();
    // Waits until the connection stands, so that Stop meets a fetch that is truly under way and
    // not one still about to connect.
    QTRY_COMPARE_WITH_TIMEOUT(openConnectionsTo(server.port()), 1, 10000);
    QCOMPARE(server.requests().size(), size_t(1));
    // Shows that the thread can be seen while the fetch runs; only then does its absence later on
    // prove anything.
    QVERIFY(networkThreadRuns());

    if (escape)
        QTest::keyClick(run.window.get(), Qt::Key_Escape);
    else
        run.button("refreshButton")->click();
    // Stopped within the key press or the click, before the event loop ran.
    QVERIFY(!run.controller->refreshing());
    QCOMPARE(run.controller->outlets().refreshButton->title(), QStringLiteral("Refresh"));
    QVERIFY(run.repositoryView()->isEnabled());
    QVERIFY(run.progress()->isHidden());
    // No thread, request or connection is left of it. The manager's thread
    // has finished; the system takes a moment to see it gone.
    QTRY_VERIFY_WITH_TIMEOUT(!networkThreadRuns(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(openConnectionsTo(server.port()), 0, 10000);

    // Gives a late answer or alert time to turn up before the checks that nothing has changed.
    QTest::qWait(200);
    QVERIFY(run.desktop.alerts.isEmpty());
    QCOMPARE(run.controller->session().catalogue().packages().list(), packagesBefore);
    QCOMPARE(run.column("package"), rowsBefore);
    QCOMPARE(server.requests().size(), size_t(1));
}

// Closing the window ends the application, so this needs a process of its own. The test runs its
// own program again, with the repository in the environment variable that main() looks for.
void TestScan::closingTheWindowDuringAFetchQuitsAtOnce() {
    Sandbox sandbox;
    qf_test::HttpServer server;
    const QString repository = delayedRepository(server, std::chrono::minutes(10));
    const auto started = std::chrono::steady_clock::now();
    const qf_test::ProcessResult child =
        qf_test::run_process({QCoreApplication::applicationFilePath().toStdString()},
                             {std::string(closeChildVariable) + "=" + repository.toStdString()},
                             std::chrono::seconds(50));
    // Far less than the fetch's minute-long time-out.
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(30));
    QVERIFY2(qf_test::exited_with(child, 0), qf_test::describe(child).c_str());
    // "idle" here would mean that the fetch had ended before the window closed, and the measured
    // time would then prove nothing.
    QCOMPARE(child.out, std::string("closing while fetching\n"));
    QCOMPARE(server.requests().size(), size_t(1));
}

// The second date column holds the rows of two regions joined, in the order in which the test
// visits them.
void TestScan::webServersListingsShowTheirDatesAndDecodedNames_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("kernelDates");
    QTest::addColumn<QStringList>("environmentAndSplashDates");

    QTest::newRow("padded listing")
        << "/nginx/img/"
        << QStringList{"01-Dec-2026 00:00", "20-Nov-2026 17:45", "24-Dec-2026 23:59"}
        << QStringList{"03-Oct-2026 08:16", "02-Jan-2025 03:04", "28-Feb-2025 12:00"};
    const QStringList tableKernels = {"2026-12-01 00:00", "2026-11-20 17:45", "2026-12-24 23:59"};
    const QStringList tableOthers = {"2026-10-03 08:16", "2025-01-02 03:04", "2025-02-28 12:00"};
    QTest::newRow("table listing") << "/apache/img/" << tableKernels << tableOthers;
    // Caddy's machine-readable dates, shown to the minute in its own zone.
    QTest::newRow("Caddy browse") << "/caddy/img/" << tableKernels << tableOthers;
    QTest::newRow("Apache, & in a name") << "/amp/img/" << tableKernels << tableOthers;
}

void TestScan::webServersListingsShowTheirDatesAndDecodedNames() {
    QFETCH(QString, target);
    QFETCH(QStringList, kernelDates);
    QFETCH(QStringList, environmentAndSplashDates);
    Sandbox sandbox;
    AppRun run;
    // These addresses end in a slash, so the identifier is the repository followed directly by the
    // name.
    const QString repository = at(target.toStdString());
    run.chooseRegion(3);
    refresh(run, repository);
    QVERIFY(run.desktop.alerts.isEmpty());

    const QString longName = "uImage-6.6.0-quorvel-phone-release-candidate-with-a-long-name.bin";
    // The expected rows stand in descending text order: "6.6." comes before "6.6 " because a dot
    // sorts above a blank, and "6.12" comes last because 1 sorts below 6.
    QCOMPARE(run.column("package"),
             (QStringList{longName, "uImage-6.6 rc1.bin", "uImage-6.12.bin"}));
    QCOMPARE(run.column("date"), kernelDates);
    // The identifier, shown as the name's tool tip, keeps the link's escape.
    const QAbstractItemModel *model = run.table()->model();
    QCOMPARE(model->index(1, 1).data(Qt::ToolTipRole).toString(),
             repository + "uImage-6.6%20rc1.bin");

    QStringList shown, dates;
    // Names and dates are gathered in the same order, tag 2 and then tag 4, so a date keeps the
    // index of its name.
    for (const int tag : {2, 4}) {
        run.chooseRegion(tag);
        shown << run.column("package");
        dates << run.column("date");
    }
    QCOMPARE(shown, (QStringList{"quorvel-u-boot_env", "quorvel-splash", "café-splash"}));
    QCOMPARE(dates, environmentAndSplashDates);
}

// Follows one name through the whole path: escaped in the page, plain in the table and the
// identifier, then in the request and the cached file.
void TestScan::nameWithAnAmpersandLoadsAndCaches() {
    Sandbox sandbox;
    AppRun run;
    run.chooseRegion(1);
    const QString repository = at("/amp/img/");
    refresh(run, repository);
    const QString identifier = repository + "u-boot-a&b.bin";
    QCOMPARE(run.column("package"), (QStringList{"u-boot-a&b.bin", "u-boot-2026.10.bin"}));
    QCOMPARE(run.column("date"), (QStringList{"2026-12-01 09:01", "2026-10-03 08:15"}));
    QCOMPARE(run.table()->model()->index(0, 1).data(Qt::ToolTipRole).toString(), identifier);

    run.selectRow(0);
    run.controller->load();
    // An empty list of downloads means that the load has ended. Whether it succeeded is for the
    // checks after it to tell.
    QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
    AppRun::settle();
    QVERIFY(run.desktop.alerts.isEmpty());
    QCOMPARE(run.column("status").value(0), QStringLiteral("Cached"));
    QFile cached(run.controller->cachePath(identifier));
    QVERIFY2(cached.open(QIODevice::ReadOnly), qPrintable(cached.fileName()));
    QCOMPARE(cached.readAll(), QByteArray("the image with & in its name"));
    // The server is shared with the other tests, so only its last request is looked at. The "&"
    // has to arrive as it is, neither as an HTML entity nor percent-encoded.
    QCOMPARE(server_->requests().back().target, std::string("/amp/img/u-boot-a&b.bin"));
}

void TestScan::pageWithoutImagesKeepsTheTableLogsAndSaysSo_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("logged");

    QTest::newRow("no link at all: nginx's JSON listing") << "/json/img/"
                                                          << "has no links";
    QTest::newRow("links, none to an image: Caddy's empty folder") << "/caddy/img/old/"
                                                                   << "links no images";
    QTest::newRow("images of other folders only") << "/elsewhere/img"
                                                  << "links no images";
}

// A page that arrives without images is not a failure: there is no alert, the cached image stays,
// and the hint names the page. The log tells a page without links from one whose links lead to no
// image.
void TestScan::pageWithoutImagesKeepsTheTableLogsAndSaysSo() {
    QFETCH(QString, target);
    QFETCH(QString, logged);
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-9.bin");
    AppRun run;
    // isVisible() is false for a label in a window that isn't shown, so the hint's checks need
    // this.
    run.window->show();
    run.chooseRegion(3);
    const QString repository = at(target.toStdString());
    LogCapture log;
    refresh(run, repository);

    QVERIFY(run.desktop.alerts.isEmpty());
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             QStringList{"http://srv/dir/uImage-9.bin"});
    QCOMPARE(log.lines(), QStringList{"the page at " + repository + " " + logged});
    QVERIFY(emptyHint(run)->isVisible());
    QCOMPARE(emptyHint(run)->text(), "The page at " + repository + " lists no images");

    // Another repository text, another table: the usual hint.
    run.typeRepository("http://srv/dir");
    AppRun::settle();
    QCOMPARE(run.column("package"), QStringList{"uImage-9.bin"});
    // This page was not scanned in this run, so the empty table must show the general hint and not
    // claim that the page lists no images.
    run.typeRepository(at("/b"));
    AppRun::settle();
    QVERIFY(emptyHint(run)->isVisible());
    QVERIFY(emptyHint(run)->text().startsWith("No images to show."));
}

void TestScan::aLinkTwiceOrAnImageAlreadyKnownKeepsItsFirstRecord() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:img:u-boot-1.bin");
    AppRun run;
    // Answers in place of the network, so the host srv need not exist. The page links u-boot-2.bin
    // twice, with different dates, and u-boot-1.bin is already known from the cache.
    run.services.scriptedFetch = [](const QUrl &) {
        return platform::FetchResult{
            QString::fromStdString(listing({"u-boot-1.bin", "u-boot-2.bin"}) +
                                   "<a href=\"u-boot-2.bin\">u</a> 18-Aug-2007 09:00  1K\n"),
            QString()};
    };
    LogCapture log;
    refresh(run, "http://srv/img");

    QCOMPARE(run.controller->session().catalogue().packages().list(),
             (QStringList{"http://srv/img/u-boot-1.bin", "http://srv/img/u-boot-2.bin"}));
    // The cached image was in the catalogue before the scan reached it.
    QVERIFY(run.controller->session().catalogue().infoOf("http://srv/img/u-boot-1.bin").isEmpty());
    QCOMPARE(
        run.controller->session().catalogue().infoOf("http://srv/img/u-boot-2.bin").value("date"),
        QStringLiteral("17-Aug-2007 12:34"));
    // Each link found is logged, also the ones that change nothing. The last line therefore shows
    // 18-Aug while the catalogue keeps 17-Aug.
    QCOMPARE(log.lines().size(), 3);
    QCOMPARE(log.lines().at(2),
             QStringLiteral("add date=18-Aug-2007 09:00 name=http://srv/img/u-boot-2.bin"));
}

void TestScan::repositoryAThenBLeavesBAndTheCachedImages() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-9.bin");
    AppRun run;
    refresh(run, at("/a"));
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             (QStringList{"http://srv/dir/uImage-9.bin", at("/a/a-1.bin"), at("/a/a-2.bin")}));

    // The second refresh rebuilds the catalogue from the cache. The images of /a were never
    // loaded, so they drop out, while the cached one stays.
    refresh(run, at("/b"));
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             (QStringList{"http://srv/dir/uImage-9.bin", at("/b/b-1.bin")}));
    // Dates found earlier in the run stay.
    QCOMPARE(run.controller->session().catalogue().infoOf(at("/a/a-1.bin")).value("date"),
             QStringLiteral("17-Aug-2007 12:34"));
    QVERIFY(run.desktop.alerts.isEmpty());
}

void TestScan::listingQueryIsFetchedAndItsImagesListedUnderTheText() {
    Sandbox sandbox;
    AppRun run;
    run.chooseRegion(1);
    const QString repository = at("/img/?C=M;O=D");
    refresh(run, repository);

    // The name goes after the query: the identifier ends in "/img/?C=M;O=D/u-boot-1.bin". It is a
    // key and not an address to fetch; downloadUrl() below makes the address from it.
    const QString identifier = repository + "/u-boot-1.bin";
    QCOMPARE(run.controller->session().catalogue().packages().list(), QStringList{identifier});
    QCOMPARE(run.column("package"), QStringList{"u-boot-1.bin"});
    // The identifier keeps the text; the image itself lies beside the listing.
    QCOMPARE(package::downloadUrl(identifier).toString(), at("/img/u-boot-1.bin"));
    // Fetches the image for real, since comparing addresses alone wouldn't show that a file lies
    // there.
    const std::optional<platform::FetchResult> image =
        fetchNow(run.services, package::downloadUrl(identifier));
    QVERIFY(image);
    QCOMPARE(image->text.value_or(QString()), QStringLiteral("the image"));
}

void TestScan::pagesThatArriveAreScannedWhateverTheirStatusOrEncoding_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("maxSize"); // 0: the application's limit
    QTest::addColumn<QStringList>("names");

    // In the order of the page, which the catalogue keeps. notes.txt is missing because it isn't
    // an image.
    const QStringList worked = {"u-boot-1.bin", "fs-1.rootfs.jffs2"};
    // Apache in ISO-8859-1: the name's escape is of a Latin-1 byte.
    QTest::newRow("ISO-8859-1 by the header")
        << "/latin1/img" << qint64(0) << QStringList{"sch%f6n-splash", "u-boot-2026.12.bin"};
    QTest::newRow("ISO-8859-1 by the meta")
        << "/latin1-meta" << qint64(0) << QStringList{"caf%E9.bin"};
    QTest::newRow("gzip") << "/gzip" << qint64(0) << worked;
    QTest::newRow("deflate") << "/deflate" << qint64(0) << worked;
    QTest::newRow("redirect") << "/moved" << qint64(0) << worked;
    QTest::newRow("one byte at a time, characters split")
        << "/trickle" << qint64(0) << QStringList{"café-€-📦.bin"};
    QTest::newRow("20 MiB gzip page at over 40:1")
        << "/large.gz" << qint64(0) << QStringList{"uImage-first.bin", "uImage-last.bin"};
    QTest::newRow("exactly the size limit")
        << "/at-limit" << qint64(1000) << QStringList{"u-boot-limit.bin"};
}

void TestScan::pagesThatArriveAreScannedWhateverTheirStatusOrEncoding() {
    QFETCH(QString, target);
    QFETCH(qint64, maxSize);
    QFETCH(QStringList, names);
    Sandbox sandbox;
    AppRun run;
    // A row with 0 leaves the limits untouched. The others set the size and spell out 60 seconds,
    // as both limits are replaced together.
    if (maxSize > 0)
        run.services.setFetchLimits({std::chrono::seconds(60), maxSize});
    const QString repository = at(target.toStdString());
    refresh(run, repository);

    QStringList expected;
    // The names are compared as the links have them: "caf%E9.bin" keeps its escape, and nothing is
    // decoded in the identifier.
    for (const QString &name : names)
        expected << repository + "/" + name;
    QCOMPARE(run.controller->session().catalogue().packages().list(), expected);
    QVERIFY(run.desktop.alerts.isEmpty());
}

void TestScan::failedFetchResetsTheCatalogueAndSaysWhatFailed_data() {
    QTest::addColumn<QString>("repository");
    QTest::addColumn<platform::FetchLimits>("limits");
    QTest::addColumn<QString>("reason");

    // Default-constructed, so these rows run with the limits the type itself provides.
    const platform::FetchLimits standard;
    // Nothing listens on this port, so the connection is refused at once and no row has to wait
    // for a time-out.
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/img").arg(qf_test::HttpServer::unused_port());
    QTest::newRow("connection refused") << refused << standard << "Connection refused";
    QTest::newRow("time-out") << at("/slow")
                              << platform::FetchLimits{std::chrono::milliseconds(500)}
                              << "a time-out after 0.5 seconds";
    QTest::newRow("404 with a listing") << at("/missing") << standard << "HTTP 404 Not Found";
    QTest::newRow("500 with a listing")
        << at("/broken") << standard << "HTTP 500 Internal Server Error";
    QTest::newRow("Apache's 404 page, a mistyped folder")
        << at("/imgs/") << standard << "HTTP 404 Not Found";
    QTest::newRow("not UTF-8") << at("/latin1") << standard
                               << "a page that is not valid UTF-8 text";
    QTest::newRow("not valid in its declared charset")
        << at("/shift-jis") << standard << "a page that is not valid Shift_JIS text";
    QTest::newRow("character cut off at the end")
        << at("/cut-utf8") << standard << "a page that is not valid UTF-8 text";
    QTest::newRow("body shorter than announced")
        << at("/truncated") << standard << "Connection closed";
    QTest::newRow("connection reset") << at("/reset") << standard << "Connection closed";
    QTest::newRow("inflates past 64 MiB")
        << at("/huge.gz") << standard << "a page larger than 64 MiB";
    QTest::newRow("announces more than 64 MiB")
        << at("/declared-huge") << standard << "a page larger than 64 MiB";
    QTest::newRow("one byte over a lower limit")
        << at("/over-limit") << platform::FetchLimits{std::chrono::seconds(60), 1000}
        << "a page larger than 1000 bytes";
    QTest::newRow("endless redirects") << at("/loop") << standard << "Too many redirects";
    // The blank makes the text an invalid URL, which has to be reported like a failed fetch.
    QTest::newRow("text that is no URL") << at("/my images") << standard << "an invalid URL";
}

void TestScan::failedFetchResetsTheCatalogueAndSaysWhatFailed() {
    QFETCH(QString, repository);
    QFETCH(platform::FetchLimits, limits);
    QFETCH(QString, reason);
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-9.bin");
    AppRun run;
    run.services.setFetchLimits(limits);
    // Only the first image has a file in the cache. The second must be gone afterwards: a failed
    // fetch resets the catalogue, unlike a stopped one, which leaves it alone.
    run.setPackages({"http://srv/dir/uImage-9.bin", "http://srv/old/uImage-1.bin"});
    refresh(run, repository);

    QCOMPARE(run.controller->session().catalogue().packages().list(),
             QStringList{"http://srv/dir/uImage-9.bin"});
    QCOMPARE(run.desktop.alerts.size(), 1);
    const FakeDesktop::Alert &alert = run.desktop.alerts.first();
    QCOMPARE(alert.title, QStringLiteral("Quorvel Flasher"));
    // The message names the text that was typed and not the address a redirect may have led to, as
    // the row for /loop shows.
    QCOMPARE(alert.message, "Can't access " + repository + " due to " + reason);
    QCOMPARE(alert.defaultButton, QStringLiteral("Ok"));
    QCOMPARE(alert.alternateButton, QString());
    QVERIFY(run.progress()->isHidden());
    QVERIFY(run.button("refreshButton")->isEnabled());
}

void TestScan::fetchWithoutAnErrorDescriptionStillSaysWhatFailed() {
    Sandbox sandbox;
    AppRun run;
    // Neither a text nor an error. The message must fall back to "an unknown error" rather than
    // end after "due to".
    run.services.scriptedFetch = [](const QUrl &) {
        return platform::FetchResult{std::nullopt, QString()};
    };
    refresh(run, "http://srv/img");

    QCOMPARE(run.desktop.alerts.size(), 1);
    QCOMPARE(run.desktop.alerts.first().message,
             QStringLiteral("Can't access http://srv/img due to an unknown error"));
}

void TestScan::secureRepositoryIsFetchedOnlyWithATrustedCertificate() {
    const TlsServer server(listing({"u-boot-tls.bin"}));
    // Port 0 stands for a server that didn't start; failure() then says why.
    QVERIFY2(server.port() != 0, qPrintable(server.failure()));
    const QString repository = QStringLiteral("https://127.0.0.1:%1/img").arg(server.port());
    Sandbox sandbox;
    AppRun run;
    run.chooseRegion(1);

    refresh(run, repository);
    QVERIFY(run.controller->session().catalogue().packages().list().isEmpty());
    QCOMPARE(run.desktop.alerts.size(), 1);
    const QString message = run.desktop.alerts.first().message;
    // Only the beginning is compared, which leaves open what follows the words about the
    // handshake.
    QVERIFY2(message.startsWith("Can't access " + repository + " due to SSL handshake failed"),
             qPrintable(message));

    // The same repository is fetched again in the same window, so the certificate's trust is the
    // one thing that has changed between the two results.
    server.trust();
    refresh(run, repository);
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             QStringList{repository + "/u-boot-tls.bin"});
    QCOMPARE(run.column("package"), QStringList{"u-boot-tls.bin"});
    QCOMPARE(run.column("date"), QStringList{"17-Aug-2007 12:34"});
    // Still the alert of the first attempt; the second added none.
    QCOMPARE(run.desktop.alerts.size(), 1);
}

void TestScan::openInBrowserOpensTheTextOrSaysWhyNot_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("browser"); // whether something can open a URL
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("alert"); // the alert's message; empty for none

    QTest::newRow("listing query")
        << "http://srv/img/?C=M;O=D" << true << QStringList{"http://srv/img/?C=M;O=D"} << QString();
    QTest::newRow("secure scheme")
        << "https://srv/img" << true << QStringList{"https://srv/img"} << QString();
    // This text is no address, so nothing is opened, and no alert is shown either. The row with a
    // blank below expects the same.
    QTest::newRow("All known") << "All known" << true << QStringList() << QString();
    QTest::newRow("blank in the text")
        << "http://srv/my images" << true << QStringList() << QString();
    // The address is listed as opened although nothing could open it: the fake desktop records the
    // attempt, and its answer of false leads to the alert.
    QTest::newRow("no browser")
        << "http://srv/img" << false << QStringList{"http://srv/img"}
        << "Nothing could open http://srv/img: no web browser was found. Install xdg-utils, or "
           "open the address in a browser yourself.";
}

// A plain menu item, not a check box.
void TestScan::openInBrowserOpensTheTextOrSaysWhyNot() {
    QFETCH(QString, text);
    QFETCH(bool, browser);
    QFETCH(QString, alert);
    Sandbox sandbox;
    AppRun run;
    run.desktop.openURLAnswer = browser;
    run.typeRepository(text);
    QAction *go = run.action("actionGo");
    QVERIFY(!go->isCheckable());

    go->trigger();
    // QTEST reads the "opened" column by itself, which is why it has no QFETCH above.
    QTEST(run.desktop.openedURLs, "opened");
    QCOMPARE(run.desktop.alerts.size(), alert.isEmpty() ? 0 : 1);
    if (!alert.isEmpty()) {
        QCOMPARE(run.desktop.alerts.first().message, alert);
        QCOMPARE(run.desktop.alerts.first().defaultButton, QStringLiteral("Ok"));
    }
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Decided before Qt Test starts, so that the child neither runs the tests nor starts a child
    // of its own. It comes after the QApplication, which the window needs.
    if (qEnvironmentVariableIsSet(closeChildVariable))
        return closeDuringFetch(qEnvironmentVariable(closeChildVariable));
    TestScan test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_scan.moc"
