// `quorvel-flasher list` and `quorvel-flasher load`: the catalogue as the
// window's table shows it after a scan of the tests' HTTP server on
// 127.0.0.1, and downloads into the cache verified as Load verifies them.
#include "CliRun.h"

#include <QDir>
#include <QTest>
#include <algorithm>

namespace {

QByteArray bytes(std::size_t size, unsigned seed) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(size, seed));
}

} // namespace

class TestCliCatalogue : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The flash history is reached through static functions, not through one test's sandbox, so it
    // is emptied before every test function and row; an entry left over could turn "Cached" into
    // "Flashed".
    void init() { Sandbox::clearFlashHistory(); }
    void listShowsTheTableOfThePartitionAfterTheScan();
    void loadCachesVerifiedImagesAndStopsAtAFailure();
    void loadResumesWhereABrokenDownloadStopped();
    void refusalsAndFailures_data();
    void refusalsAndFailures();
};

void TestCliCatalogue::listShowsTheTableOfThePartitionAfterTheScan() {
    qsim::Testbed bed;
    CliRun f(bed);
    TestRepository repository;
    // Only the two uImage names belong to the Kernel partition; the boot loader and the text file
    // are there to be filtered out.
    repository.list({"uImage-2.6.bin", "uImage-2.7.bin", "u-boot-1.bin", "notes.txt"});
    f.sandbox.putCacheFile(":srv:dir:uImage-2.5.bin", 1536);
    f.sandbox.putCacheFile("uImage-local.bin", 10);
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-2.5.bin");

    const qf_test::ProcessResult person =
        f.run({"list", "--partition", "Kernel", repository.url()});
    QVERIFY2(qf_test::exited_with(person, 0), qf_test::describe(person).c_str());
    const QStringList rows = QString::fromStdString(person.out).split('\n', Qt::SkipEmptyParts);
    // The fields are status, name, date, size and identifier, separated by tabs. The status is
    // empty because neither image is cached, and 2.7 comes before 2.6. The cached 2.5 is missing
    // because a list of a repository shows only what that repository offers.
    QCOMPARE(rows,
             (QStringList{
                 "\tuImage-2.7.bin\t17-Aug-2007 12:34\t?\t" + repository.url("uImage-2.7.bin"),
                 "\tuImage-2.6.bin\t17-Aug-2007 12:34\t?\t" + repository.url("uImage-2.6.bin"),
             }));
    QCOMPARE(QString::fromStdString(person.err), QString());

    // Without a repository: every image the cache holds, as "All known" shows them.
    const qf_test::ProcessResult known = f.run({"list", "--partition", "Kernel"});
    QVERIFY2(qf_test::exited_with(known, 0), qf_test::describe(known).c_str());
    // The name column holds the whole identifier here, the date is empty, and the size is that of
    // the cache file. The history entry set above makes the first row "Flashed" and not "Cached".
    QCOMPARE(QString::fromStdString(known.out),
             QStringLiteral("Flashed\thttp://srv/dir/uImage-2.5.bin\t\t1536\thttp://srv/dir/"
                            "uImage-2.5.bin\n"
                            "Cached\tfile://uImage-local.bin\t\t10\tfile://uImage-local.bin\n"));

    const qf_test::ProcessResult program = f.run({"list", "--json", "--partition", "1"});
    QVERIFY2(qf_test::exited_with(program, 0), qf_test::describe(program).c_str());
    const QList<QJsonObject> objects = jsonLines(program.out);
    // Nothing in the cache is for partition 1, yet the closing result object must still come, with
    // a count of 0.
    QCOMPARE(valuesOf(objects, "image", "identifier"), QStringList());
    QCOMPARE(valuesOf(objects, "result", "images"), QStringList{"0"});

    const qf_test::ProcessResult all = f.run({"list", "--json"});
    const QList<QJsonObject> cached = jsonLines(all.out);
    QCOMPARE(valuesOf(cached, "image", "identifier"),
             (QStringList{"http://srv/dir/uImage-2.5.bin", "file://uImage-local.bin"}));
    // No partition: no flash history to tell "Flashed" by.
    QCOMPARE(valuesOf(cached, "image", "status"), (QStringList{"cached", "cached"}));
    QCOMPARE(valuesOf(cached, "image", "cached"), (QStringList{"true", "true"}));
}

void TestCliCatalogue::loadCachesVerifiedImagesAndStopsAtAFailure() {
    qsim::Testbed bed;
    CliRun f(bed);
    TestRepository repository;
    const QByteArray image = bytes(300000, 2);
    // The same bytes serve as the image and as the source of its digest, so verification succeeds.
    repository.publish("uImage-2.6.bin", image, image);
    const QString url = repository.url("uImage-2.6.bin");

    const qf_test::ProcessResult r = f.run({"load", "--json", url});
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    const QString cacheFile =
        ":127.0.0.1:" + QString::number(repository.server.port()) + ":img:uImage-2.6.bin";
    QCOMPARE(contentOf(f.sandbox.cacheFolder() + '/' + cacheFile), image);
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(valuesOf(objects, "phase", "phase"), QStringList{"load"});
    // How many progress lines come depends on how the data arrives, so the test asks only for at
    // least one.
    QVERIFY(!valuesOf(objects, "progress", "bytes").isEmpty());
    QCOMPARE(valuesOf(objects, "loaded", "identifier"), QStringList{url});
    QCOMPARE(valuesOf(objects, "result", "status"), QStringList{"0"});
    const qf_test::ProcessResult listed = f.run({"list", "--json"});
    QCOMPARE(valuesOf(jsonLines(listed.out), "image", "status"), QStringList{"cached"});

    // Cached already: nothing is fetched again; a 404 after it ends the command.
    repository.list({"uImage-2.6.bin", "uImage-2.9.bin", "SHA256SUMS"});
    // uImage-2.9.bin gets a place in the listing and a checksum line but no content, so its
    // failure comes from the download itself and not from a missing digest.
    repository.serve("SHA256SUMS",
                     sha256(image) + "  uImage-2.6.bin\n" + sha256("") + "  uImage-2.9.bin\n");
    // The server's record also holds the requests of the first load, so the loop below starts at
    // the count taken here and looks only at what this second load asks for.
    const std::size_t requests = repository.server.requests().size();
    const QString missing = repository.url("uImage-2.9.bin");
    // The cached image goes first, so the command has to get past it before the missing one ends
    // it.
    const qf_test::ProcessResult again = f.run({"load", url, missing});
    QVERIFY2(qf_test::exited_with(again, 1), qf_test::describe(again).c_str());
    QCOMPARE(QString::fromStdString(again.err), "Loading:\nquorvel-flasher: the download of " +
                                                    missing + " failed: HTTP 404 Not Found\n");
    for (std::size_t i = requests; i < repository.server.requests().size(); ++i)
        QVERIFY(repository.server.requests()[i].target != "/img/uImage-2.6.bin");
}

// A reset halfway leaves the part; the next load asks for the rest only,
// says where it resumed and verifies the whole.
void TestCliCatalogue::loadResumesWhereABrokenDownloadStopped() {
    qsim::Testbed bed;
    CliRun f(bed);
    TestRepository repository;
    // 3 << 20 is 3145728 bytes, so the reset after half of them comes at 1572864.
    const QByteArray image = bytes(3 << 20, 4);
    repository.publish("uImage-2.6.bin", image, image);
    qf_test::HttpResponse file;
    file.body = image.toStdString();
    // The ETag stays the same in both answers, which lets a client tell that the file has not
    // changed and that the kept part still fits. Byte ranges must be on for the server to send
    // only the rest.
    file.headers = {{"ETag", "\"v1\""}};
    file.ranges = true;
    // A copy, so that both answers agree in body, ETag and ranges and differ only in the reset.
    qf_test::HttpResponse broken = file;
    broken.reset_after = image.size() / 2;
    repository.serve("uImage-2.6.bin", broken);
    const QString url = repository.url("uImage-2.6.bin");

    const qf_test::ProcessResult first = f.run({"load", "--json", url});
    QVERIFY2(qf_test::exited_with(first, 1), qf_test::describe(first).c_str());
    // The names begin with a dot, so QDir leaves them out unless Hidden is given.
    const QFileInfoList parts =
        QDir(f.sandbox.cacheFolder()).entryInfoList({".part-*"}, QDir::Files | QDir::Hidden);
    QCOMPARE(parts.size(), 2); // the data and its record
    // The size is measured, not assumed to be half the image, because a reset can lose bytes that
    // were already sent. The listing is sorted by name, and its first entry is taken as the data.
    const qint64 kept = parts.first().size();
    QVERIFY(kept > 0);

    repository.serve("uImage-2.6.bin", file);
    const qf_test::ProcessResult second = f.run({"load", "--json", url});
    QVERIFY2(qf_test::exited_with(second, 0), qf_test::describe(second).c_str());
    const QStringList resumed = valuesOf(jsonLines(second.out), "progress", "resumed_from");
    QVERIFY(!resumed.isEmpty());
    QCOMPARE(resumed.last(), QString::number(kept));
    // The image must be the last thing the second load asks for, since only the newest request is
    // examined.
    const qf_test::HttpRequest asked = repository.server.requests().back();
    QCOMPARE(asked.target, std::string("/img/uImage-2.6.bin"));
    // The range is open at its end: with 1572864 bytes kept, the header is "bytes=1572864-", and
    // the first byte asked for is the one after the kept part.
    QVERIFY(std::find(asked.headers.begin(), asked.headers.end(),
                      std::pair<std::string, std::string>(
                          "Range", "bytes=" + std::to_string(kept) + "-")) != asked.headers.end());
    const QString cacheFile =
        ":127.0.0.1:" + QString::number(repository.server.port()) + ":img:uImage-2.6.bin";
    QCOMPARE(contentOf(f.sandbox.cacheFolder() + '/' + cacheFile), image);
    // The finished file must be the only entry left, with no remains of the part.
    QCOMPARE(cacheEntries(f.sandbox), QStringList{cacheFile});
}

// A line that ends in a line break is matched through to that break; one without is only the
// beginning of a message whose rest can vary.
void TestCliCatalogue::refusalsAndFailures_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");
    const std::string unused =
        "http://127.0.0.1:" + std::to_string(qf_test::HttpServer::unused_port()) + "/img/";
    QTest::newRow("list of no repository URL")
        << QStringList{"list", "ftp://srv/dir"} << 2
        << "quorvel-flasher: the repository must be an http:// or https:// URL: 'ftp://srv/dir'\n";
    // The text stops at "due to " because the reason that follows comes from the network error and
    // is not fixed here.
    QTest::newRow("list of an unreachable repository")
        << QStringList{"list", QString::fromStdString(unused)} << 1
        << "quorvel-flasher: can't access " + QString::fromStdString(unused) + " due to ";
    QTest::newRow("load of an imported image")
        << QStringList{"load", "file://uImage-2.6.bin"} << 2
        << "quorvel-flasher: only http:// and https:// images can be loaded: "
           "'file://uImage-2.6.bin'\n";
    QTest::newRow("load of nothing") << QStringList{"load"} << 2
                                     << "quorvel-flasher: 'load' needs at least one URL or "
                                        "identifier\n";
}

void TestCliCatalogue::refusalsAndFailures() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, line);
    qsim::Testbed bed;
    CliRun f(bed);
    const qf_test::ProcessResult r = f.run(arguments);
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    const QString err = QString::fromStdString(r.err);
    // For the unreachable repository the output must begin with the given text and hold exactly
    // one line break, so the open-ended reason can't spread over more lines. The other rows carry
    // their own line break and need no count.
    QVERIFY2(line.endsWith('\n') ? err.startsWith(line)
                                 : err.startsWith(line) && err.count('\n') == 1,
             r.err.c_str());
}

QTEST_GUILESS_MAIN(TestCliCatalogue)
#include "test_cli_catalogue.moc"
