// Checksums through the real window against a real HTTP server on 127.0.0.1
// (and a TLS server beside it): every checksum file form verifies a download
// and marks its row; a mismatch leaves nothing and says so; a checksum file
// that cannot be used, a redirect that is not followed and a certificate that
// is not trusted each fail the download with their own reason; a verified
// file changed behind the application's back is not flashed; Add Image…
// checks a checksum file beside the file.
#include "Harness.h"
#include "ServedPages.h"
#include "TlsServer.h"
#include "http_server.h"
#include "process.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <optional>

using qf_test::HttpResponse;
using qf_test::HttpServer;

namespace {

using namespace std::chrono_literals;

QByteArray bytes(std::size_t size, unsigned seed) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(size, seed));
}

// toHex() gives lower-case digits, which is also how the messages about a mismatch are expected to
// show a digest.
QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A failed check returns from this helper only: the test is marked as failed, but its caller goes
// on with the next statement. The file is closed on return, so a caller can set its modification
// time afterwards without a late write changing it again.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

// Gives -1 for a name the table doesn't list. load() checks for that before it selects the row.
int rowOf(const AppRun &run, const QString &name) {
    return int(run.column("package").indexOf(name));
}

// The status cell's tool tip, and its description as assistive technology
// reads it.
QString statusToolTip(const AppRun &run, const QString &name) {
    const QModelIndex cell = run.table()->model()->index(rowOf(run, name), 0);
    return cell.data(Qt::ToolTipRole).toString();
}

// Asks the table's accessibility interface, not the model, so it shows what a screen reader would
// get. The texts in angle brackets stand in for a missing interface or cell: they match no
// expected note, and a failed comparison then says which one was missing.
QString accessibleStatusDescription(const AppRun &run, const QString &name) {
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(run.table());
    if (!table || !table->tableInterface())
        return QStringLiteral("<no table interface>");
    QAccessibleInterface *cell = table->tableInterface()->cellAt(rowOf(run, name), 0);
    return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

// value() gives an empty string for an index out of range, so a row that is missing and a row
// without a status look the same here.
QString statusOf(const AppRun &run, const QString &name) {
    return run.column("status").value(rowOf(run, name));
}

// Compares the whole target, so requests for the page or for other files below /img/ don't count.
std::size_t requestsFor(const HttpServer &server, const std::string &target) {
    std::size_t count = 0;
    for (const qf_test::HttpRequest &request : server.requests())
        count += request.target == target ? 1 : 0;
    return count;
}

const QString image = QStringLiteral("u-boot-1.bin");

// A small image server: a page at /img/ and the files below it. Listing and serving are separate
// steps, so a test can choose how each linked file answers. Routing a path again replaces its
// earlier answer, which list() needs after the constructor's empty page and the cancel test needs
// for its slow image.
class Repository {
  public:
    Repository() { server.route("/img/", listing({})); }

    // Ends in a slash, so folder() + name is the full URL by which the tests ask for an image's
    // cache path and find it in the log.
    QString folder() const { return QString::fromStdString(server.url("/img/")); }
    // Lists `names` on the page; images and checksum files are routed apart.
    void list(const QStringList &names) { server.route("/img/", listing(names)); }
    void serve(const QString &name, const QByteArray &data) {
        server.route("/img/" + name.toStdString(), body(data));
    }
    // For answers that are more than a plain body: a redirect, a 404, a reset or a slow transfer.
    void serve(const QString &name, HttpResponse response) {
        server.route("/img/" + name.toStdString(), std::move(response));
    }
    // Lists the image and a SHA256SUMS that gives its digest.
    void publishVerified(const QByteArray &data) {
        list({image, "SHA256SUMS"});
        serve(image, data);
        serve("SHA256SUMS", sha256(data) + "  " + image.toUtf8() + "\n");
    }
    // Refreshes the folder, selects `name` and loads it until the download ends.
    void load(const AppRun &run, const QString &name) const {
        // The refresh has to come first, since the row is looked up in the table it fills. It also
        // starts a new round for checksum files: a test that counts their requests must allow for
        // one more fetch after each load().
        refresh(run);
        const int row = rowOf(run, name);
        QVERIFY2(row >= 0, qPrintable(run.column("package").join(", ")));
        run.selectRow(row);
        run.controller->load();
        // The list of downloads empties after a failure as well as after a success. This waits for
        // the end only, and the caller has to check the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
        AppRun::settle();
    }
    void refresh(const AppRun &run) const {
        run.typeRepository(folder());
        run.button("refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run.controller->refreshing(), 30000);
        AppRun::settle();
    }

    // Public, so that tests can add routes outside /img/ and look at the requests.
    HttpServer server;
};

// The text of a checksum file (or the answer in its place) for the image
// `data`, by the kind a row names.
HttpResponse checksumFile(const QString &kind, const QByteArray &data) {
    const QByteArray good = sha256(data) + "  " + image.toUtf8() + "\n";
    // Wrong for this image, so that a file that were used would refuse it.
    const QByteArray wrong = sha256("not this image");
    // Several of these hold the right digest in a form that must not be used. "other images" and
    // the three kinds with an altered name give it under another name. "past 1 MiB" puts it after
    // a comment line of 1048577 characters, so a reader that cut the file off or ignored its size
    // would behave differently. In "Latin-1" the byte \374 is an accented letter that is not valid
    // UTF-8, while the line after it is good.
    const std::map<QString, QByteArray> texts = {
        {"good", good},
        {"good twice", good + sha256(data).toUpper() + " *" + image.toUtf8() + "\n"},
        {"bad then good", wrong + "  " + image.toUtf8() + "\n" + good},
        {"other images", sha256(data) + "  u-boot-9.bin\n"},
        {"../NAME", sha256(data) + "  ../" + image.toUtf8() + "\n"},
        {"/path/NAME", sha256(data) + "  /srv/img/" + image.toUtf8() + "\n"},
        {"NAME and a blank", sha256(data) + "  " + image.toUtf8() + " \n"},
        {"bare wrong digest", wrong + "\n"},
        {"past 1 MiB", QByteArray((1 << 20) + 1, '#') + "\n" + good},
        {"Latin-1", "# Pr\374fsummen\n" + good},
    };
    if (kind == "404") {
        HttpResponse missing = body("<html>not found</html>");
        missing.status = 404;
        return missing;
    }
    // The body is the good text, so the row can fail only because of the broken connection and not
    // because of the content.
    if (kind == "reset") {
        HttpResponse reset = body(good);
        reset.reset_after = 0;
        return reset;
    }
    if (kind == "to file")
        return qf_test::redirect_to("file:///etc/passwd");
    // at() throws for a kind that isn't in the map, so a misspelt kind in a row stops the test
    // instead of serving an empty file.
    return body(texts.at(kind));
}

} // namespace

class TestChecksums : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // QTest calls this before each test function and again before each data row, so no row starts
    // with the flash history of the one before.
    void init() { Sandbox::clearFlashHistory(); }
    void everyFormVerifiesTheDownloadAndMarksItsRow_data();
    void everyFormVerifiesTheDownloadAndMarksItsRow();
    void checksumFileForSeveralImagesIsFetchedOncePerRefresh();
    void mismatchLeavesNothingAndSaysSo();
    void downloadIsVerifiedOrFailsWithItsReason_data();
    void downloadIsVerifiedOrFailsWithItsReason();
    void cancelDuringHashingLeavesNothing();
    void uncacheDropsTheMark();
    void verifiedFileChangedBehindTheApplicationsBackIsNotFlashed();
    void uncachedWhileItIsHashedAgainIsNotFlashed();
    void addImageVerifiesAgainstAChecksumFileBesideIt_data();
    void addImageVerifiesAgainstAChecksumFileBesideIt();
};

// The markers are numbered, so the BSD form can put the name before the digest while the test
// passes both in the same order.
void TestChecksums::everyFormVerifiesTheDownloadAndMarksItsRow_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("format"); // %1: the digest, %2: the image's name

    QTest::newRow("SHA256SUMS, text mode") << "SHA256SUMS" << QByteArray("%1  %2\n");
    QTest::newRow("SHA256SUMS, binary mode") << "SHA256SUMS" << QByteArray("%1 *%2\n");
    QTest::newRow("SHA256SUMS, BSD form") << "SHA256SUMS" << QByteArray("SHA256 (%2) = %1\n");
    QTest::newRow("NAME.sha256, bare digest") << image + ".sha256" << QByteArray("%1\n");
    QTest::newRow("NAME.sha256sum, sha256sum line")
        << image + ".sha256sum" << QByteArray("%1  %2\n");
}

void TestChecksums::everyFormVerifiesTheDownloadAndMarksItsRow() {
    QFETCH(QString, source);
    QFETCH(QByteArray, format);
    Sandbox sandbox;
    Repository repository;
    const QByteArray data = bytes(300 * 1024, 3);
    repository.list({image, source});
    repository.serve(image, data);
    // Upper-case digits where the form allows either.
    const QString digest =
        QString::fromLatin1(source == "SHA256SUMS" ? sha256(data) : sha256(data).toUpper());
    // Both values go in with a single arg() call, which doesn't search the inserted text for
    // further markers.
    repository.serve(source, QString::fromLatin1(format).arg(digest, image).toUtf8());
    // Made before the window, so that it also catches what is logged while the window starts.
    LogCapture log;
    AppRun run;

    repository.load(run, image);
    const QString cacheFile = run.controller->cachePath(repository.folder() + image);
    QCOMPARE(contentOf(cacheFile), data);
    QCOMPARE(statusOf(run, image), QStringLiteral("Cached"));
    const QString mark = "SHA-256 verified against " + source;
    QCOMPARE(statusToolTip(run, image), mark);
    QCOMPARE(accessibleStatusDescription(run, image), mark);
    QVERIFY(log.has("verified " + repository.folder() + image + " against " + source));

    // The mark is kept for the next start, and only there for the verified row.
    AppRun next;
    // Only a refresh, no load: this window downloads nothing, so the mark must come from what the
    // first window stored.
    repository.refresh(next);
    QCOMPARE(statusToolTip(next, image), mark);
}

void TestChecksums::checksumFileForSeveralImagesIsFetchedOncePerRefresh() {
    Sandbox sandbox;
    Repository repository;
    const QStringList images = {"u-boot-1.bin", "u-boot-2.bin", "u-boot-3.bin"};
    QByteArray sums;
    for (int i = 0; i < images.size(); ++i) {
        // Each image gets a seed of its own, 10, 11 and 12, and so its own line in SHA256SUMS. A
        // digest looked up under the wrong name would not match.
        const QByteArray data = bytes(20 * 1024, unsigned(10 + i));
        repository.serve(images[i], data);
        sums += sha256(data) + "  " + images[i].toUtf8() + "\n";
    }
    repository.serve("SHA256SUMS", sums);
    repository.list(images + QStringList{"SHA256SUMS"});
    AppRun run;

    repository.refresh(run);
    // Repository::load() can't be used here: it refreshes before each download, and each refresh
    // allows SHA256SUMS to be fetched again. One refresh followed by three loads is what makes a
    // count of 1 meaningful.
    for (const QString &name : images) {
        run.selectRow(rowOf(run, name));
        run.controller->load();
        QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
    }
    AppRun::settle();
    for (const QString &name : images)
        QCOMPARE(statusToolTip(run, name), QStringLiteral("SHA-256 verified against SHA256SUMS"));
    QCOMPARE(requestsFor(repository.server, "/img/SHA256SUMS"), std::size_t(1));

    // A new Refresh fetches it again for the next download.
    run.button("removeButton")->click(); // uncache the selected one, answered "Ok"
    // The last image was still selected after the loop, so it is the one removed above and there
    // is something to download again. The refresh inside load() takes the count from 1 to 2.
    repository.load(run, images.last());
    QCOMPARE(requestsFor(repository.server, "/img/SHA256SUMS"), std::size_t(2));
}

void TestChecksums::mismatchLeavesNothingAndSaysSo() {
    Sandbox sandbox;
    Repository repository;
    const QByteArray data = bytes(200 * 1024, 4);
    // A well-formed digest of other content: the checksum file is readable and names the image, so
    // only the comparison can fail.
    const QByteArray wrong = sha256("another image");
    repository.list({image, "SHA256SUMS"});
    repository.serve(image, data);
    repository.serve("SHA256SUMS", wrong + "  " + image.toUtf8() + "\n");
    LogCapture log;
    AppRun run;

    repository.load(run, image);
    // The whole cache folder is compared, so a partial file left behind would fail this too.
    QCOMPARE(cacheEntries(sandbox), QStringList());
    // A failed download: "Failed", with both digests as its reason.
    QCOMPARE(statusOf(run, image), QStringLiteral("Failed"));
    const QString text = "SHA-256 of " + image + " does not match SHA256SUMS: expected " +
                         QString::fromLatin1(wrong) + ", got " + QString::fromLatin1(sha256(data));
    QCOMPARE(statusToolTip(run, image), text);
    QCOMPARE(accessibleStatusDescription(run, image), text);
    QVERIFY2(log.has(text), qPrintable(log.lines().join('\n')));
    QVERIFY(run.logView()->toPlainText().contains(text));
    QVERIFY(!log.hasPrefix("download finished"));
    // A failed download is told by its row and the log view, without a dialog, and Load stays
    // enabled for another try.
    QVERIFY(run.desktop.alerts.isEmpty());
    QVERIFY(run.button("loadButton")->isEnabled());
}

void TestChecksums::downloadIsVerifiedOrFailsWithItsReason_data() {
    // The checksum files the listing links beside the image, by name, and
    // how each is served (see checksumFile()).
    QTest::addColumn<QVariantMap>("files");
    // How the image is served: "direct", or by a redirect.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("status");
    // The status cell's tool tip: the mark, or the reason; %HTTP and %HTTPS
    // stand for the servers' origins.
    QTest::addColumn<QString>("note");
    const QString sums = QStringLiteral("SHA256SUMS");
    const QString own = image + ".sha256";
    const QString verified = QStringLiteral("SHA-256 verified against SHA256SUMS");
    const QString notNamed = "SHA256SUMS could not be used: does not name " + image;

    // An image without a checksum file linked for it is accepted, but its row gets no mark.
    QTest::newRow("no checksum file") << QVariantMap{} << "direct"
                                      << "Cached"
                                      << "";
    // The linked file holds a digest that is wrong for this image. Were it used although it is
    // named after u-boot-2.bin, the download would fail.
    QTest::newRow("only another image's checksum file")
        << QVariantMap{{"u-boot-2.bin.sha256", "bare wrong digest"}} << "direct"
        << "Cached"
        << "";
    QTest::newRow("SHA256SUMS with the same digest twice")
        << QVariantMap{{sums, "good twice"}} << "direct"
        << "Cached" << verified;
    // One usable file is enough: the 404 for the image's own checksum file doesn't count against
    // the download and doesn't appear in the note.
    QTest::newRow("NAME.sha256 missing, SHA256SUMS usable")
        << QVariantMap{{own, "404"}, {sums, "good"}} << "direct"
        << "Cached" << verified;

    QTest::newRow("SHA256SUMS: connection reset")
        << QVariantMap{{sums, "reset"}} << "direct"
        << "Failed"
        << "SHA256SUMS could not be used: Connection closed";
    // With no other checksum file to turn to, the download fails. It doesn't fall back to being
    // cached without a mark, as an image with no checksum file at all would be.
    QTest::newRow("NAME.sha256: 404") << QVariantMap{{own, "404"}} << "direct"
                                      << "Failed" << own + " could not be used: HTTP 404 Not Found";
    QTest::newRow("SHA256SUMS: redirected to file://")
        << QVariantMap{{sums, "to file"}} << "direct"
        << "Failed"
        << "SHA256SUMS could not be used: the server redirected to file:///etc/passwd, which is "
           "not followed";
    QTest::newRow("SHA256SUMS: past 1 MiB") << QVariantMap{{sums, "past 1 MiB"}} << "direct"
                                            << "Failed"
                                            << "SHA256SUMS could not be used: larger than 1 MiB";
    QTest::newRow("SHA256SUMS: not UTF-8") << QVariantMap{{sums, "Latin-1"}} << "direct"
                                           << "Failed"
                                           << "SHA256SUMS could not be used: not valid UTF-8 text";
    // The digest in the file is the right one for this image but stands under u-boot-9.bin, so the
    // match has to go by name and not by digest.
    QTest::newRow("SHA256SUMS: names other images only")
        << QVariantMap{{sums, "other images"}} << "direct"
        << "Failed" << notNamed;
    QTest::newRow("SHA256SUMS: ../NAME") << QVariantMap{{sums, "../NAME"}} << "direct"
                                         << "Failed" << notNamed;
    QTest::newRow("SHA256SUMS: /path/NAME") << QVariantMap{{sums, "/path/NAME"}} << "direct"
                                            << "Failed" << notNamed;
    QTest::newRow("SHA256SUMS: NAME and a blank")
        << QVariantMap{{sums, "NAME and a blank"}} << "direct"
        << "Failed" << notNamed;
    // The good line comes last, so a reader that let later lines win would wrongly accept the
    // image.
    QTest::newRow("SHA256SUMS: a bad digest, then the good one")
        << QVariantMap{{sums, "bad then good"}} << "direct"
        << "Failed"
        << "SHA256SUMS could not be used: gives " + image + " two different digests";
    // Both reasons are given, the image's own checksum file first. That isn't the order of the
    // links handed to the page: the map sorts its keys, which puts SHA256SUMS before
    // u-boot-1.bin.sha256.
    QTest::newRow("neither usable")
        << QVariantMap{{own, "404"}, {sums, "other images"}} << "direct"
        << "Failed" << own + " could not be used: HTTP 404 Not Found; " + notNamed;

    QTest::newRow("redirected to https, certificate trusted")
        << QVariantMap{{sums, "good"}} << "to trusted https"
        << "Cached" << verified;
    QTest::newRow("redirected to https, certificate not trusted")
        << QVariantMap{{sums, "good"}} << "to untrusted https"
        << "Failed"
        << "the certificate of %HTTPS is self-signed and not trusted";
    // The address on plain HTTP serves the very image that SHA256SUMS describes. Followed, the
    // redirect would end in a verified file, so the row shows that the step from https back to
    // http is itself refused.
    QTest::newRow("redirected to https, then back to http")
        << QVariantMap{{sums, "good"}} << "to https, then http"
        << "Failed"
        << "the server redirected to %HTTP/store/" + image + ", which is not followed";
    QTest::newRow("redirected to file://") << QVariantMap{{sums, "good"}} << "to file"
                                           << "Failed"
                                           << "the server redirected to file:///etc/passwd, which "
                                              "is not followed";
    QTest::newRow("redirected to a port where nothing listens")
        << QVariantMap{{sums, "good"}} << "to a closed port"
        << "Failed"
        << "Connection refused";
    // The image's URL redirects to itself, so only the limit on redirects ends the download.
    QTest::newRow("redirected in a loop") << QVariantMap{{sums, "good"}} << "in a loop"
                                          << "Failed"
                                          << "the server redirected more than 50 times";
}

// The row is "Cached" only with the image verified, or with no checksum file
// linked for it at all; otherwise it is "Failed" with the reason, which the
// log view says too, and nothing is cached.
void TestChecksums::downloadIsVerifiedOrFailsWithItsReason() {
    QFETCH(QVariantMap, files);
    QFETCH(QString, route);
    QFETCH(QString, status);
    QFETCH(QString, note);
    Sandbox sandbox;
    Repository repository;
    QByteArray data;
    for (int i = 0; i < 2000; ++i)
        data += "line " + QByteArray::number(i) + " of an image\n";
    repository.list(QStringList{image} + files.keys());
    // The checksum files are made from the same data as the image, so a "good" one really matches
    // what is served.
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        repository.serve(file.key(), checksumFile(file.value().toString(), data));
    // Lies outside /img/, so the image can be reached here only through a redirect and adds no row
    // to the page.
    const QString elsewhere = "/store/" + image;
    repository.server.route(elsewhere.toStdString(), body(data));
    const QString http = QString::fromStdString(repository.server.url());
    std::optional<TlsServer> tls;
    // Three routes contain "https" and need the TLS server. The one ending in "then http" gives it
    // an address to redirect to; in the other two it gets none and serves the data itself.
    if (route.contains("https")) {
        tls.emplace(data.toStdString(), route.endsWith("then http") ? http + elsewhere : QString());
        QVERIFY2(tls->port() != 0, qPrintable(tls->failure()));
        // The route that goes on to http is trusted too, so that it gets past the certificate and
        // fails at the second redirect.
        if (route != "to untrusted https")
            tls->trust();
    }
    // Where the image's own URL sends the download, if anywhere.
    QString target;
    if (tls)
        target = tls->url(elsewhere);
    else if (route == "to file")
        target = "file:///etc/passwd";
    else if (route == "to a closed port")
        target = QStringLiteral("http://127.0.0.1:%1/").arg(HttpServer::unused_port());
    else if (route == "in a loop")
        target = repository.folder() + image;
    // Without a target, the route "direct", the image is served from its own URL.
    if (target.isEmpty())
        repository.serve(image, data);
    else
        repository.serve(image, qf_test::redirect_to(target.toStdString()));
    AppRun run;

    repository.load(run, image);
    const QString id = repository.folder() + image;
    // %HTTPS has to be replaced first, because %HTTP is the start of it. The other way round,
    // "%HTTPS" would turn into the HTTP origin followed by an "S".
    note.replace("%HTTPS", tls ? tls->url() : QString()).replace("%HTTP", http);
    QCOMPARE(statusOf(run, image), status);
    QCOMPARE(statusToolTip(run, image), note);
    QCOMPARE(accessibleStatusDescription(run, image), note);
    if (status == "Cached") {
        QCOMPARE(contentOf(run.controller->cachePath(id)), data);
        QCOMPARE(run.logView()->toPlainText(), QString());
    } else {
        QCOMPARE(cacheEntries(sandbox), QStringList());
        // The log view's whole text is compared, so the failure must be reported exactly once and
        // with nothing else beside it.
        QCOMPARE(run.logView()->toPlainText(), "Download of " + id + " failed: " + note + "\n");
    }
    QVERIFY(run.desktop.alerts.isEmpty());
}

void TestChecksums::cancelDuringHashingLeavesNothing() {
    Sandbox sandbox;
    Repository repository;
    const QByteArray data = bytes(4 << 20, 6);
    HttpResponse slow = body(data);
    // 4 MiB in pieces of 16 KiB are 256 pieces, and with 20 ms between them the transfer takes
    // about five seconds. That leaves time to press Cancel in the middle of it.
    slow.piece_size = 16 * 1024;
    slow.piece_pause = 20ms;
    repository.publishVerified(data);
    // Has to follow publishVerified(), whose fast answer for the image it replaces. SHA256SUMS
    // stays as it was and matches the data.
    repository.serve(image, slow);
    AppRun run;
    repository.refresh(run);
    run.selectRow(rowOf(run, image));
    // Not Repository::load(), which would wait until the download has ended. The size shown in the
    // row tells instead that the first bytes have arrived.
    run.controller->load();
    QTRY_VERIFY_WITH_TIMEOUT(run.column("size").value(rowOf(run, image)).toLongLong() > 0, 30000);

    run.button("removeButton")->click(); // "Cancel"
    // Gives anything the cancelled download might still report time to arrive, so that a late
    // result would show in the checks below.
    QTest::qWait(200);
    AppRun::settle();
    QCOMPARE(cacheEntries(sandbox), QStringList());
    // A cancelled download leaves the row without a status; "Failed" is for downloads that ended
    // by themselves.
    QCOMPARE(statusOf(run, image), QString());
    QCOMPARE(statusToolTip(run, image), QString());
}

void TestChecksums::uncacheDropsTheMark() {
    Sandbox sandbox;
    Repository repository;
    const QByteArray data = bytes(50 * 1024, 7);
    repository.publishVerified(data);
    AppRun run;
    repository.load(run, image);
    QCOMPARE(statusToolTip(run, image), QStringLiteral("SHA-256 verified against SHA256SUMS"));

    run.button("removeButton")->click(); // "Uncache", answered "Ok"
    AppRun::settle();
    QCOMPARE(cacheEntries(sandbox), QStringList());
    // The same file put back by hand is not verified.
    sandbox.putCacheFile(
        QFileInfo(run.controller->cachePath(repository.folder() + image)).fileName(), data);
    // The file has the same name and the same bytes as the verified one. The row reads "Cached"
    // again but without the mark, so uncaching must forget the verification and not just hide it
    // while the file is gone.
    run.controller->filter();
    AppRun::settle();
    QCOMPARE(statusOf(run, image), QStringLiteral("Cached"));
    QCOMPARE(statusToolTip(run, image), QString());
}

namespace {

// Flash on a verified image hashes it again on a thread of its own: the press
// returns at once, with Flash disabled and the busy sign on, a second Flash
// meanwhile starts nothing, and what follows comes through the event loop.
void pressFlashWhileTheImageIsHashedAgain(const AppRun &run) {
    // The checks after the click run before the event loop gets another turn. If the image were
    // hashed within the click, the question or the error would already be among the alerts.
    run.button("flashButton")->click();
    QVERIFY(run.desktop.alerts.isEmpty());
    QVERIFY(!run.button("flashButton")->isEnabled());
    QVERIFY(!run.action("actionFlash")->isEnabled());
    QVERIFY(!run.progress()->isHidden());
    // Called on the controller because the button and the action are disabled by now, and a click
    // on a disabled button does nothing.
    run.controller->flash();
    QVERIFY(run.desktop.alerts.isEmpty());
}

} // namespace

void TestChecksums::verifiedFileChangedBehindTheApplicationsBackIsNotFlashed() {
    Sandbox sandbox;
    Repository repository;
    const QByteArray data = bytes(64 * 1024, 8);
    repository.publishVerified(data);
    AppRun run;
    repository.load(run, image);
    QVERIFY(run.button("flashButton")->isEnabled());

    // Unchanged, it goes on to the confirmation (declined here).
    run.desktop.alertAnswers = {2};
    pressFlashWhileTheImageIsHashedAgain(run);
    // Runs the event loop until the result of the hashing has arrived. The helper has checked that
    // there was no alert before, so this one comes from that result.
    QTRY_COMPARE(run.desktop.alerts.size(), 1);
    QVERIFY(run.desktop.alerts.first().message.startsWith("Do you really want to flash"));
    QVERIFY(run.button("flashButton")->isEnabled());
    QVERIFY(run.progress()->isHidden());

    // One byte changed, with the same size and modification time.
    const QString path = run.controller->cachePath(repository.folder() + image);
    // Read before the file is rewritten and put back afterwards. With size and time as they were,
    // only hashing the content can reveal the change.
    const QDateTime modified = QFileInfo(path).lastModified();
    QByteArray changed = data;
    // Inverting the bits gives a different byte whatever value was there, so the digest is sure to
    // be that of other content.
    changed[1000] = char(~changed[1000]);
    writeFile(path, changed);
    {
        QFile file(path);
        // Setting the time needs an open file. WriteOnly alone would empty it, whereas ReadWrite
        // keeps the content just written.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The helper expects no alerts when it presses Flash, and the count of 1 below must mean the
    // new one, not the confirmation from the first half.
    run.desktop.alerts.clear();
    pressFlashWhileTheImageIsHashedAgain(run);
    QTRY_COMPARE(run.desktop.alerts.size(), 1);
    QCOMPARE(run.desktop.alerts.first().title, QStringLiteral("Access Quorvel"));
    QCOMPARE(run.desktop.alerts.first().message,
             "The cached file " + QFileInfo(path).fileName() +
                 " changed since it was verified against SHA256SUMS, so it is not flashed. "
                 "Uncache it and load it again.");
    QVERIFY(!run.controller->session().station().job());
    QVERIFY(run.button("flashButton")->isEnabled());
}

// The window answers while the image is hashed again: Uncache, pressed then,
// removes it, and Flash then says it is gone instead of asking.
void TestChecksums::uncachedWhileItIsHashedAgainIsNotFlashed() {
    Sandbox sandbox;
    Repository repository;
    repository.publishVerified(bytes(64 * 1024, 9));
    AppRun run;
    repository.load(run, image);
    pressFlashWhileTheImageIsHashedAgain(run);
    // Pressed before the test returns to the event loop, so the outcome of the hashing can't have
    // been handled yet.
    run.button("removeButton")->click(); // "Uncache", answered "Ok"
    // The first alert is the question about uncaching. The second, which comes once the hashing is
    // over, is Flash reporting the missing image.
    QCOMPARE(run.desktop.alerts.size(), 1);
    QTRY_COMPARE(run.desktop.alerts.size(), 2);
    QCOMPARE(run.desktop.alerts.at(1).message,
             "The image " + image +
                 " is no longer in the cache. Load or add it again to flash it.");
    QCOMPARE(cacheEntries(sandbox), QStringList());
    QVERIFY(!run.controller->session().station().job());
}

// "matches" says whether the digest written beside the image is its own, "added" whether the
// import should go through. Without a checksum file the image is added, but without a mark.
void TestChecksums::addImageVerifiesAgainstAChecksumFileBesideIt_data() {
    QTest::addColumn<QString>("checksumName");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("note");

    QTest::newRow("no checksum file") << "" << true << true << "";
    QTest::newRow("SHA256SUMS that matches")
        << "SHA256SUMS" << true << true << "SHA-256 verified against SHA256SUMS";
    QTest::newRow("NAME.sha256 that matches")
        << image + ".sha256" << true << true << "SHA-256 verified against " + image + ".sha256";
    QTest::newRow("SHA256SUMS that does not match") << "SHA256SUMS" << false << false << "";
}

void TestChecksums::addImageVerifiesAgainstAChecksumFileBesideIt() {
    QFETCH(QString, checksumName);
    QFETCH(bool, matches);
    QFETCH(bool, added);
    QFETCH(QString, note);
    Sandbox sandbox;
    QTemporaryDir folder;
    const QByteArray data = bytes(30 * 1024, 9);
    const QString chosen = folder.filePath(image);
    writeFile(chosen, data);
    const QByteArray digest = matches ? sha256(data) : sha256("something else");
    // The two kinds of file get different forms: SHA256SUMS a line that names the image, the
    // image's own checksum file just the digest.
    if (checksumName == "SHA256SUMS")
        writeFile(folder.filePath(checksumName), digest + " *" + image.toUtf8() + "\n");
    else if (!checksumName.isEmpty())
        writeFile(folder.filePath(checksumName), digest + "\n");
    AppRun run;
    run.typeRepository("All known");
    // The answer has to be there before the action is triggered, as it stands for the file the
    // user picks.
    run.desktop.openPanelAnswers = {chosen};

    run.action("actionAdd")->trigger();
    // The import goes on after trigger() has returned, so its result can be checked only after
    // this wait.
    run.waitForImports();
    AppRun::settle();
    const QString identifier = "file://" + image;
    QCOMPARE(run.controller->session().catalogue().packages().contains(identifier), added);
    QCOMPARE(cacheEntries(sandbox), added ? QStringList{image} : QStringList());
    if (added) {
        QCOMPARE(statusOf(run, identifier), QStringLiteral("Cached"));
        QCOMPARE(statusToolTip(run, identifier), note);
        QVERIFY(run.desktop.alerts.isEmpty());
    } else {
        // Unlike a failed download, a refused import is told in a dialog, with the chosen path in
        // the message and the two digests in the detail.
        QCOMPARE(run.desktop.alerts.size(), 1);
        QCOMPARE(run.desktop.alerts.first().message, "Can't add " + chosen);
        QCOMPARE(run.desktop.alerts.first().detail,
                 "SHA-256 of " + image + " does not match SHA256SUMS: expected " +
                     QString::fromLatin1(digest) + ", got " + QString::fromLatin1(sha256(data)));
    }
}

// These tests press buttons in real windows and read them through the accessibility interface, so
// they need more than the core application that does for the parser's tests.
QTEST_MAIN(TestChecksums)
#include "test_checksums.moc"
