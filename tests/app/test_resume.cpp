// Interrupted downloads resumed through the real window, against the real
// HTTP server on 127.0.0.1 with ranges honoured or refused: a reset, a quit
// or a kill keeps the part and its record; the next Load asks for the rest
// only and the file is byte-exact (and verified when it is checked); another
// copy, a server without ranges or a wrong Content-Range starts over, never
// splicing; Cancel and Uncache keep nothing; a kept part goes at start-up when
// it is of no further use and at a Refresh that no longer lists its image; a
// file system that cannot reserve space still takes the download.
#include "Harness.h"
#include "http_server.h"
#include "platform/qt/PartRecord.h"
#include "process.h"
#include "rules/size_text.h"

#include <QAccessible>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using qf_test::HttpRequest;
using qf_test::HttpResponse;
using qf_test::HttpServed;
using qf_test::HttpServer;

namespace {

using namespace std::chrono_literals;

// Set in the environment of a child run of this program that loads the URL it
// holds until it is killed, after telling the parent that data has arrived.
const char killedVariable[] = "QF_TEST_RESUME_UNTIL_KILLED";
// Set in the environment of a child run, in mount and user namespaces of its
// own, that loads the URL it holds twice into a cache folder on a ramfs
// (which reserves no space), and prints what it saw.
const char ramfsVariable[] = "QF_TEST_RESUME_ON_RAMFS";

const QString image = QStringLiteral("u-boot-1.bin");
const std::string target = "/img/u-boot-1.bin";

QByteArray bytes(std::size_t size, unsigned seed = 1) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(size, seed));
}

// The image as a file server serves it: with an entity tag, a date and ranges.
HttpResponse served(const QByteArray &data, const std::string &etag = "\"v1\"") {
    HttpResponse response;
    response.body = data.toStdString();
    response.headers = {{"ETag", etag}, {"Last-Modified", "Mon, 04 Jan 2027 06:00:00 GMT"}};
    response.ranges = true;
    return response;
}

// The same, reset after half of it.
HttpResponse resetHalfway(const QByteArray &data) {
    HttpResponse response = served(data);
    response.reset_after = data.size() / 2;
    return response;
}

HttpResponse paced(HttpResponse response) {
    response.piece_size = 64 * 1024;
    response.piece_pause = 20ms;
    return response;
}

// A request header's value, "<none>" when it was not sent.
std::string headerOf(const HttpRequest &request, const std::string &name) {
    for (const auto &[key, value] : request.headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return "<none>";
}

std::vector<HttpRequest> imageRequests(const HttpServer &server) {
    std::vector<HttpRequest> found;
    for (const HttpRequest &request : server.requests()) {
        if (request.target == target)
            found.push_back(request);
    }
    return found;
}

// The answers to the image's requests, in the order they ended, once all have.
std::vector<HttpServed> imageAnswers(const HttpServer &server) {
    if (!QTest::qWaitFor([&] { return server.served().size() == server.requests().size(); }, 10000))
        return {};
    std::vector<HttpServed> found;
    for (const HttpServed &answer : server.served()) {
        if (answer.target == target)
            found.push_back(answer);
    }
    return found;
}

QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// An nginx-style listing of `names`.
HttpResponse listing(const QStringList &names) {
    QByteArray page = "<html><body><pre>\n";
    for (const QString &name : names)
        page +=
            "<a href=\"" + name.toUtf8() + "\">" + name.toUtf8() + "</a> 04-Jan-2027 06:00  3M\n";
    HttpResponse response;
    response.body = (page + "</pre></body></html>\n").toStdString();
    return response;
}

// The repository folder /img/ on the real server.
class Repository {
  public:
    QString folder() const { return QString::fromStdString(server.url("/img/")); }
    QString id(const QString &name = image) const { return folder() + name; }
    // Lists the image, and with `verified` a SHA256SUMS with its digest.
    void publish(const QByteArray &data, bool verified) {
        server.route("/img/",
                     listing(verified ? QStringList{image, "SHA256SUMS"} : QStringList{image}));
        HttpResponse sums;
        sums.body = (sha256(data) + "  " + image.toUtf8() + "\n").toStdString();
        server.route("/img/SHA256SUMS", sums);
    }
    // Refreshes the folder, then shows every repository's images by their
    // identifiers.
    void refresh(const AppRun &run) const {
        run.typeRepository(folder());
        run.button("refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run.controller->refreshing(), 30000);
        run.typeRepository("All known");
    }

    HttpServer server;
};

int rowOf(const AppRun &run, const QString &identifier) {
    return int(run.column("package").indexOf(identifier));
}

QString statusOf(const AppRun &run, const QString &identifier) {
    return run.column("status").value(rowOf(run, identifier));
}

QString sizeOf(const AppRun &run, const QString &identifier) {
    return run.column("size").value(rowOf(run, identifier));
}

QString toolTipOf(const AppRun &run, const QString &identifier) {
    return run.table()->model()->index(rowOf(run, identifier), 0).data(Qt::ToolTipRole).toString();
}

// The status cell's tool tip; its accessible description says the same. Once
// per run: without an assistive technology listening, the table's accessible
// cells are not told of the model's resets.
QString reasonOf(const AppRun &run, const QString &identifier) {
    const int row = rowOf(run, identifier);
    const QString tip = toolTipOf(run, identifier);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(run.table());
    QAccessibleInterface *status = table->tableInterface()->cellAt(row, 0);
    if (!status || status->text(QAccessible::Description) != tip)
        return QStringLiteral("<the description differs from the tool tip>");
    return tip;
}

bool downloading(const AppRun &run) {
    return !run.controller->session().downloads().downloads().empty();
}

// Shows every repository's images, the table holding `identifiers`.
void listAll(const AppRun &run, const QStringList &identifiers) {
    run.typeRepository("All known");
    run.setPackages(identifiers);
}

// Selects the package and loads it until the download ends.
void loadToTheEnd(const AppRun &run, const QString &identifier) {
    const int row = rowOf(run, identifier);
    QVERIFY2(row >= 0, qPrintable(run.column("package").join(", ")));
    run.selectRow(row);
    QVERIFY(run.button("loadButton")->isEnabled());
    run.button("loadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!downloading(run), 60000);
    AppRun::settle();
}

// The part file in the cache folder (not its record), or none.
std::optional<QFileInfo> partFile(const QString &folder) {
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (entry.fileName().startsWith(".part-") && !entry.fileName().endsWith(".json"))
            return entry;
    }
    return std::nullopt;
}

QString interrupted(qint64 kept, qint64 total) {
    return "interrupted at " + sizeText(kept) + " of " + sizeText(total) + " — Load resumes";
}

// A kept part and its record, as the cache folder lists them.
QStringList partAndRecord(const QString &partName) {
    return {partName, partName + ".json"};
}

// The cache folder holding nothing but the image.
QStringList onlyTheImage(const AppRun &run, const QString &identifier) {
    return {QFileInfo(run.controller->cachePath(identifier)).fileName()};
}

// The image's last request asked for the rest after the `kept` bytes, if
// it is still the copy of the kept part's ETag, and got just that rest; the
// image is then whole in the cache.
void checkResumedAfter(const HttpServer &server, const AppRun &run, const QString &identifier,
                       qint64 kept, const QByteArray &data) {
    const HttpRequest asked = imageRequests(server).back();
    QCOMPARE(headerOf(asked, "Range"), "bytes=" + std::to_string(kept) + "-");
    QCOMPARE(headerOf(asked, "If-Range"), std::string("\"v1\""));
    const HttpServed answer = imageAnswers(server).back();
    QCOMPARE(answer.status, 206);
    QCOMPARE(answer.body_bytes, std::uint64_t(data.size() - kept));
    QCOMPARE(contentOf(run.controller->cachePath(identifier)), data);
    QCOMPARE(statusOf(run, identifier), QStringLiteral("Cached"));
}

// The image published in the repository, and loaded once through the window
// while the server resets the connection halfway: the part it kept.
struct InterruptedLoad {
    explicit InterruptedLoad(bool verified = false) : data(bytes(3 << 20)) {
        repo.publish(data, verified);
        repo.server.route(target, resetHalfway(data));
        repo.refresh(run);
        loadToTheEnd(run, id);
        part = partFile(sandbox.cacheFolder());
    }
    qint64 kept() const { return part ? part->size() : -1; }

    Sandbox sandbox;
    Repository repo;
    const QByteArray data;
    const QString id = repo.id();
    AppRun run;
    std::optional<QFileInfo> part;
};

// Writes a kept part of `identifier` into the cache, as an interrupted
// download leaves it: `size` bytes and the record of a copy of `total`.
QString putKeptPart(const AppRun &run, const QString &identifier, qint64 size, qint64 total) {
    const QString part = platform::partPathFor(run.controller->cachePath(identifier));
    qf_test::write_file(part.toStdString(), qf_test::pattern_bytes(std::size_t(size), 3));
    platform::writePartRecord(part, {identifier, identifier, "\"v1\"", QByteArray(), total});
    return part;
}

// The child run for the kill: loads the URL and says when its part has data.
int loadUntilKilled(const QString &url) {
    AppRun run;
    listAll(run, {url});
    run.selectRow(0);
    run.controller->load();
    const QString folder = run.controller->cacheFolder();
    for (int i = 0; i < 600; ++i) {
        QTest::qWait(50);
        if (const std::optional<QFileInfo> part = partFile(folder); part && part->size() > 0) {
            std::printf("started\n");
            std::fflush(stdout);
            QTest::qWait(120000);
            return 0;
        }
    }
    return 3;
}

// The child run on a ramfs: whether the file system refuses to reserve
// space, then two loads (the server resets the first halfway), the row after
// each, and whether the file arrived whole.
int loadOnRamfs(const QString &url) {
    const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + "/Quorvel Flasher";
    if (!QDir().mkpath(folder) ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("ramfs", QFile::encodeName(folder).constData(), "ramfs", 0, nullptr) != 0) {
        std::printf("no file system: %s\n", std::strerror(errno));
        return 3;
    }
    {
        const QByteArray probe = QFile::encodeName(folder + "/probe");
        const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        std::printf("fallocate: %s\n", ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0
                                           ? "works"
                                           : std::strerror(errno));
        ::close(fd);
        ::unlink(probe.constData());
    }
    AppRun run;
    listAll(run, {url});
    for (int load = 0; load < 2; ++load) {
        run.selectRow(0);
        run.controller->load();
        if (!QTest::qWaitFor([&] { return !downloading(run); }, 30000))
            return 4;
        AppRun::settle();
        std::printf("%s: %s\n", qPrintable(statusOf(run, url)),
                    qPrintable(toolTipOf(run, url).left(14)));
    }
    std::printf("content: %s\n", qPrintable(sha256(contentOf(run.controller->cachePath(url)))));
    return 0;
}

} // namespace

class TestResume : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void resetThenLoadAsksOnlyForTheRest_data();
    void resetThenLoadAsksOnlyForTheRest();
    void anotherCopyOrAServerWithoutRangesStartsOver_data();
    void anotherCopyOrAServerWithoutRangesStartsOver();
    void killedThenRestartedResumes();
    void quittingKeepsOnlyTheResumableParts();
    void cancelAndUncacheKeepNothingToResume_data();
    void cancelAndUncacheKeepNothingToResume();
    void startRemovesThePartsOfNoFurtherUse();
    void refreshRemovesThePartsOfImagesNoLongerListed();
    void withoutSpaceReservationTheDownloadStillResumes();
};

void TestResume::resetThenLoadAsksOnlyForTheRest_data() {
    QTest::addColumn<bool>("verified");
    QTest::newRow("plain") << false;
    QTest::newRow("verified against SHA256SUMS") << true;
}

void TestResume::resetThenLoadAsksOnlyForTheRest() {
    QFETCH(bool, verified);
    InterruptedLoad f(verified);
    const AppRun &run = f.run;
    const QString &id = f.id;
    const QByteArray &data = f.data;
    QVERIFY(f.part);
    const qint64 kept = f.kept();
    QVERIFY2(kept > 0 && kept <= data.size() / 2, qPrintable(QString::number(kept)));
    QCOMPARE(cacheEntries(f.sandbox), partAndRecord(f.part->fileName()));
    QVERIFY(!run.controller->cached(id));
    QCOMPARE(statusOf(run, id), QStringLiteral("Failed"));
    QCOMPARE(sizeOf(run, id), QStringLiteral("?")); // nothing partial is shown as cached
    QCOMPARE(reasonOf(run, id), interrupted(kept, data.size()));
    QVERIFY2(run.logView()->toPlainText().startsWith("Download of " + id +
                                                     " failed: the connection was reset after"),
             qPrintable(run.logView()->toPlainText()));
    QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Uncache"));

    f.repo.server.route(target, paced(served(data)));
    run.selectRow(rowOf(run, id));
    run.button("loadButton")->click();
    // The size grows from where it was.
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(run, id).toLongLong() > 0, 30000);
    QVERIFY2(sizeOf(run, id).toLongLong() >= kept, qPrintable(sizeOf(run, id)));
    QCOMPARE(statusOf(run, id), QStringLiteral("Loading"));
    QTRY_VERIFY_WITH_TIMEOUT(!downloading(run), 60000);
    AppRun::settle();

    checkResumedAfter(f.repo.server, run, id, kept, data);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(cacheEntries(f.sandbox), onlyTheImage(run, id));
    QCOMPARE(toolTipOf(run, id),
             verified ? QStringLiteral("SHA-256 verified against SHA256SUMS") : QString());
}

void TestResume::anotherCopyOrAServerWithoutRangesStartsOver_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("requests"); // of the image, the interrupted one included
    QTest::newRow("another copy: a new ETag") << "new etag" << 2;
    QTest::newRow("a server that refuses ranges") << "no ranges" << 2;
    QTest::newRow("a Content-Range from another byte") << "wrong start" << 3;
    QTest::newRow("a Content-Range of another length") << "wrong total" << 3;
    QTest::newRow("a shorter copy of the same ETag: 416") << "shorter" << 3;
}

// Whatever the second answer, the file is the server's current copy whole,
// never the kept part with another copy's rest.
void TestResume::anotherCopyOrAServerWithoutRangesStartsOver() {
    QFETCH(QString, kind);
    QFETCH(int, requests);
    InterruptedLoad f;
    const AppRun &run = f.run;
    const QString &id = f.id;
    const QByteArray &data = f.data;
    QVERIFY(f.part);
    const qint64 kept = f.kept();

    QByteArray now = data;
    HttpResponse second = served(data);
    if (kind == "new etag") {
        now = bytes(3 << 20, 2);
        second = served(now, "\"v2\"");
    } else if (kind == "no ranges") {
        second.ranges = false;
    } else if (kind == "wrong start") {
        second.range_start = 1000;
    } else if (kind == "wrong total") {
        second.range_total = data.size() + 1;
    } else if (kind == "shorter") {
        now = data.left(1000);
        second = served(now);
    }
    f.repo.server.route(target, second);
    loadToTheEnd(run, id);

    QCOMPARE(contentOf(run.controller->cachePath(id)), now);
    QCOMPARE(statusOf(run, id), QStringLiteral("Cached"));
    QCOMPARE(cacheEntries(f.sandbox), onlyTheImage(run, id));
    const std::vector<HttpRequest> asked = imageRequests(f.repo.server);
    QCOMPARE(int(asked.size()), requests);
    QCOMPARE(headerOf(asked[1], "Range"), "bytes=" + std::to_string(kept) + "-");
    if (requests == 3)
        QCOMPARE(headerOf(asked.back(), "Range"), std::string("<none>"));
    // The whole copy, in one answer; an answer cut off when the client asked
    // again may end after it.
    const std::vector<HttpServed> answers = imageAnswers(f.repo.server);
    QCOMPARE(int(answers.size()), requests);
    QVERIFY(std::any_of(answers.begin() + 1, answers.end(), [&](const HttpServed &answer) {
        return answer.status == 200 && answer.body_bytes == std::uint64_t(now.size());
    }));
}

void TestResume::killedThenRestartedResumes() {
    Sandbox sandbox;
    Repository repo;
    const QByteArray data = bytes(8 << 20);
    repo.server.route(target, paced(served(data)));
    const QString id = repo.id();

    qf_test::RunningProcess child({QCoreApplication::applicationFilePath().toStdString()},
                                  {std::string(killedVariable) + "=" + id.toStdString()});
    std::string line;
    QVERIFY(child.read_line(line, 60s));
    QCOMPARE(line, std::string("started"));
    child.send_signal(SIGKILL);
    QCOMPARE(child.wait(30s).signal, SIGKILL);
    const std::optional<QFileInfo> part = partFile(sandbox.cacheFolder());
    QVERIFY(part);
    const qint64 kept = part->size();
    QVERIFY(kept > 0 && kept < data.size());

    repo.server.route(target, served(data));
    AppRun run;
    listAll(run, {id});
    QCOMPARE(statusOf(run, id), QStringLiteral("Failed"));
    QCOMPARE(reasonOf(run, id), interrupted(kept, data.size()));
    loadToTheEnd(run, id);
    checkResumedAfter(repo.server, run, id, kept, data);
}

// A server that names no validator gives nothing to resume against.
void TestResume::quittingKeepsOnlyTheResumableParts() {
    Sandbox sandbox;
    Repository repo;
    const QByteArray data = bytes(8 << 20);
    repo.server.route(target, paced(served(data)));
    HttpResponse anonymous = paced(served(data));
    anonymous.headers.clear();
    repo.server.route("/img/u-boot-2.bin", anonymous);
    const QString resumable = repo.id(), other = repo.id("u-boot-2.bin");
    QString part;
    {
        AppRun run;
        listAll(run, {resumable, other});
        for (const QString &id : {resumable, other}) {
            run.selectRow(rowOf(run, id));
            run.controller->load();
            AppRun::settle();
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            sizeOf(run, resumable).toLongLong() > 0 && sizeOf(run, other).toLongLong() > 0, 30000);
        part = platform::partPathFor(run.controller->cachePath(resumable));
        run.window->show();
        run.action("actionQuit")->trigger();
        run.window.reset();
        run.controller.reset();
    }
    QCOMPARE(cacheEntries(sandbox), partAndRecord(QFileInfo(part).fileName()));

    AppRun run;
    listAll(run, {resumable, other});
    QCOMPARE(statusOf(run, resumable), QStringLiteral("Failed"));
    QCOMPARE(reasonOf(run, resumable), interrupted(QFileInfo(part).size(), data.size()));
    QCOMPARE(statusOf(run, other), QString());
}

void TestResume::cancelAndUncacheKeepNothingToResume_data() {
    QTest::addColumn<bool>("whileLoading");
    QTest::newRow("Cancel while it loads") << true;
    QTest::newRow("Uncache of a kept part") << false;
}

void TestResume::cancelAndUncacheKeepNothingToResume() {
    QFETCH(bool, whileLoading);
    Sandbox sandbox;
    Repository repo;
    const QByteArray data = bytes(3 << 20);
    repo.server.route(target, whileLoading ? paced(served(data)) : resetHalfway(data));
    const QString id = repo.id();
    AppRun run;
    listAll(run, {id});
    run.selectRow(0);
    run.button("loadButton")->click();
    if (whileLoading) {
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(run, id).toLongLong() > 0, 30000);
        QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Cancel"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!downloading(run), 30000);
        AppRun::settle();
        QVERIFY(partFile(sandbox.cacheFolder()));
        QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Uncache"));
    }
    QVERIFY(run.button("removeButton")->isEnabled());
    run.button("removeButton")->click();
    AppRun::settle();
    QVERIFY(run.desktop.alerts.isEmpty());
    QCOMPARE(cacheEntries(sandbox), QStringList());
    QCOMPARE(statusOf(run, id), QString());
    QVERIFY(!run.button("removeButton")->isEnabled());

    repo.server.route(target, served(data));
    loadToTheEnd(run, id);
    QCOMPARE(headerOf(imageRequests(repo.server).back(), "Range"), std::string("<none>"));
    QCOMPARE(contentOf(run.controller->cachePath(id)), data);
}

void TestResume::startRemovesThePartsOfNoFurtherUse() {
    Sandbox sandbox;
    QString held, bare, old, fresh, ofCached;
    const QString freshId = "http://srv/img/u-boot-3.bin";
    const QString cachedId = "http://srv/img/u-boot-4.bin";
    {
        AppRun setup; // makes the folder and names the paths
        held = putKeptPart(setup, "http://srv/img/u-boot-1.bin", 10, 100);
        QFile::remove(platform::recordPathOf(held)); // a download writes it: no record yet
        bare = putKeptPart(setup, "http://srv/img/u-boot-2.bin", 10, 100);
        QFile::remove(platform::recordPathOf(bare));
        fresh = putKeptPart(setup, freshId, 30000, 3000000);
        old = putKeptPart(setup, "http://srv/img/u-boot-5.bin", 10, 100);
        ofCached = putKeptPart(setup, cachedId, 10, 100);
        sandbox.putCacheFile(QFileInfo(setup.controller->cachePath(cachedId)).fileName(), 100);
    }
    QFile oldFile(old);
    QVERIFY(oldFile.open(QIODevice::ReadWrite));
    QVERIFY(oldFile.setFileTime(QDateTime::currentDateTime().addDays(-8),
                                QFileDevice::FileModificationTime));
    oldFile.close();
    const QString halfWritten = QFileInfo(platform::recordPathOf(fresh)).fileName() + ".XyZ123";
    for (const QString &name :
         {halfWritten, QStringLiteral(".part-12-notours"), QStringLiteral(".settings")})
        sandbox.putCacheFile(name, 1);
    // Another process's running download holds its part file's lock.
    qf_test::RunningProcess holder(
        {"flock", held.toStdString(), "sh", "-c", "echo held; exec sleep 60"});
    std::string line;
    QVERIFY(holder.read_line(line, 30s));

    AppRun run;
    QStringList expected = {QFileInfo(held).fileName(),
                            QFileInfo(fresh).fileName(),
                            QFileInfo(platform::recordPathOf(fresh)).fileName(),
                            QFileInfo(run.controller->cachePath(cachedId)).fileName(),
                            ".part-12-notours",
                            ".settings"};
    QStringList entries = cacheEntries(sandbox);
    expected.sort();
    entries.sort();
    QCOMPARE(entries, expected);
    listAll(run, {freshId, cachedId});
    QCOMPARE(reasonOf(run, freshId), interrupted(30000, 3000000));
    QCOMPARE(statusOf(run, cachedId), QStringLiteral("Cached"));
}

void TestResume::refreshRemovesThePartsOfImagesNoLongerListed() {
    Sandbox sandbox;
    Repository repo;
    const QString gone = repo.id(), listed = repo.id("u-boot-2.bin");
    const QString elsewhere = "http://other/img/u-boot-1.bin";
    QString gonePart;
    {
        AppRun run;
        gonePart = putKeptPart(run, gone, 100, 1000);
        putKeptPart(run, listed, 200, 1000);
        putKeptPart(run, elsewhere, 300, 1000);
    }
    repo.server.route("/img/", listing({"u-boot-2.bin"}));
    {
        AppRun run;
        listAll(run, {gone, listed});
        QCOMPARE(reasonOf(run, gone), interrupted(100, 1000)); // until the refresh
        repo.refresh(run);
        QVERIFY(!QFileInfo::exists(gonePart));
        QVERIFY(!QFileInfo::exists(platform::recordPathOf(gonePart)));
        QCOMPARE(run.column("package"), QStringList{listed});
        QCOMPARE(toolTipOf(run, listed), interrupted(200, 1000));
    }
    AppRun run;
    listAll(run, {gone, listed, elsewhere});
    QCOMPARE(statusOf(run, gone), QString());
    QCOMPARE(reasonOf(run, listed), interrupted(200, 1000));
    QCOMPARE(reasonOf(run, elsewhere), interrupted(300, 1000));
    QCOMPARE(cacheEntries(sandbox).size(), 4);
}

// A ramfs, mounted where only a child run sees it, reserves no space.
void TestResume::withoutSpaceReservationTheDownloadStillResumes() {
    Sandbox sandbox;
    HttpServer server;
    const QByteArray data = bytes(3 << 20);
    std::atomic<int> answered{0};
    server.route(target, [&](const HttpRequest &) {
        return answered++ == 0 ? resetHalfway(data) : served(data);
    });
    const std::string id = server.url(target);

    const qf_test::ProcessResult child =
        qf_test::run_process({"unshare", "--user", "--map-root-user", "--mount",
                              QCoreApplication::applicationFilePath().toStdString()},
                             {std::string(ramfsVariable) + "=" + id}, 60s);
    if (child.exited && child.exit_status == 3)
        QSKIP(child.out.c_str());
    if (!child.exited && child.err.find("unshare") != std::string::npos)
        QSKIP(child.err.c_str());
    QVERIFY2(qf_test::exited_with(child, 0), qf_test::describe(child).c_str());
    QCOMPARE(QString::fromStdString(child.out),
             "fallocate: " + QString::fromLocal8Bit(std::strerror(EOPNOTSUPP)) +
                 "\nFailed: interrupted at\nCached: \ncontent: " + sha256(data) + "\n");
    QCOMPARE(server.served().back().status, 206);
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(killedVariable))
        return loadUntilKilled(qEnvironmentVariable(killedVariable));
    if (qEnvironmentVariableIsSet(ramfsVariable))
        return loadOnRamfs(qEnvironmentVariable(ramfsVariable));
    TestResume test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_resume.moc"
