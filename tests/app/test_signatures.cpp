// Signed checksum lists through the real window, the real HTTP server on
// 127.0.0.1 and the real gpgv, with keys the real gpg made: a good signature
// by a trusted key names the signer in the status cell; a bad one (the list
// changed after signing, a signature of another file) fails the download
// with the file's name and caches nothing; a key that is not trusted, has
// expired or was revoked leaves the image checksum-verified only, with the
// reason; a key file the repository serves beside the list trusts nothing.
// An image's own signature is checked over its body before it is cached:
// good, by an unknown key, or bad (one byte changed after signing), which
// fails the download and keeps nothing. Add Image… checks the signatures
// beside the chosen file in the same ways, refusing a bad one with an alert.
#include "Harness.h"
#include "ServedPages.h"
#include "SigningKeys.h"
#include "core/SignatureText.h"
#include "http_server.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>

using qf_test::HttpResponse;
using qf_test::HttpServer;

namespace {

// The name is shared by the server's route, the directory listing, the line in SHA256SUMS and the
// table lookup, so all of them must change together.
const QString image = QStringLiteral("u-boot-1.bin");
const QByteArray imageData = QByteArray(200000, 'u');

// Writes one line in the form sha256sum prints: hex digest, two spaces, file name. The name is
// fixed to `image` whatever bytes are passed, so hashing other bytes gives a well-formed list
// whose digest does not fit the served image.
QByteArray sumsFor(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "  " +
           image.toUtf8() + "\n";
}

// Replaces a file that is already there. The QFile is closed when the function returns, before the
// caller hands the path to the application.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives -1 when no row shows the name. refresh() checks for that before it selects the row.
int rowOf(const AppRun &run, const QString &name) {
    return int(run.column("package").indexOf(name));
}

// The target is compared whole, path included, as in "/img/u-boot-1.bin". The requests are held in
// a local so that both iterators belong to one vector while the server goes on recording.
bool requested(const HttpServer &server, const std::string &target) {
    const std::vector<qf_test::HttpRequest> requests = server.requests();
    return std::any_of(
        requests.cbegin(), requests.cend(),
        [&](const qf_test::HttpRequest &request) { return request.target == target; });
}

// Of the row that shows `name`, the image's file name unless told.
QString statusToolTip(const AppRun &run, const QString &name = image) {
    return run.table()->model()->index(rowOf(run, name), 0).data(Qt::ToolTipRole).toString();
}

// Reads the same cell as statusToolTip(), but through the interface that screen readers use. A
// missing cell gives an empty string, which then fails the comparison with the tool tip instead of
// crashing the test.
QString accessibleDescription(const AppRun &run) {
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(run.table());
    QAccessibleInterface *cell = table->tableInterface()->cellAt(rowOf(run, image), 0);
    return cell ? cell->text(QAccessible::Description) : QString();
}

} // namespace

// The keys are made once and shared by all tests, while each test builds its own Sandbox, server
// and AppRun. They are declared in that order so that the application is destroyed before the
// server it talks to and the folders it writes in.
class TestSignatures : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs once, before the first data function, so the data functions can already sign with
    // keys_. If a check fails here, Qt Test runs none of the tests.
    void initTestCase() {
        QVERIFY(keys_.valid());
        QVERIFY(QDir().mkpath(systemKeys_.path()));
        // The keyring becomes a key file in the folder that useKeys() passes first. The stranger's
        // key is not trusted through it, which the unknown-key rows and the test of user keys
        // depend on.
        QVERIFY(QFile::copy(keys_.keyring(), systemKeys_.filePath("vendor.gpg")));
    }
    // Qt Test calls this before each data row, not just once for each test function.
    void init() { Sandbox::clearFlashHistory(); }

    // An empty signature name means that no separate signature is listed or served. The note need
    // only be part of the tool tip or of the failure's reason, so a row can give just the words
    // that matter to it.
    void loadChecksTheListsSignature_data() {
        QTest::addColumn<QString>("signatureName"); // the file beside SHA256SUMS, or none
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("sums"); // SHA256SUMS as served
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("note"); // in the tool tip, or in the failure's reason
        const QByteArray sums = sumsFor(imageData);
        // Signs the list as it was before any change. Rows that need a mismatch alter the served
        // list afterwards and leave the signature as it is.
        const auto sign = [&](SigningKeys::Signer signer, SigningKeys::Form form) {
            return keys_.sign(signer, sums, form);
        };
        // Both values go into one arg() call, which fills the two places in a single pass; a
        // percent sign in the user id could not be taken for the second place.
        const QString trusted =
            QStringLiteral("Signed by %1 (%2); SHA-256 verified against SHA256SUMS")
                .arg(SigningKeys::userId(SigningKeys::Trusted),
                     signature_status::grouped(keys_.fingerprint(SigningKeys::Trusted)));
        QTest::newRow("good, binary .sign")
            << "SHA256SUMS.sign" << sign(SigningKeys::Trusted, SigningKeys::Binary) << sums
            << "Cached" << trusted;
        QTest::newRow("good, armoured .asc")
            << "SHA256SUMS.asc" << sign(SigningKeys::Trusted, SigningKeys::Armoured) << sums
            << "Cached" << trusted;
        QTest::newRow("good, binary .gpg")
            << "SHA256SUMS.gpg" << sign(SigningKeys::Trusted, SigningKeys::Binary) << sums
            << "Cached" << trusted;
        // A clear-signed list carries its signature in its own text, so it is served as SHA256SUMS
        // itself and there is no file beside it.
        QTest::newRow("good, clear-signed")
            << QString() << QByteArray() << sign(SigningKeys::Trusted, SigningKeys::ClearSigned)
            << "Cached" << trusted;
        // The added line leaves the digest line alone, so the image still matches the list. Only
        // the signature check can make this row fail.
        QTest::newRow("list changed after signing")
            << "SHA256SUMS.sig" << sign(SigningKeys::Trusted, SigningKeys::Binary)
            << sums + "# one more line\n"
            << "Failed"
            << "SHA256SUMS does not match its signature SHA256SUMS.sig";
        // The first six hex digits of the digest are overwritten inside the signed text, and the
        // signature block stays. The digest no longer fits the image either, yet the reason must
        // name the signature.
        QTest::newRow("clear-signed list changed after signing")
            << QString() << QByteArray()
            << sign(SigningKeys::Trusted, SigningKeys::ClearSigned).replace(sums.left(6), "000000")
            << "Failed"
            << "the signature of SHA256SUMS does not match its text";
        // The signature is genuine and by a trusted key, but over other bytes. A trusted signer is
        // therefore not enough: the signature must belong to this list.
        QTest::newRow("signature of another file")
            << "SHA256SUMS.asc"
            << keys_.sign(SigningKeys::Trusted, "another list\n", SigningKeys::Armoured) << sums
            << "Failed"
            << "SHA256SUMS does not match its signature SHA256SUMS.asc";
        // An unknown key is not a bad signature: the download succeeds on its checksum alone. The
        // tool tip gives the fingerprint, so that the user can find the key and add it.
        QTest::newRow("unknown key")
            << "SHA256SUMS.sign" << sign(SigningKeys::Stranger, SigningKeys::Binary) << sums
            << "Cached"
            << "SHA-256 verified against SHA256SUMS; signed by an unknown key " +
                   signature_status::grouped(keys_.fingerprint(SigningKeys::Stranger)) +
                   "; add it under Trusted Keys to trust it";
        QTest::newRow("expired key")
            << "SHA256SUMS.sign" << sign(SigningKeys::Expired, SigningKeys::Binary) << sums
            << "Cached"
            << "which has expired";
        QTest::newRow("revoked key")
            << "SHA256SUMS.sign" << sign(SigningKeys::Revoked, SigningKeys::Binary) << sums
            << "Cached"
            << "which was revoked";
        // One byte over the limit: (1 << 20) + 1 is 1048577 bytes. The content is no signature at
        // all, but the size is what must be reported. A signature that could not be fetched does
        // not fail the download; it only leaves the list unsigned.
        QTest::newRow("signature over 1 MiB")
            << "SHA256SUMS.asc" << QByteArray((1 << 20) + 1, '-') << sums << "Cached"
            << "SHA-256 verified against SHA256SUMS; its signature SHA256SUMS.asc could not be "
               "checked: it could not be fetched: larger than 1 MiB";
        QTest::newRow("no signature") << QString() << QByteArray() << sums << "Cached"
                                      << "SHA-256 verified against SHA256SUMS";
    }

    // Serves one row's files, loads the image through the window and then looks at the outcome
    // from both sides: the status column, and either the cache and failure reason or the cell's
    // tool tip.
    void loadChecksTheListsSignature() {
        QFETCH(QString, signatureName);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, sums);
        QFETCH(QString, status);
        QFETCH(QString, note);
        // In the clear-signed rows the list is itself the output of signing, so an empty one would
        // mean that there is nothing to test.
        QVERIFY(!sums.isEmpty());
        Sandbox sandbox;
        HttpServer server;
        QStringList names{image, QStringLiteral("SHA256SUMS")};
        if (!signatureName.isEmpty()) {
            names << signatureName;
            server.route("/img/" + signatureName.toStdString(), body(signature));
        }
        // The listing is made only after the signature's name was added, because the application
        // learns from it which files lie beside the image.
        server.route("/img/", listing(names));
        server.route("/img/" + image.toStdString(), body(imageData));
        server.route("/img/SHA256SUMS", body(sums));
        AppRun run([&](TestServices &services) { useKeys(services); });
        load(run, server);

        QCOMPARE(run.column("status").value(rowOf(run, image)), status);
        // The cache and the downloads both know an image by its full address: the folder's URL
        // followed by the file name.
        const QString identifier = QString::fromStdString(server.url("/img/")) + image;
        if (status == "Failed") {
            QVERIFY(!run.controller->session().cache().contains(identifier));
            const QString reason =
                run.controller->session().downloads().failureOf(identifier).value_or(QString());
            // When no failure was recorded the reason is an empty string. The notes of the failing
            // rows are not empty, so that case fails here too.
            QVERIFY2(reason.contains(note), qPrintable(reason));
            // Nothing of the image is kept, not even a part to resume.
            QCOMPARE(cacheEntries(sandbox), QStringList());
        } else {
            QVERIFY2(statusToolTip(run).contains(note), qPrintable(statusToolTip(run)));
            QCOMPARE(accessibleDescription(run), statusToolTip(run));
        }
    }

    // The image comes while its list's detached signature is fetched and
    // checked, and its whole body waits in the part file for the verdict:
    // kept once a good signature is in, dropped for a bad one, which is the
    // reason even when the altered list's digest did not match the image.
    void imageWaitsForTheListsSignature_data() {
        QTest::addColumn<QByteArray>("sums"); // as served; the signature is of sumsFor(imageData)
        QTest::addColumn<bool>("matches");    // whether the image has the digest it gives
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("note"); // in the tool tip, or in the failure's reason
        const QString altered =
            QStringLiteral("SHA256SUMS does not match its signature SHA256SUMS.sign");
        QTest::newRow("good") << sumsFor(imageData) << true << "Cached"
                              << "Signed by " + SigningKeys::userId(SigningKeys::Trusted);
        // The digest line is intact, so the image passes its checksum and its whole body can wait
        // in the part file. Only the late signature shows that the list was altered.
        QTest::newRow("list changed after signing") << sumsFor(imageData) + "# one more line\n"
                                                    << true << "Failed" << altered;
        // Hashing as many bytes of 'v' gives a valid list with a wrong digest. The checksum
        // mismatch can be known before the signature arrives, but the reason reported must still
        // be the signature's.
        QTest::newRow("digest changed after signing")
            << sumsFor(QByteArray(imageData.size(), 'v')) << false << "Failed" << altered;
    }
    // Holds the signature back to look at the state in between: the image is there but neither
    // cached nor failed. Only then does it wait for the verdict and check the outcome.
    void imageWaitsForTheListsSignature() {
        QFETCH(QByteArray, sums);
        QFETCH(bool, matches);
        QFETCH(QString, status);
        QFETCH(QString, note);
        Sandbox sandbox;
        HttpServer server;
        HttpResponse signature =
            body(keys_.sign(SigningKeys::Trusted, sumsFor(imageData), SigningKeys::Binary));
        // The delay must stay longer than the two-second timeouts of the checks below. With a
        // shorter one the verdict could come in before they have looked at the waiting download.
        signature.delay = std::chrono::seconds(3);
        server.route("/img/", listing({image, "SHA256SUMS", "SHA256SUMS.sign"}));
        server.route("/img/" + image.toStdString(), body(imageData));
        server.route("/img/SHA256SUMS", body(sums));
        server.route("/img/SHA256SUMS.sign", signature);
        AppRun run([&](TestServices &services) { useKeys(services); });
        // load() is not used here because it returns only when no download is left, and the state
        // in between would be gone by then.
        refresh(run, server);
        run.controller->load();
        Session &session = run.controller->session();
        const QString identifier = QString::fromStdString(server.url("/img/")) + image;
        // Gives -1 when the download does not exist, which tells that case from a part file that
        // is still empty. The matching rows wait until it reaches all 200000 bytes; the row with
        // the wrong digest waits only until the image was requested.
        const auto partSize = [&] {
            const platform::URLDownload *download = session.downloads().downloadFor(identifier);
            return download ? QFileInfo(download->temporaryPath()).size() : -1;
        };
        // Well before the signature is served.
        if (matches)
            QTRY_COMPARE_WITH_TIMEOUT(partSize(), qint64(imageData.size()), 2000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(requested(server, "/img/" + image.toStdString()), 2000);
        // Having every byte is not the end of the download: it stays open, and the image stays out
        // of the cache, until the signature has been checked.
        QVERIFY(session.downloads().downloading(identifier));
        QVERIFY(!session.cache().contains(identifier));

        // The timeout has to cover the signature's three-second delay as well as the run of gpgv.
        QTRY_VERIFY_WITH_TIMEOUT(!session.downloads().downloading(identifier), 30000);
        AppRun::settle();
        QCOMPARE(run.column("status").value(rowOf(run, image)), status);
        if (status == "Failed") {
            const QString reason = session.downloads().failureOf(identifier).value_or(QString());
            QVERIFY2(reason.contains(note), qPrintable(reason));
            QCOMPARE(cacheEntries(sandbox), QStringList());
        } else {
            QVERIFY2(statusToolTip(run).startsWith(note), qPrintable(statusToolTip(run)));
        }
    }

    // The image's own signature is checked over its whole body before it is
    // cached, with or without a checksum file beside it.
    void loadChecksTheImagesSignature_data() {
        QTest::addColumn<QString>("signatureName"); // the image's signature beside it
        QTest::addColumn<QByteArray>("signature");  // as served; none: the link is dead
        QTest::addColumn<QByteArray>("served");     // the image as served
        QTest::addColumn<bool>("list");             // SHA256SUMS of the image as served
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("note"); // the tool tip, or in the failure's reason
        QTest::addColumn<bool>("trusted"); // whether the mark counts as signed by a trusted key
        const auto sign = [&](SigningKeys::Signer signer, SigningKeys::Form form) {
            return keys_.sign(signer, imageData, form);
        };
        // A change of one byte in 200000, at the same length, so a comparison of sizes could not
        // find it.
        QByteArray altered = imageData;
        altered[1000] = 'v';
        // Ends in a separator because the checksum's part follows. A full note then reads "Signed
        // by … (…); SHA-256 verified against SHA256SUMS".
        const QString signedBy =
            QStringLiteral("Signed by %1 (%2); ")
                .arg(SigningKeys::userId(SigningKeys::Trusted),
                     signature_status::grouped(keys_.fingerprint(SigningKeys::Trusted)));
        const QString verified = QStringLiteral("SHA-256 verified against SHA256SUMS");
        const QString unchecked = QStringLiteral("SHA-256 not checked against a checksum file");
        // Begins with a separator, because the remark on an untrusted signature comes after the
        // checksum's part, where a trusted signer comes before it.
        const QString unknown =
            "; u-boot-1.bin.sig: signed by an unknown key " +
            signature_status::grouped(keys_.fingerprint(SigningKeys::Stranger)) +
            "; add it under Trusted Keys to trust it";
        const QString changed = QStringLiteral(
            "u-boot-1.bin does not match its signature %1: it was changed after it was signed");
        QTest::newRow("good, binary .sig, with a list")
            << "u-boot-1.bin.sig" << sign(SigningKeys::Trusted, SigningKeys::Binary) << imageData
            << true << "Cached" << signedBy + verified << true;
        QTest::newRow("good, armoured .asc, without a list")
            << "u-boot-1.bin.asc" << sign(SigningKeys::Trusted, SigningKeys::Armoured) << imageData
            << false << "Cached" << signedBy + unchecked << true;
        // With no checksum file, the signature is the only thing that can reveal the change.
        QTest::newRow("image changed after signing, without a list")
            << "u-boot-1.bin.sig" << sign(SigningKeys::Trusted, SigningKeys::Binary) << altered
            << false << "Failed" << changed.arg("u-boot-1.bin.sig") << false;
        // The list is made from the altered bytes, so its digest matches them. A matching checksum
        // must not outweigh a signature that does not fit.
        QTest::newRow("image changed after signing, its list made after")
            << "u-boot-1.bin.asc" << sign(SigningKeys::Trusted, SigningKeys::Armoured) << altered
            << true << "Failed" << changed.arg("u-boot-1.bin.asc") << false;
        QTest::newRow("unknown key, with a list")
            << "u-boot-1.bin.sig" << sign(SigningKeys::Stranger, SigningKeys::Binary) << imageData
            << true << "Cached" << verified + unknown << false;
        QTest::newRow("unknown key, without a list")
            << "u-boot-1.bin.sig" << sign(SigningKeys::Stranger, SigningKeys::Binary) << imageData
            << false << "Cached" << unchecked + unknown << false;
        // The empty signature keeps the file from being routed while the listing still names it,
        // so the server answers 404. This counts as not checked rather than bad, and the image is
        // kept.
        QTest::newRow("linked, but not served")
            << "u-boot-1.bin.sig" << QByteArray() << imageData << false << "Cached"
            << unchecked + "; its signature u-boot-1.bin.sig could not be checked: it could not "
                           "be fetched: HTTP 404 Not Found"
            << false;
    }

    // As for a list's signature, but the tool tip is compared whole, and the mark stored for the
    // cached file is checked too, since later trust decisions are made from it.
    void loadChecksTheImagesSignature() {
        QFETCH(QString, signatureName);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, served);
        QFETCH(bool, list);
        QFETCH(QString, status);
        QFETCH(QString, note);
        QFETCH(bool, trusted);
        Sandbox sandbox;
        HttpServer server;
        // The signature is listed in each row, even where it is not served; that is what makes the
        // dead link.
        QStringList names{image, signatureName};
        if (list) {
            names << QStringLiteral("SHA256SUMS");
            // The digest is taken from the bytes as served, altered or not, so the checksum always
            // matches and the outcome depends on the image's signature.
            server.route("/img/SHA256SUMS", body(sumsFor(served)));
        }
        if (!signature.isEmpty())
            server.route("/img/" + signatureName.toStdString(), body(signature));
        server.route("/img/", listing(names));
        server.route("/img/" + image.toStdString(), body(served));
        AppRun run([&](TestServices &services) { useKeys(services); });
        load(run, server);

        QCOMPARE(run.column("status").value(rowOf(run, image)), status);
        Session &session = run.controller->session();
        const QString identifier = QString::fromStdString(server.url("/img/")) + image;
        const QString path = session.cache().pathOf(identifier);
        if (status == "Failed") {
            QVERIFY(!session.cache().contains(identifier));
            const QString reason = session.downloads().failureOf(identifier).value_or(QString());
            QVERIFY2(reason.contains(note), qPrintable(reason));
            // Nothing of an altered image is kept, not even a part to resume.
            QCOMPARE(cacheEntries(sandbox), QStringList());
            // A refused image must leave no mark either, or a later file at the same path could
            // meet a record that is not its own.
            QVERIFY(!session.cache().marks().recorded(path));
            return;
        }
        QCOMPARE(statusToolTip(run), note);
        QCOMPARE(accessibleDescription(run), statusToolTip(run));
        const std::optional<platform::VerifiedMark> mark = session.cache().marks().current(path);
        QVERIFY(mark.has_value());
        QCOMPARE(mark->sha256,
                 QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex());
        // Without a checksum file the mark still holds the image's digest, but its source is
        // empty: the digest was computed, not compared.
        QCOMPARE(mark->source, list ? QStringLiteral("SHA256SUMS") : QString());
        // This field is for the list's signature, and the list is unsigned here. The image's own
        // signature is kept apart from it and is recorded even when it could not be fetched.
        QVERIFY(!mark->signature);
        QCOMPARE(mark->imageSignature->file, signatureName);
        // Trust is worked out from the mark together with the keys trusted now, so the answer can
        // change after the image was cached.
        QCOMPARE(signature_text::signedByTrustedKey(*mark, &session.trustedKeys()), trusted);
    }

    // Add Image… checks the signatures beside the chosen file: its checksum
    // file's (detached or clear-signed) and its own.
    void addImageChecksTheSignaturesBesideTheFile_data() {
        QTest::addColumn<QStringList>("names"); // the files beside the chosen one
        QTest::addColumn<QByteArrayList>("contents");
        QTest::addColumn<QByteArray>("chosen"); // the chosen file's bytes
        QTest::addColumn<QString>("refusal");   // the alert's detail; empty when it is added
        QTest::addColumn<QString>("note");      // the status cell's tool tip once added
        const QByteArray sums = sumsFor(imageData);
        QByteArray altered = imageData;
        altered[7] = 'x';
        const QString signedBy =
            QStringLiteral("Signed by %1 (%2); ")
                .arg(SigningKeys::userId(SigningKeys::Trusted),
                     signature_status::grouped(keys_.fingerprint(SigningKeys::Trusted)));
        const QString verified = QStringLiteral("SHA-256 verified against SHA256SUMS");
        // The signer comes last here, so that the rows signed by the trusted key can leave it out.
        const auto sign = [&](const QByteArray &data, SigningKeys::Form form,
                              SigningKeys::Signer signer = SigningKeys::Trusted) {
            return keys_.sign(signer, data, form);
        };
        QTest::newRow("good image signature")
            << QStringList{"u-boot-1.bin.sig"}
            << QByteArrayList{sign(imageData, SigningKeys::Binary)} << imageData << QString()
            << signedBy + "SHA-256 not checked against a checksum file";
        // Only the image is signed; the list adds the checksum. The note is the same as for a
        // signed list, because it names the signer and not the file that was signed.
        QTest::newRow("good armoured image signature and a list")
            << QStringList{"u-boot-1.bin.asc", "SHA256SUMS"}
            << QByteArrayList{sign(imageData, SigningKeys::Armoured), sums} << imageData
            << QString() << signedBy + verified;
        QTest::newRow("image changed after signing")
            << QStringList{"u-boot-1.bin.sig"}
            << QByteArrayList{sign(imageData, SigningKeys::Binary)} << altered
            << "u-boot-1.bin does not match its signature u-boot-1.bin.sig: it was changed after "
               "it was signed"
            << QString();
        QTest::newRow("image signed by an unknown key")
            << QStringList{"u-boot-1.bin.sig"}
            << QByteArrayList{sign(imageData, SigningKeys::Binary, SigningKeys::Stranger)}
            << imageData << QString()
            << "SHA-256 not checked against a checksum file; u-boot-1.bin.sig: signed by an "
               "unknown key " +
                   signature_status::grouped(keys_.fingerprint(SigningKeys::Stranger)) +
                   "; add it under Trusted Keys to trust it";
        QTest::newRow("good list signature")
            << QStringList{"SHA256SUMS", "SHA256SUMS.sign"}
            << QByteArrayList{sums, sign(sums, SigningKeys::Binary)} << imageData << QString()
            << signedBy + verified;
        QTest::newRow("good clear-signed list")
            << QStringList{"SHA256SUMS"} << QByteArrayList{sign(sums, SigningKeys::ClearSigned)}
            << imageData << QString() << signedBy + verified;
        // As with downloads, the digest still fits the file. The refusal comes from the list's
        // signature alone.
        QTest::newRow("list changed after signing")
            << QStringList{"SHA256SUMS", "SHA256SUMS.asc"}
            << QByteArrayList{sums + "# one more line\n", sign(sums, SigningKeys::Armoured)}
            << imageData
            << "SHA256SUMS does not match its signature SHA256SUMS.asc: it was changed after it "
               "was signed"
            << QString();
    }

    // Works without a server: the files are written to a folder and the chosen one is given to Add
    // Image… as the panel's answer. A refusal must show one alert and leave neither a package nor
    // a cache entry.
    void addImageChecksTheSignaturesBesideTheFile() {
        QFETCH(QStringList, names);
        QFETCH(QByteArrayList, contents);
        QFETCH(QByteArray, chosen);
        QFETCH(QString, refusal);
        QFETCH(QString, note);
        Sandbox sandbox;
        // Declared before the AppRun, so the folder outlives the application that reads from it.
        const QTemporaryDir folder;
        // Names and contents are matched by position, so a row must give as many of one as of the
        // other.
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY(writeFile(folder.filePath(names.at(i)), contents.at(i)));
        const QString path = folder.filePath(image);
        QVERIFY(writeFile(path, chosen));
        AppRun run([&](TestServices &services) { useKeys(services); });
        run.typeRepository("All known");
        // The answer has to be in place before add() is called, because the file panel asks for it
        // from there.
        run.desktop.openPanelAnswers = {path};

        run.controller->add();
        // gpgv runs while the window goes on.
        QVERIFY(run.controller->session().downloads().importing());
        run.waitForImports();
        AppRun::settle();
        const QString identifier = "file://" + image;
        if (!refusal.isEmpty()) {
            QCOMPARE(run.desktop.alerts.size(), 1);
            QCOMPARE(run.desktop.alerts.first().message, "Can't add " + path);
            QCOMPARE(run.desktop.alerts.first().detail, refusal);
            QVERIFY(!run.controller->session().catalogue().packages().contains(identifier));
            QCOMPARE(cacheEntries(sandbox), QStringList());
            return;
        }
        QVERIFY(run.desktop.alerts.isEmpty());
        // Only the image is copied into the cache; the signature and the list that were read
        // beside it are not.
        QCOMPARE(cacheEntries(sandbox), QStringList{image});
        QCOMPARE(run.column("status").value(rowOf(run, identifier)), QStringLiteral("Cached"));
        QCOMPARE(statusToolTip(run, identifier), note);
    }

    // A key the repository serves beside its list is no reason to trust the list.
    void keyServedByTheRepositoryTrustsNothing() {
        Sandbox sandbox;
        HttpServer server;
        const QByteArray sums = sumsFor(imageData);
        // The listing offers two names that look like key files. "SHA256SUMS.gpg.asc" has no
        // route, so it is just a name in the listing.
        server.route("/img/", listing({image, "SHA256SUMS", "SHA256SUMS.gpg", "KEY.asc",
                                       "SHA256SUMS.gpg.asc"}));
        server.route("/img/" + image.toStdString(), body(imageData));
        server.route("/img/SHA256SUMS", body(sums));
        // Here .gpg is the list's signature, made by the stranger. The key that would confirm it
        // is served as KEY.asc in the same folder.
        server.route("/img/SHA256SUMS.gpg",
                     body(keys_.sign(SigningKeys::Stranger, sums, SigningKeys::Binary)));
        server.route("/img/KEY.asc", body(keys_.publicKey(SigningKeys::Stranger, true)));
        AppRun run([&](TestServices &services) { useKeys(services); });
        load(run, server);
        QCOMPARE(run.column("status").value(rowOf(run, image)), QStringLiteral("Cached"));
        QVERIFY2(statusToolTip(run).contains("signed by an unknown key"),
                 qPrintable(statusToolTip(run)));
        // The key must not even be asked for. load() has waited for the downloads to end, so the
        // recorded requests cover the whole run.
        for (const qf_test::HttpRequest &request : server.requests())
            QVERIFY(request.target != "/img/KEY.asc");
    }

    // The question before a flash names who signed the image's list, or the
    // image itself.
    void flashConfirmationNamesTheSigner_data() {
        QTest::addColumn<QString>("signatureName");
        // In the row for the image, SHA256SUMS is served as well but unsigned, so the signer can
        // only come from the image's own signature.
        QTest::addColumn<QByteArray>("signedData"); // what its signature is of
        QTest::newRow("the list") << "SHA256SUMS.sign" << sumsFor(imageData);
        QTest::newRow("the image") << "u-boot-1.bin.sig" << imageData;
    }
    void flashConfirmationNamesTheSigner() {
        QFETCH(QString, signatureName);
        QFETCH(QByteArray, signedData);
        Sandbox sandbox;
        HttpServer server;
        const QByteArray sums = sumsFor(imageData);
        server.route("/img/", listing({image, "SHA256SUMS", signatureName}));
        server.route("/img/" + image.toStdString(), body(imageData));
        server.route("/img/SHA256SUMS", body(sums));
        server.route("/img/" + signatureName.toStdString(),
                     body(keys_.sign(SigningKeys::Trusted, signedData, SigningKeys::Binary)));
        AppRun run([&](TestServices &services) { useKeys(services); });
        load(run, server);
        QVERIFY(run.button("flashButton")->isEnabled());
        // Queued before the click, because the question that takes this answer is asked as a
        // result of it.
        run.desktop.alertAnswers = {2};
        run.button("flashButton")->click();
        QTRY_COMPARE(run.desktop.alerts.size(), 1);
        QVERIFY(run.desktop.alerts.first().message.startsWith("Do you really want to flash"));
        const QString signer =
            QStringLiteral("Signed by %1 (%2).")
                .arg(SigningKeys::userId(SigningKeys::Trusted),
                     signature_status::grouped(keys_.fingerprint(SigningKeys::Trusted)));
        // The signer must be the last line of the question. The text ends in a full stop here,
        // where the tool tip goes on after a semicolon.
        QVERIFY2(run.desktop.alerts.first().detail.endsWith("\n" + signer),
                 qPrintable(run.desktop.alerts.first().detail));
    }

    // A key the user adds (armoured or binary) is listed with its user id,
    // fingerprint, expiry and folder, and trusted; removing it makes the
    // image it signed unsigned again at once.
    void userKeysAreAddedListedAndRemoved_data() {
        QTest::addColumn<bool>("armoured");
        QTest::newRow("armoured") << true;
        QTest::newRow("binary") << false;
    }
    // Goes through a key's whole life in order: read for display, add, use for an image, remove.
    // Each step checks that trust changes only when it should.
    void userKeysAreAddedListedAndRemoved() {
        QFETCH(bool, armoured);
        Sandbox sandbox;
        HttpServer server;
        const QByteArray sums = sumsFor(imageData);
        server.route("/img/", listing({image, "SHA256SUMS", "SHA256SUMS.asc"}));
        server.route("/img/" + image.toStdString(), body(imageData));
        server.route("/img/SHA256SUMS", body(sums));
        server.route("/img/SHA256SUMS.asc",
                     body(keys_.sign(SigningKeys::Stranger, sums, SigningKeys::Armoured)));
        const QTemporaryDir chosen;
        const QString keyFile = chosen.filePath(armoured ? "stranger.asc" : "stranger.gpg");
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(keys_.publicKey(SigningKeys::Stranger, armoured));
        // Closing writes out what is still buffered, so that the application reads the whole key.
        file.close();
        AppRun run([&](TestServices &services) { useKeys(services); });
        TrustedKeys &trusted = run.controller->session().trustedKeys();
        // The trusted keys are loaded in the background; before that has finished, a key that is
        // not found would prove nothing.
        QTRY_VERIFY(trusted.loaded());
        const QString fingerprint = keys_.fingerprint(SigningKeys::Stranger);

        // The optional tells "not answered yet" from an answer with no keys.
        std::optional<std::vector<key_listing::Key>> shown;
        trusted.read(keyFile, [&](const std::vector<key_listing::Key> &keys, const QString &error) {
            // A failing check returns from the lambda only. `shown` then stays unset, and the wait
            // that follows fails as well.
            QVERIFY2(error.isEmpty(), qPrintable(error));
            shown = keys;
        });
        QTRY_VERIFY(shown.has_value());
        QCOMPARE(shown->size(), std::size_t(1));
        QCOMPARE(shown->front().fingerprint, fingerprint);
        QCOMPARE(shown->front().userId, SigningKeys::userId(SigningKeys::Stranger));
        // Reading a key file to show it must not trust the key; that takes the separate call to
        // add().
        QVERIFY(!trusted.trusts(fingerprint));

        std::optional<QString> added;
        // An empty error means success, so the optional is needed to know that the answer has
        // come. The fingerprint passed is the one just shown to the user.
        trusted.add(keyFile, fingerprint, [&](const QString &error) { added = error; });
        QTRY_VERIFY(added.has_value());
        QVERIFY2(added->isEmpty(), qPrintable(*added));
        QTRY_VERIFY(trusted.trusts(fingerprint));
        const auto entry = std::find_if(
            trusted.entries().cbegin(), trusted.entries().cend(),
            [&](const TrustedKeys::Entry &e) { return e.key.fingerprint == fingerprint; });
        // Tells a key in the user's folder from one in the system folder. Only the former can be
        // removed, as the end of this test checks.
        QVERIFY(!entry->system);
        QVERIFY(entry->key.expires.isValid());
        // The system folder still gives its three keys, so adding one neither replaced nor
        // reclassified any of them.
        QCOMPARE(std::count_if(trusted.entries().cbegin(), trusted.entries().cend(),
                               [](const TrustedKeys::Entry &e) { return e.system; }),
                 3);

        load(run, server);
        QVERIFY2(statusToolTip(run).startsWith("Signed by " +
                                               SigningKeys::userId(SigningKeys::Stranger)),
                 qPrintable(statusToolTip(run)));
        // The cached image is neither loaded again nor refreshed after this. The cell must change
        // because the key went, and it still says that the image had been signed.
        QVERIFY(trusted.remove(fingerprint));
        QTRY_VERIFY(!trusted.trusts(fingerprint));
        AppRun::settle();
        QVERIFY2(statusToolTip(run).endsWith("whose key is no longer trusted"),
                 qPrintable(statusToolTip(run)));
        QCOMPARE(accessibleDescription(run), statusToolTip(run));
        QVERIFY(!trusted.remove(keys_.fingerprint(SigningKeys::Trusted))); // a system key stays
    }

  private:
    // The system folder comes first and the user's second. Both last for the whole run, so a test
    // that adds a key has to remove it again, or the stranger would already be trusted in the next
    // row.
    void useKeys(TestServices &services) {
        services.setKeyringFolders({systemKeys_.path(), userKeys_.path()});
    }

    // Refreshes the repository and selects the image's row.
    static void refresh(const AppRun &run, const HttpServer &server) {
        run.typeRepository(QString::fromStdString(server.url("/img/")));
        run.button("refreshButton")->click();
        // The table is filled only once the refresh has ended, so the row cannot be looked up
        // before that.
        QTRY_VERIFY_WITH_TIMEOUT(!run.controller->refreshing(), 30000);
        AppRun::settle();
        const int row = rowOf(run, image);
        QVERIFY(row >= 0);
        run.selectRow(row);
    }

    static void load(const AppRun &run, const HttpServer &server) {
        refresh(run, server);
        run.controller->load();
        // Waits until no download is left, whether it succeeded or failed, so callers must check
        // the outcome themselves.
        QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
        AppRun::settle();
    }

    SigningKeys keys_;
    QTemporaryDir systemKeys_;
    QTemporaryDir userKeys_;
};

// The class is defined in a source file, so the code that moc generates for it has to be included
// below, after the definition.
QTEST_MAIN(TestSignatures)
#include "test_signatures.moc"
