// Signed checksum lists on the command line: load and flash tell who signed
// the list, or why its signature does not make the image trusted, for a
// person and in JSON. The command runs as a process of its own, loading from
// the tests' HTTP server on 127.0.0.1 and checking with the real gpgv against
// throw-away keys the real gpg made; flash runs the real fwxfer in front of
// the emulated phone.
#include "CliRun.h"
#include "FlashRun.h"
#include "PhoneTool.h"
#include "SigningKeys.h"
#include "rules/package.h"
#include "rules/signature_status.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using signature_status::grouped;

// The full sentence expected for a trusted signer. The fingerprint goes through the program's own
// grouped(), so a change of its grouping changes the expectation too.
QString signedBy(const SigningKeys &keys, SigningKeys::Signer signer) {
    return "Signed by " + SigningKeys::userId(signer) + " (" + grouped(keys.fingerprint(signer)) +
           ")";
}

// The object of `type` in the command's output; an empty one when none is.
QJsonObject objectOf(const QList<QJsonObject> &objects, const QString &type) {
    for (const QJsonObject &object : objects) {
        if (object.value("type").toString() == type)
            return object;
    }
    return {};
}

// The position of the first object of `type`, or -1. Callers compare positions to check the order
// of the output, and -1 sorts before every real position, so presence has to be checked as well.
qsizetype indexOf(const QList<QJsonObject> &objects, const QString &type) {
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (objects[i].value("type").toString() == type)
            return i;
    }
    return -1;
}

} // namespace

// Publishes a kernel image with a chosen signature on a local repository, runs the command on its
// URL and checks what it says about the signer. Without a policy a bad or missing signature is
// only reported and the command still succeeds; with one, the image is refused with status 7. The
// keys and the image are made once and shared by all rows, while repository, testbed and CliRun
// are new in each test.
class TestCliSignatures : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // When this fails, Qt Test skips the test functions, so none of them runs with unusable keys.
    void initTestCase() { QVERIFY(keys_.valid()); }
    // Runs before every data row. It drops the requireSignedImages choice that a row may have
    // stored, which would otherwise make later rows refuse images.
    void init() { Sandbox::clearFlashHistory(); }
    void loadTellsWhoSignedTheList_data();
    void loadTellsWhoSignedTheList();
    void flashTellsTheSignerAndNoLongerTrustsARemovedKey();
    void requireSignedTakesOnlyWhatATrustedKeySigned_data();
    void requireSignedTakesOnlyWhatATrustedKeySigned();

  private:
    // The kernel image in the repository with its SHA256SUMS; `signer`
    // signs the list (a SHA256SUMS.sign beside it) or, with `image`, the
    // image itself (uImage-2.6.bin.sig); none signs nothing.
    void publish(TestRepository &repository, std::optional<SigningKeys::Signer> signer,
                 bool image = false) const;
    // The system's keyring trusts the trusted, the expired and the revoked signer.
    void trustVendorKeys(const CliRun &f) const;

    SigningKeys keys_;
    // The same bytes are published, signed, and compared with the cache file and the partition.
    const QByteArray image_ = bytes(70000, 5);
};

void TestCliSignatures::publish(TestRepository &repository,
                                std::optional<SigningKeys::Signer> signer, bool image) const {
    repository.publish(kernelName, image_, image_);
    if (!signer)
        return;
    // Must equal the served SHA256SUMS byte for byte, since a detached signature covers exact
    // bytes: the hash, two spaces, the file name and a newline.
    const QByteArray sums = sha256(image_) + "  " + kernelName.toUtf8() + "\n";
    const QString signature = image ? kernelName + ".sig" : "SHA256SUMS.sign";
    repository.list({kernelName, "SHA256SUMS", signature});
    repository.serve(signature, keys_.sign(*signer, image ? image_ : sums, SigningKeys::Binary));
}

// Call it before the first run and once for each CliRun: QFile::copy does not create the folder
// and fails when the target exists.
void TestCliSignatures::trustVendorKeys(const CliRun &f) const {
    QVERIFY(QDir().mkpath(f.systemKeyrings()));
    QVERIFY(QFile::copy(keys_.keyring(), f.systemKeyrings() + "/vendor.gpg"));
}

// The person's line must start with `begins` and end with `ends`. Where both hold the whole
// sentence the line is checked closely; the expired and revoked rows leave the part between them
// open.
void TestCliSignatures::loadTellsWhoSignedTheList_data() {
    QTest::addColumn<int>("signer"); // -1: nothing is signed
    QTest::addColumn<bool>("image"); // the image's own signature, not the list's
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QString>("ends"); // the person's line about the signature
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("outcome");
    const QString trusted = signedBy(keys_, SigningKeys::Trusted);
    const QString unknown = "signed by an unknown key " +
                            grouped(keys_.fingerprint(SigningKeys::Stranger)) +
                            "; add it under Trusted Keys to trust it";
    QTest::newRow("trusted key") << int(SigningKeys::Trusted) << false << trusted << trusted << true
                                 << "good";
    QTest::newRow("unknown key") << int(SigningKeys::Stranger) << false << "Not trusted: " + unknown
                                 << unknown << false << "unknown-key";
    QTest::newRow("expired key") << int(SigningKeys::Expired) << false
                                 << "Not trusted: signed by the key "
                                 << ", which has expired" << false << "expired-key";
    QTest::newRow("revoked key") << int(SigningKeys::Revoked) << false
                                 << "Not trusted: signed by the key "
                                 << ", which was revoked" << false << "revoked-key";
    QTest::newRow("the image's own signature, trusted key")
        << int(SigningKeys::Trusted) << true << trusted << trusted << true << "good";
    // For the image's own signature the line names the signature file before the reason; for the
    // list's signature it does not.
    QTest::newRow("the image's own signature, unknown key")
        << int(SigningKeys::Stranger) << true << "Not trusted: uImage-2.6.bin.sig: " + unknown
        << unknown << false << "unknown-key";
    QTest::newRow("not signed") << -1 << false << QString() << QString() << false << QString();
}
void TestCliSignatures::loadTellsWhoSignedTheList() {
    QFETCH(int, signer);
    QFETCH(bool, image);
    QFETCH(QString, begins);
    QFETCH(QString, ends);
    QFETCH(bool, trusted);
    QFETCH(QString, outcome);
    TestRepository repository;
    // The column is an int so that -1 can stand for no signer; any other value is cast back to the
    // enum.
    publish(repository, signer < 0 ? std::nullopt : std::optional(SigningKeys::Signer(signer)),
            image);
    const QString url = repository.url(kernelName);
    qsim::Testbed bed;

    CliRun person(bed);
    trustVendorKeys(person);
    const qf_test::ProcessResult r = person.run({"load", url});
    // Status 0 in every row, the untrusted ones too: without a policy the signature is information
    // only.
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), url + " is in the cache now.");
    // Also guards the lines.at(1) calls below, which need a second line.
    QCOMPARE(lines.size(), signer < 0 ? 1 : 2);
    if (signer >= 0)
        QVERIFY2(lines.at(1).startsWith(begins) && lines.at(1).endsWith(ends), r.out.c_str());

    CliRun program(bed);
    trustVendorKeys(program);
    const qf_test::ProcessResult p = program.run({"load", "--json", url});
    QVERIFY2(qf_test::exited_with(p, 0), qf_test::describe(p).c_str());
    const QList<QJsonObject> objects = jsonLines(p.out);
    QVERIFY2(valuesOf(objects, "invalid", "line").isEmpty(), p.out.c_str());
    // An unsigned image gets no signature object at all, rather than one that says untrusted.
    if (signer < 0) {
        QCOMPARE(indexOf(objects, "signature"), -1);
        return;
    }
    // Right after the image's "loaded" line.
    QCOMPARE(indexOf(objects, "signature"), indexOf(objects, "loaded") + 1);
    const QJsonObject signature = objectOf(objects, "signature");
    QCOMPARE(signature.value("identifier").toString(), url);
    QCOMPARE(signature.value("signs").toString(), image ? "image" : "checksums");
    QCOMPARE(signature.value("signed_file").toString(), image ? kernelName : "SHA256SUMS");
    QCOMPARE(signature.value("file").toString(), image ? kernelName + ".sig" : "SHA256SUMS.sign");
    // The default is the opposite of the expected value, so a missing or non-boolean field fails
    // the comparison instead of passing by chance.
    QCOMPARE(signature.value("trusted").toBool(!trusted), trusted);
    QCOMPARE(signature.value("outcome").toString(), outcome);
    // The stranger's key is not in the keyring, so there is no name to show. Expired and revoked
    // keys are in it and still give their user ID.
    QCOMPARE(signature.value("user_id").toString(),
             signer == SigningKeys::Stranger ? QString()
                                             : SigningKeys::userId(SigningKeys::Signer(signer)));
    if (trusted)
        QCOMPARE(signature.value("fingerprint").toString(),
                 keys_.fingerprint(SigningKeys::Signer(signer)));
    // The JSON reason and the person's line carry the same text. For a trusted key they are equal;
    // otherwise the line is the reason with "Not trusted: " put in front.
    const QString reason = signature.value("reason").toString();
    QCOMPARE(trusted ? reason : "Not trusted: " + reason, lines.at(1));
}

// A key the user added vouches for the image until it is removed; then the
// same cached image reads as not trusted at once.
void TestCliSignatures::flashTellsTheSignerAndNoLongerTrustsARemovedKey() {
    qsim::Testbed bed;
    const qsim::Phone &phone = bed.add_phone(realisticPhone());
    // The vendor keyring is left out on purpose here: trust has to come from the added key alone,
    // or removing that key would change nothing.
    CliRun f(bed);
    const QTemporaryDir files;
    writeFile(files.filePath("vendor.asc"), keys_.publicKey(SigningKeys::Trusted, true));
    QVERIFY(qf_test::exited_with(f.run({"keys", "add", files.filePath("vendor.asc")}), 0));
    TestRepository repository;
    publish(repository, SigningKeys::Trusted);
    const QString url = repository.url(kernelName);

    const qf_test::ProcessResult r = f.run({"flash", "--partition", "Kernel", url});
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    QCOMPARE(QString::fromStdString(r.out),
             signedBy(keys_, SigningKeys::Trusted) +
                 "\nuImage-2.6.bin was written into the partition Kernel.\n");

    QVERIFY(qf_test::exited_with(
        f.run({"keys", "remove", grouped(keys_.fingerprint(SigningKeys::Trusted))}), 0));
    // The first flash can leave the phone off the bus while it restarts, and the second one needs
    // it present.
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    const qf_test::ProcessResult again = f.run({"flash", "--partition", "Kernel", "--json", url});
    // The untrusted image is still written, because this run does not ask for signed images.
    QVERIFY2(qf_test::exited_with(again, 0), qf_test::describe(again).c_str());
    const QList<QJsonObject> objects = jsonLines(again.out);
    // Told before the write begins.
    QVERIFY2(indexOf(objects, "signature") >= 0 &&
                 indexOf(objects, "signature") < indexOf(objects, "phase"),
             again.out.c_str());
    const QJsonObject signature = objectOf(objects, "signature");
    // The default is true, so a missing field fails here.
    QCOMPARE(signature.value("trusted").toBool(true), false);
    // The outcome tells whether the signature itself checks out and stays "good" after the key is
    // removed. Whether the signer is trusted is told by "trusted" alone.
    QCOMPARE(signature.value("outcome").toString(), QStringLiteral("good"));
    QCOMPARE(signature.value("reason").toString(),
             "signed by " + SigningKeys::userId(SigningKeys::Trusted) + " (" +
                 grouped(keys_.fingerprint(SigningKeys::Trusted)) +
                 "), whose key is no longer trusted");
}

// Each row combines a command, a signer, the state of the cache and the source of the policy.
// `why` is the reason inside the error message; when it is empty the command must succeed.
void TestCliSignatures::requireSignedTakesOnlyWhatATrustedKeySigned_data() {
    QTest::addColumn<QString>("command"); // "load" or "flash"
    QTest::addColumn<int>("signer");      // of the list; -1: nothing is signed
    QTest::addColumn<bool>("cached");     // loaded without the policy first
    QTest::addColumn<bool>("remembered"); // the window's choice instead of --require-signed
    QTest::addColumn<QString>("why");     // empty: allowed
    const QString unsigned_ = "it has no signature";
    const QString unknown = "signed by an unknown key " +
                            grouped(keys_.fingerprint(SigningKeys::Stranger)) +
                            "; add it under Trusted Keys to trust it";
    QTest::newRow("load, unsigned") << "load" << -1 << false << false << unsigned_;
    QTest::newRow("load, unknown key")
        << "load" << int(SigningKeys::Stranger) << false << false << unknown;
    QTest::newRow("load, trusted key")
        << "load" << int(SigningKeys::Trusted) << false << false << QString();
    QTest::newRow("load, unsigned, the window's choice")
        << "load" << -1 << false << true << unsigned_;
    QTest::newRow("flash of a URL, unknown key")
        << "flash" << int(SigningKeys::Stranger) << false << false << unknown;
    QTest::newRow("flash of a URL, trusted key")
        << "flash" << int(SigningKeys::Trusted) << false << false << QString();
    QTest::newRow("flash of a cached image, unsigned")
        << "flash" << -1 << true << false << unsigned_;
    QTest::newRow("flash of a cached image, unknown key")
        << "flash" << int(SigningKeys::Stranger) << true << false << unknown;
    QTest::newRow("flash of a cached image, trusted key")
        << "flash" << int(SigningKeys::Trusted) << true << false << QString();
}

void TestCliSignatures::requireSignedTakesOnlyWhatATrustedKeySigned() {
    QFETCH(QString, command);
    QFETCH(int, signer);
    QFETCH(bool, cached);
    QFETCH(bool, remembered);
    QFETCH(QString, why);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(realisticPhone());
    CliRun f(bed);
    trustVendorKeys(f);
    TestRepository repository;
    publish(repository, signer < 0 ? std::nullopt : std::optional(SigningKeys::Signer(signer)));
    const QString url = repository.url(kernelName);
    // A plain load without the policy, which succeeds even for an unsigned image. The refusal then
    // has to come from the check of the cached copy.
    if (cached)
        QVERIFY(qf_test::exited_with(f.run({"load", url}), 0));
    // Stored only after the plain load above, which the setting would otherwise govern too.
    if (remembered) // as Require Signed Images in the window's Package menu keeps it
        Sandbox::setFlashHistory("Options/requireSignedImages", "1");
    // Options go in at index 1, right after the command. A flash ends up as: flash,
    // --partition=Kernel, --require-signed, --json, url.
    QStringList arguments{command, "--json", url};
    if (!remembered)
        arguments.insert(1, "--require-signed");
    if (command == "flash")
        arguments.insert(1, "--partition=Kernel");

    const qf_test::ProcessResult r = f.run(arguments);
    const QString cacheFile = f.sandbox.cacheFolder() + '/' + package::encodeCacheName(url);
    if (why.isEmpty()) {
        QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
        QCOMPARE(contentOf(cacheFile), image_);
        // For a flash the cache is not enough: the bytes must also have reached the phone's
        // partition.
        if (command == "flash")
            QVERIFY(partitionOf(phone, kernelAlt) == image_);
        return;
    }
    // Status 7 stands for the refusal by policy, and the JSON result below repeats it with the
    // failure "not-signed".
    QVERIFY2(qf_test::exited_with(r, 7), qf_test::describe(r).c_str());
    // The message names where the rule came from, the option or the window's setting, so the two
    // sources expect different text.
    const QString rule =
        remembered ? "Require Signed Images (on in the window's Package menu)" : "--require-signed";
    // The verb follows the step that refused, not the command. Flashing a URL that is not cached
    // stops while loading, so its message says "loads"; only a cached image gets as far as
    // "flashes".
    const QString verb = cached ? "flashes" : "loads";
    QCOMPARE(QString::fromStdString(r.err),
             "quorvel-flasher: uImage-2.6.bin is not signed by a trusted key: " + why + "; " +
                 rule + " " + verb + " only images a trusted key signed\n");
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(valuesOf(objects, "result", "failure"), QStringList{"not-signed"});
    QCOMPARE(valuesOf(objects, "result", "status"), QStringList{"7"});
    // Refused before the image was fetched, or before the tool ran.
    QCOMPARE(QFile::exists(cacheFile), cached);
    // An empty status means the flashing tool was not started.
    QCOMPARE(f.toolStatus(), QString());
    // Without this the loop below would pass on an empty list.
    QVERIFY(!repository.server.requests().empty());
    // The list and its signature may be fetched to reach the verdict, but not the image. Cached
    // rows are exempt, since their first load fetched it.
    for (const qf_test::HttpRequest &request : repository.server.requests())
        QVERIFY(cached || request.target != "/img/" + kernelName.toStdString());
}

QTEST_GUILESS_MAIN(TestCliSignatures)
#include "test_cli_signatures.moc"
