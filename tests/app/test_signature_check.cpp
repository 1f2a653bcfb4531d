// The signature check by the real gpgv against keys the real gpg made: each
// outcome its status lines give, for detached (binary and armoured) and
// clear-signed lists.
#include "SigningKeys.h"
#include "platform/qt/GpgvCheck.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using platform::SignatureResult;
using signature_status::Outcome;

namespace {

// One line in the form of a checksum list: 64 hex digits, two spaces, a file name. The digits
// repeat one run of sixteen four times, which the altered rows rely on.
const QByteArray list =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  boot.img\n";

// The outcome a check of the files reports, waited for in the event loop.
struct Waiter : platform::SignatureCheckDelegate {
    // Empty until the callback runs, so check() can tell no outcome yet from an outcome of any
    // kind.
    std::optional<SignatureResult> result;
    void signatureCheckDidFinish(platform::SignatureCheck &, const SignatureResult &r) override {
        // A copy, so the result outlives the check that reported it.
        result = r;
    }
};

// Returns the path of the new file. The file closes when the QFile goes out of scope, so gpgv
// finds the content complete, and comparing the count written catches a short write.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &content) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

} // namespace

class SignatureCheckTest : public QObject {
    Q_OBJECT
  private slots:
    // When this fails, Qt Test runs none of the tests below, since each one needs the keys.
    void initTestCase() { QVERIFY(keys_.valid()); }

    // In each row the signer signs list; only the checked column varies what is verified. The
    // unary plus turns the enumerators into int to match the column type.
    void outcomes_data() {
        QTest::addColumn<int>("signer");
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("expiring");
        QTest::addColumn<QByteArray>("checked"); // the file the signature is checked against
        QTest::addColumn<int>("kind");
        // replace() acts on each match, so all four runs change: 0123456789abcdef becomes
        // 0124456789abcdef. The length stays the same.
        const QByteArray changed = QByteArray(list).replace("0123", "0124");
        QTest::newRow("good binary")
            << +SigningKeys::Trusted << +SigningKeys::Binary << false << list << +Outcome::Good;
        QTest::newRow("good armoured")
            << +SigningKeys::Trusted << +SigningKeys::Armoured << false << list << +Outcome::Good;
        // Empty here means the signed message is left as it is, not that an empty file is checked.
        QTest::newRow("good clear-signed") << +SigningKeys::Trusted << +SigningKeys::ClearSigned
                                           << false << QByteArray() << +Outcome::Good;
        QTest::newRow("one byte changed")
            << +SigningKeys::Trusted << +SigningKeys::Binary << false << changed << +Outcome::Bad;
        QTest::newRow("clear-signed, one byte changed")
            << +SigningKeys::Trusted << +SigningKeys::ClearSigned << false << changed
            << +Outcome::Bad;
        QTest::newRow("signature of another file")
            << +SigningKeys::Trusted << +SigningKeys::Armoured << false
            << QByteArray("another file\n") << +Outcome::Bad;
        QTest::newRow("unknown key") << +SigningKeys::Stranger << +SigningKeys::Binary << false
                                     << list << +Outcome::UnknownKey;
        QTest::newRow("expired key") << +SigningKeys::Expired << +SigningKeys::Binary << false
                                     << list << +Outcome::ExpiredKey;
        QTest::newRow("revoked key") << +SigningKeys::Revoked << +SigningKeys::Armoured << false
                                     << list << +Outcome::RevokedKey;
        // The key is the trusted one, so the expiry has to be found in the signature and not in
        // the key.
        QTest::newRow("expired signature") << +SigningKeys::Trusted << +SigningKeys::Binary << true
                                           << list << +Outcome::ExpiredSignature;
    }

    void outcomes() {
        QFETCH(int, signer);
        QFETCH(int, form);
        QFETCH(bool, expiring);
        QFETCH(QByteArray, checked);
        QFETCH(int, kind);
        const auto who = SigningKeys::Signer(signer);
        const bool clearSigned = form == SigningKeys::ClearSigned;
        QByteArray signature = keys_.sign(who, list, SigningKeys::Form(form), expiring);
        QVERIFY(!signature.isEmpty());
        // The text lies inside the message, so it is altered there after signing: 01234567 becomes
        // 01244567 wherever it occurs, while the signature stays that of the original text.
        if (clearSigned && !checked.isEmpty()) // the signed text altered inside the message
            signature.replace(list.left(8), checked.left(8));
        // Deletes its files when it goes out of scope, so it has to outlive the check.
        const QTemporaryDir dir;
        platform::SignatureRequest request;
        request.signature = write(dir, QStringLiteral("SHA256SUMS.sig"), signature);
        // A clear-signed message carries its own text, so data stays unset.
        if (!clearSigned)
            request.data = write(dir, QStringLiteral("SHA256SUMS"), checked);
        request.keyrings = {keys_.keyring()};

        const SignatureResult result = check(request);
        QCOMPARE(result.outcome.kind, kind);
        if (kind == Outcome::Good) {
            QCOMPARE(result.outcome.fingerprint, keys_.fingerprint(who));
            QCOMPARE(result.outcome.userId, SigningKeys::userId(who));
        } else if (kind == Outcome::UnknownKey) {
            // The key id may be the whole fingerprint or just its last digits; endsWith accepts
            // both.
            QVERIFY2(keys_.fingerprint(who).endsWith(result.outcome.keyId),
                     qPrintable(result.outcome.keyId));
        } else if (kind != Outcome::Bad) {
            // Expired and revoked keys, and expired signatures, still name their user. A bad
            // signature is held to its kind alone.
            QCOMPARE(result.outcome.userId, SigningKeys::userId(who));
        }
        if (clearSigned && kind == Outcome::Good)
            QCOMPARE(result.signedText, list);
    }

    // Without a keyring every key is unknown, and nothing of the user's is read instead.
    void no_keyring_trusts_nothing() {
        const QTemporaryDir dir;
        platform::SignatureRequest request;
        request.signature = write(dir, QStringLiteral("SHA256SUMS.asc"),
                                  keys_.sign(SigningKeys::Trusted, list, SigningKeys::Armoured));
        request.data = write(dir, QStringLiteral("SHA256SUMS"), list);
        const SignatureResult result = check(request);
        QCOMPARE(result.outcome.kind, +Outcome::UnknownKey);
        // Here the key id has to be the full fingerprint, not just its tail.
        QCOMPARE(result.outcome.keyId, keys_.fingerprint(SigningKeys::Trusted));
    }

    // A file that holds no signature cannot be checked: an error with gpgv's reason.
    void no_signature_is_an_error() {
        const QTemporaryDir dir;
        platform::SignatureRequest request;
        request.signature = write(dir, QStringLiteral("SHA256SUMS.sig"), "not a signature\n");
        request.data = write(dir, QStringLiteral("SHA256SUMS"), list);
        request.keyrings = {keys_.keyring()};
        const SignatureResult result = check(request);
        QCOMPARE(result.outcome.kind, +Outcome::Error);
        // Only the presence of a reason is checked, not its wording.
        QVERIFY(!result.error.isEmpty());
    }

    void fingerprints_in_groups_of_four() {
        // Eighteen digits give four full groups and a rest of two, with no space at the end.
        QCOMPARE(signature_status::grouped(u"0123456789ABCDEF01"),
                 QStringLiteral("0123 4567 89AB CDEF 01"));
    }

  private:
    // Runs the check and waits in the event loop; the outcome never comes
    // from inside the call that starts it.
    static SignatureResult check(const platform::SignatureRequest &request) {
        // Declared before the check, which is given a reference to it, so it is destroyed after
        // it.
        Waiter waiter;
        const auto check = std::make_unique<platform::GpgvCheck>(request, waiter);
        if (waiter.result)
            qFatal("the outcome came before the event loop ran");
        // Runs the event loop until the callback fills the result, for at most 30 seconds. A
        // failure ends the whole program, as QVERIFY cannot return from a function that has a
        // value to give.
        if (!QTest::qWaitFor([&] { return waiter.result.has_value(); }, 30000))
            qFatal("gpgv gave no outcome");
        return *waiter.result;
    }

    // Made once with the test object and shared by all tests and rows.
    SigningKeys keys_;
};

// Gives the event loop that check() waits in without needing a display.
QTEST_GUILESS_MAIN(SignatureCheckTest)
#include "test_signature_check.moc"
