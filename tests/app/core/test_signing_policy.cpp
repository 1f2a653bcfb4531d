// "Require Signed Images" in a session without a window, as the command line
// applies it for one run: Load against the real HTTP server and the real gpgv
// keeps only an image whose checksum list or whose own signature a trusted
// key signed, refusing the others before the image is fetched (or, for an
// image with a signature of its own, once it is checked, keeping nothing of
// it); the run's choice is not remembered, and
// the policy's answer before a flash follows the image's verified mark and
// the keys trusted at that moment.
#include "Harness.h"
#include "ServedPages.h"
#include "SigningKeys.h"
#include "core/Session.h"
#include "http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using qf_test::HttpServer;

namespace {

const QString image = QStringLiteral("u-boot-1.bin");
const QByteArray imageData = QByteArray(100000, 'b');

bool requested(const HttpServer &server, const std::string &target) {
    for (const qf_test::HttpRequest &request : server.requests()) {
        if (request.target == target)
            return true;
    }
    return false;
}

} // namespace

class TestSigningPolicy : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(keys_.valid());
        QVERIFY(QFile::copy(keys_.keyring(), keyrings_.filePath("vendor.gpg")));
    }
    void init() { Sandbox::clearFlashHistory(); }

    void aRunRequiresSignedImagesWithoutRememberingIt_data() {
        QTest::addColumn<QStringList>("linked"); // beside the image in the listing
        QTest::addColumn<QString>("refusal");    // empty when the image is cached
        QTest::addColumn<bool>("checked");       // the image is fetched to check its signature
        QTest::newRow("no checksum list")
            << QStringList() << "u-boot-1.bin is not signed by a trusted key: it has no signature"
            << false;
        QTest::newRow("an unsigned list")
            << QStringList{"SHA256SUMS"}
            << "u-boot-1.bin is not signed by a trusted key: it has no signature" << false;
        QTest::newRow("a list signed by a stranger")
            << QStringList{"SHA256SUMS", "SHA256SUMS.sign"}
            << "u-boot-1.bin is not signed by a trusted key: signed by an unknown key" << false;
        QTest::newRow("a list signed by a trusted key")
            << QStringList{"SHA256SUMS", "SHA256SUMS.gpg"} << QString() << false;
        QTest::newRow("an image signed by a stranger")
            << QStringList{"u-boot-1.bin.asc"}
            << "u-boot-1.bin is not signed by a trusted key: signed by an unknown key" << true;
        QTest::newRow("an image signed by a trusted key, without a list")
            << QStringList{"u-boot-1.bin.sig"} << QString() << true;
        QTest::newRow("an image signed by a trusted key, its list by a stranger")
            << QStringList{"SHA256SUMS", "SHA256SUMS.sign", "u-boot-1.bin.sig"} << QString()
            << true;
    }

    void aRunRequiresSignedImagesWithoutRememberingIt() {
        QFETCH(QStringList, linked);
        QFETCH(QString, refusal);
        QFETCH(bool, checked);
        Sandbox sandbox;
        HttpServer server;
        const QByteArray sums = sumsFor(imageData);
        server.route("/img/", listing(QStringList{image} + linked));
        server.route("/img/" + image.toStdString(), body(imageData));
        server.route("/img/SHA256SUMS", body(sums));
        server.route("/img/SHA256SUMS.sign",
                     body(keys_.sign(SigningKeys::Stranger, sums, SigningKeys::Binary)));
        server.route("/img/SHA256SUMS.gpg",
                     body(keys_.sign(SigningKeys::Trusted, sums, SigningKeys::Binary)));
        server.route("/img/u-boot-1.bin.sig",
                     body(keys_.sign(SigningKeys::Trusted, imageData, SigningKeys::Binary)));
        server.route("/img/u-boot-1.bin.asc",
                     body(keys_.sign(SigningKeys::Stranger, imageData, SigningKeys::Armoured)));
        TestServices services;
        services.setKeyringFolders({keyrings_.path(), QString()});
        Session session(services);
        session.start();
        session.policy().setForThisRun(true);
        QVERIFY(session.policy().required());

        session.scan().start(QString::fromStdString(server.url("/img/")));
        QTRY_VERIFY_WITH_TIMEOUT(!session.scan().running(), 30000);
        const QString identifier = QString::fromStdString(server.url("/img/")) + image;
        QSignalSpy finished(&session.downloads(), &DownloadManager::finished);
        QSignalSpy failed(&session.downloads(), &DownloadManager::failed);
        QVERIFY(session.downloads().load(identifier));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size() + failed.size(), 1, 30000);

        const QString path = session.cache().pathOf(identifier);
        if (refusal.isEmpty()) {
            QVERIFY(session.cache().contains(identifier));
            QCOMPARE(session.policy().flashRefusal(image, session.cache().marks().recorded(path)),
                     std::nullopt);
        } else {
            const QString reason = failed.value(0).value(1).toString();
            QVERIFY2(reason.startsWith(refusal), qPrintable(reason));
            QCOMPARE(session.downloads().failureOf(identifier), reason);
            QVERIFY(session.downloads().refusedByPolicy(identifier));
            QVERIFY(!session.cache().contains(identifier));
            QCOMPARE(requested(server, "/img/" + image.toStdString()), checked);
            QCOMPARE(cacheEntries(sandbox), QStringList());
        }
        QVERIFY(!session.policy().remembered());
        QVERIFY(!Session(services).policy().required());
    }

    // The user's choice is kept for the next session; a run told otherwise
    // follows what it was told.
    void theChoiceIsRememberedAndARunMayOverrideIt() {
        TestServices services;
        Session(services).policy().setRemembered(true);
        Session next(services);
        QVERIFY(next.policy().required());
        next.policy().setForThisRun(false);
        QVERIFY(!next.policy().required());
        QVERIFY(next.policy().remembered());
        QVERIFY(!next.policy().flashRefusal(image, std::nullopt));
        next.policy().setForThisRun(true);
        QCOMPARE(
            next.policy().flashRefusal(image, std::nullopt),
            QStringLiteral("u-boot-1.bin is not signed by a trusted key: it has no signature"));
    }

    // Before a flash the mark's signer must be trusted by the keys as they are
    // now: not while they are still being read, and not once the key has
    // expired or was revoked, although the signature was good when it was made.
    void aFlashNeedsTheSignersKeyTrustedNow_data() {
        QTest::addColumn<int>("signer");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted") << int(SigningKeys::Trusted) << true;
        QTest::newRow("expired since") << int(SigningKeys::Expired) << false;
        QTest::newRow("revoked since") << int(SigningKeys::Revoked) << false;
        QTest::newRow("never trusted") << int(SigningKeys::Stranger) << false;
    }
    void aFlashNeedsTheSignersKeyTrustedNow() {
        QFETCH(int, signer);
        QFETCH(bool, trusted);
        const auto who = SigningKeys::Signer(signer);
        platform::VerifiedMark mark;
        mark.sha256 = QByteArray(64, 'a');
        mark.source = QStringLiteral("SHA256SUMS");
        signature_status::Outcome good;
        good.kind = signature_status::Outcome::Good;
        good.fingerprint = keys_.fingerprint(who);
        good.userId = SigningKeys::userId(who);
        mark.signature = platform::SignatureMark{QStringLiteral("SHA256SUMS.sign"), good, {}};
        TestServices services;
        services.setKeyringFolders({keyrings_.path(), QString()});
        Session session(services);
        session.policy().setForThisRun(true);

        const std::optional<QString> early = session.policy().flashRefusal(image, mark);
        QVERIFY(early && early->contains(QStringLiteral("still being read")));
        session.start();
        QTRY_VERIFY_WITH_TIMEOUT(session.trustedKeys().loaded(), 30000);
        const std::optional<QString> refusal = session.policy().flashRefusal(image, mark);
        QCOMPARE(!refusal, trusted);
        if (refusal)
            QVERIFY2(refusal->startsWith(image + QStringLiteral(" is not signed by a trusted key")),
                     qPrintable(*refusal));
    }

  private:
    static QByteArray sumsFor(const QByteArray &data) {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "  " +
               image.toUtf8() + "\n";
    }

    SigningKeys keys_;
    QTemporaryDir keyrings_;
};

QTEST_MAIN(TestSigningPolicy)
#include "test_signing_policy.moc"
