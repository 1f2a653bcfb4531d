// `quorvel-flasher keys`: the trusted keys listed, added from a key file and
// removed, by the command as a process of its own running the real gpg on
// throw-away keys, in keyring folders of the test's own.
#include "CliRun.h"
#include "FlashRun.h"
#include "SigningKeys.h"
#include "rules/signature_status.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using signature_status::grouped;

// The exact line expected for a key, four columns parted by tabs: user ID, grouped fingerprint,
// expiry and owner, the last two being for example "never expires" and "user".
QString row(SigningKeys::Signer signer, const QString &fingerprint, const QString &expiry,
            const QString &whose) {
    return SigningKeys::userId(signer) + '\t' + grouped(fingerprint) + '\t' + expiry + '\t' + whose;
}

// A row of that signer's key, whatever its expiry.
bool isRowOf(const QString &line, SigningKeys::Signer signer, const QString &fingerprint,
             const QString &whose) {
    // The tab count is what rejects a missing column: in "id, fingerprint, user" the start and the
    // end would both match by sharing one tab, but the line has two tabs, not three.
    return line.startsWith(SigningKeys::userId(signer) + '\t' + grouped(fingerprint) + '\t') &&
           line.endsWith('\t' + whose) && line.count('\t') == 3;
}

// Dropping empty parts removes the one after the final newline, but blank lines in between as
// well, so a caller cannot notice those.
QStringList lines(const std::string &text) {
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// Tests adding, listing and removing keys, each row with a fresh CliRun and so with its own system
// and user keyring folders. The list and remove tests first call trustKeys(), which gives three
// system keys and one user key; the add tests start with none. Results are checked in what the
// command prints, in the keyring files, and often once more through "keys list --json". The key
// material and the folder of input files are shared by all rows.
class TestCliKeys : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { QVERIFY(keys_.valid()); }
    void addKeepsTheKeysInTheFormGpgvReads_data();
    void addKeepsTheKeysInTheFormGpgvReads();
    void addRefusesAFileWithoutAKey_data();
    void addRefusesAFileWithoutAKey();
    void listShowsEveryKeyAndWhoseItIs();
    void removeTakesOnlyAUserKey_data();
    void removeTakesOnlyAUserKey();

  private:
    // The system's keyring holds the trusted, the expired and the revoked
    // signer; the user has added the stranger's key.
    void trustKeys(const CliRun &f) const;
    QString fingerprint(SigningKeys::Signer signer) const { return keys_.fingerprint(signer); }

    // One set of keys serves every row, so a fingerprint put into a data table is still right when
    // the row runs.
    SigningKeys keys_;
    // Not emptied between rows: a file written by one row is there for the next. The row for a
    // missing file therefore needs a name that no other row writes.
    QTemporaryDir files_;
};

// The folder is made first because QFile::copy() does not create it; nor does it overwrite, so
// this can be called once per CliRun. The stranger's key goes in through the real command, and so
// ends up where "keys remove" looks for it. A failed check here returns to the caller, which
// carries on.
void TestCliKeys::trustKeys(const CliRun &f) const {
    QVERIFY(QDir().mkpath(f.systemKeyrings()));
    QVERIFY(QFile::copy(keys_.keyring(), f.systemKeyrings() + "/vendor.gpg"));
    const QString file = files_.filePath("stranger.asc");
    writeFile(file, keys_.publicKey(SigningKeys::Stranger, true));
    const qf_test::ProcessResult added = f.run({"keys", "add", file});
    QVERIFY2(qf_test::exited_with(added, 0), qf_test::describe(added).c_str());
}

void TestCliKeys::addKeepsTheKeysInTheFormGpgvReads_data() {
    QTest::addColumn<bool>("armoured");
    QTest::newRow("armoured") << true;
    QTest::newRow("binary") << false;
}

// Adds the same key from either form of file and expects the same outcome: the same two lines of
// output, the same kept file and the same listing.
void TestCliKeys::addKeepsTheKeysInTheFormGpgvReads() {
    QFETCH(bool, armoured);
    qsim::Testbed bed;
    CliRun f(bed);
    const QString file = files_.filePath(armoured ? "key.asc" : "key.gpg");
    writeFile(file, keys_.publicKey(SigningKeys::Trusted, armoured));

    const qf_test::ProcessResult r = f.run({"keys", "add", file});
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    const QString trusted = fingerprint(SigningKeys::Trusted);
    QCOMPARE(lines(r.out), (QStringList{row(SigningKeys::Trusted, trusted, "never expires", "user"),
                                        "Trusted from now on, kept in " + f.userKeyrings() + "."}));
    QCOMPARE(QString::fromStdString(r.err), QString());
    // Binary, as gpgv reads it, whichever form the file had.
    const QString kept = f.userKeyrings() + '/' + trusted + ".gpg";
    QCOMPARE(contentOf(kept), keys_.publicKey(SigningKeys::Trusted, false));

    // A second process lists the key, so it must have been found again from the folder. The count
    // is compared as "1" because valuesOf() gives texts.
    const qf_test::ProcessResult listed = f.run({"keys", "list", "--json"});
    QVERIFY2(qf_test::exited_with(listed, 0), qf_test::describe(listed).c_str());
    const QList<QJsonObject> objects = jsonLines(listed.out);
    QCOMPARE(valuesOf(objects, "key", "fingerprint"), QStringList{trusted});
    QCOMPARE(valuesOf(objects, "key", "user_id"),
             QStringList{SigningKeys::userId(SigningKeys::Trusted)});
    QCOMPARE(valuesOf(objects, "key", "keyring"), QStringList{"user"});
    QCOMPARE(valuesOf(objects, "key", "file"), QStringList{kept});
    QCOMPARE(valuesOf(objects, "result", "keys"), QStringList{"1"});
}

// Each row fails for a different reason, and the reason is part of the expected line. A signature
// is valid OpenPGP data, so gpg's complaint about the text file does not apply to it and the
// command has to notice that no key is inside.
void TestCliKeys::addRefusesAFileWithoutAKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // none: the file is not there
    QTest::addColumn<QString>("why");
    QTest::newRow("no such file") << "missing.asc" << QByteArray() << "there is no such file";
    QTest::newRow("text") << "notes.asc" << QByteArray("not a key\n")
                          << "gpg: no valid OpenPGP data found.";
    QTest::newRow("a signature, not a key")
        << "SHA256SUMS.sig" << keys_.sign(SigningKeys::Trusted, "list\n", SigningKeys::Binary)
        << "it holds no key";
}

void TestCliKeys::addRefusesAFileWithoutAKey() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    qsim::Testbed bed;
    CliRun f(bed);
    const QString file = files_.filePath(name);
    // Tests for null, not for empty: a null array means that no file is written, whereas an empty
    // one would still create a file of 0 bytes.
    if (!content.isNull())
        writeFile(file, content);
    // Standard error must be the same in both forms; the difference is on standard output, which
    // carries a result object with --json and nothing without it.
    for (const bool json : {false, true}) {
        QStringList arguments{"keys", "add", file};
        if (json)
            arguments.insert(1, "--json");
        const qf_test::ProcessResult r = f.run(arguments);
        QVERIFY2(qf_test::exited_with(r, 1), qf_test::describe(r).c_str());
        QCOMPARE(QString::fromStdString(r.err),
                 "quorvel-flasher: no key of " + file + " is trusted: " + why + "\n");
        if (json)
            QCOMPARE(valuesOf(jsonLines(r.out), "result", "failure"), QStringList{"key-file"});
        else
            QCOMPARE(QString::fromStdString(r.out), QString());
    }
    // Checked after both runs, so neither may leave a partly added key behind. A folder that was
    // never created counts as empty too.
    QVERIFY(QDir(f.userKeyrings()).isEmpty());
}

// Starts with no keys, which is a success with a sentence of its own and not an error, then lists
// the four keys of trustKeys() as text and as JSON.
void TestCliKeys::listShowsEveryKeyAndWhoseItIs() {
    qsim::Testbed bed;
    CliRun f(bed);
    const qf_test::ProcessResult none = f.run({"keys", "list"});
    QVERIFY2(qf_test::exited_with(none, 0), qf_test::describe(none).c_str());
    QCOMPARE(QString::fromStdString(none.out), QStringLiteral("No key is trusted\n"));

    trustKeys(f);
    const qf_test::ProcessResult r = f.run({"keys", "list"});
    QVERIFY2(qf_test::exited_with(r, 0), qf_test::describe(r).c_str());
    QCOMPARE(QString::fromStdString(r.err), QString());
    // The expired key was made in 2020 to last a day.
    const QStringList rows = lines(r.out);
    QCOMPARE(rows.size(), 4);
    // The order is fixed: the system's keys first, then the user's. These three rows have known
    // expiry texts and are compared whole; the stranger's is matched without its expiry.
    QCOMPARE(rows.at(0), row(SigningKeys::Trusted, fingerprint(SigningKeys::Trusted),
                             "never expires", "system"));
    QCOMPARE(rows.at(1), row(SigningKeys::Expired, fingerprint(SigningKeys::Expired),
                             "expired 2020-01-02", "system"));
    QCOMPARE(rows.at(2),
             row(SigningKeys::Revoked, fingerprint(SigningKeys::Revoked), "revoked", "system"));
    QVERIFY2(isRowOf(rows.at(3), SigningKeys::Stranger, fingerprint(SigningKeys::Stranger), "user"),
             qPrintable(rows.at(3)));

    // The lists keep the order of the rows, so one position means one key throughout: index 1 is
    // the expired key, which is not marked as revoked, and index 2 the revoked one, which is not
    // marked as expired.
    const QList<QJsonObject> objects = jsonLines(f.run({"keys", "list", "--json"}).out);
    QCOMPARE(valuesOf(objects, "key", "keyring"),
             (QStringList{"system", "system", "system", "user"}));
    QCOMPARE(valuesOf(objects, "key", "expired"), (QStringList{"false", "true", "false", "false"}));
    QCOMPARE(valuesOf(objects, "key", "revoked"), (QStringList{"false", "false", "true", "false"}));
    QCOMPARE(valuesOf(objects, "key", "expires").at(1), QStringLiteral("2020-01-02T00:00:00Z"));
}

// Success is 0, a system key 6 and an unknown fingerprint 5, so a script can tell the two refusals
// apart. In both refusals the stranger's key must stay trusted.
void TestCliKeys::removeTakesOnlyAUserKey_data() {
    QTest::addColumn<QStringList>("fingerprint"); // as typed, after "keys remove"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line"); // standard output when it succeeds, else standard error
    QTest::addColumn<bool>("strangerTrusted");
    const QString stranger = fingerprint(SigningKeys::Stranger);
    const QString vendor = fingerprint(SigningKeys::Trusted);
    const QString removed =
        "No longer trusted: the images it signed read as not trusted from now on.";
    QTest::newRow("user key") << QStringList{stranger} << 0 << removed << false;
    QTest::newRow("user key, grouped, lower case")
        << QStringList{grouped(stranger).toLower()} << 0 << removed << false;
    // What the command receives when the grouped fingerprint is typed without quotes: each group
    // is an argument of its own and they have to be joined again.
    QTest::newRow("user key, its groups as words")
        << grouped(stranger).split(' ') << 0 << removed << false;
    // "%1" is the system's keyring folder, which belongs to the row's CliRun and is not known yet
    // while the table is built.
    QTest::newRow("system key") << QStringList{vendor} << 6
                                << SigningKeys::userId(SigningKeys::Trusted) +
                                       " is a key of the system, from %1/vendor.gpg; "
                                       "it is trusted for every user and is not "
                                       "removed here"
                                << true;
    // A well-formed fingerprint, ten groups of four digits, that belongs to none of the keys, so
    // the refusal is about an unknown key and not about bad input.
    QTest::newRow("unknown key")
        << QStringList{"0123 4567 89AB CDEF 0123 4567 89AB CDEF 0123 4567"} << 5
        << "no trusted key has the fingerprint 0123 4567 89AB CDEF 0123 4567 89AB CDEF 0123 4567; "
           "'quorvel-flasher keys list' lists them"
        << true;
}

// Removes by what the row types, then checks the output, the two keyring files and a fresh
// listing, so that a message of success without a removal would be caught.
void TestCliKeys::removeTakesOnlyAUserKey() {
    QFETCH(QStringList, fingerprint);
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(bool, strangerTrusted);
    qsim::Testbed bed;
    CliRun f(bed);
    trustKeys(f);
    line.replace("%1", f.systemKeyrings());

    const qf_test::ProcessResult r = f.run(QStringList{"keys", "remove"} + fingerprint);
    QVERIFY2(qf_test::exited_with(r, status), qf_test::describe(r).c_str());
    // QFETCH has declared a local named fingerprint, which hides the method; this-> reaches it.
    const QString stranger = this->fingerprint(SigningKeys::Stranger);
    // A removal prints the row of the key it took, then the sentence; a refusal is a single line
    // on standard error.
    if (status == 0) {
        const QStringList out = lines(r.out);
        QCOMPARE(out.size(), 2);
        QVERIFY2(isRowOf(out.at(0), SigningKeys::Stranger, stranger, "user"), r.out.c_str());
        QCOMPARE(out.at(1), line);
        QCOMPARE(QString::fromStdString(r.err), QString());
    } else {
        QCOMPARE(QString::fromStdString(r.err), "quorvel-flasher: " + line + "\n");
    }
    QCOMPARE(QFile::exists(f.userKeyrings() + '/' + stranger + ".gpg"), strangerTrusted);
    // Holds in every row: even when a system key is named, the system's keyring file stays.
    QVERIFY(QFile::exists(f.systemKeyrings() + "/vendor.gpg"));
    const QStringList listed =
        valuesOf(jsonLines(f.run({"keys", "list", "--json"}).out), "key", "fingerprint");
    QCOMPARE(listed.contains(stranger), strangerTrusted);
    // Three system keys plus the stranger's make 4; after a removal 3 are left, so no other key
    // may have gone with it.
    QCOMPARE(listed.size(), strangerTrusted ? 4 : 3);
}

QTEST_GUILESS_MAIN(TestCliKeys)
#include "test_cli_keys.moc"
