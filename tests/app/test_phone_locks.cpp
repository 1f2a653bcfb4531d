// Phone locks on their files: which claims keep out which, whom a refusal
// names, and the folder the locks live in. Two claims of one process exclude
// each other as those of two processes do: an flock() belongs to the open
// file, and each claim opens its own.
#include "platform/qt/PhoneLocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id of a process that has ended.
qint64 endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

class TestPhoneLocks : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aClaimKeepsOutTheClaimsOfItsPhone_data();
    void aClaimKeepsOutTheClaimsOfItsPhone();
    void theHolderIsNamedWhileItHoldsThePhone();
    void onlyAPrivateFolderOfTheUsersHoldsLocks_data();
    void onlyAPrivateFolderOfTheUsersHoldsLocks();
    void theFolderIsInTheRuntimeFolderOrWhereASessionsWouldBe_data();
    void theFolderIsInTheRuntimeFolderOrWhereASessionsWouldBe();
};

void TestPhoneLocks::aClaimKeepsOutTheClaimsOfItsPhone_data() {
    QTest::addColumn<QString>("held"); // a port; empty: every phone
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("refused");
    QTest::newRow("the same port") << "1-2"
                                   << "1-2" << true;
    QTest::newRow("another port") << "1-2"
                                  << "1-3" << false;
    QTest::newRow("a port behind a hub") << "1-2"
                                         << "1-2.1" << false;
    QTest::newRow("one port, then every phone") << "1-2"
                                                << "" << true;
    QTest::newRow("every phone, then one port") << ""
                                                << "1-2" << true;
    QTest::newRow("every phone twice") << ""
                                       << "" << true;
}

void TestPhoneLocks::aClaimKeepsOutTheClaimsOfItsPhone() {
    QFETCH(QString, held);
    QFETCH(QString, wanted);
    QFETCH(bool, refused);
    QTemporaryDir runtime;
    const QString folder = runtime.filePath("quorvel-flasher");

    platform::PhoneClaim first = platform::claimPhone(folder, held);
    QVERIFY(first.lock);
    const platform::PhoneClaim second = platform::claimPhone(folder, wanted);
    QCOMPARE(second.busy(), refused);
    QCOMPARE(second.lock != nullptr, !refused);
    QCOMPARE(second.holder, refused ? qint64(::getpid()) : 0);
    QCOMPARE(second.error, QString());

    // Its holder gone, the phone is free again, whoever asks.
    first.lock.reset();
    if (refused)
        QVERIFY(platform::claimPhone(folder, wanted).lock);
}

// The file a claim holds alone names its process while it holds it; a claim
// that let its phone go names no one.
void TestPhoneLocks::theHolderIsNamedWhileItHoldsThePhone() {
    QTemporaryDir runtime;
    const QString folder = runtime.filePath("quorvel-flasher");
    const QByteArray self = QByteArray::number(qint64(::getpid())) + '\n';

    platform::PhoneClaim port = platform::claimPhone(folder, "1-2");
    QVERIFY(port.lock);
    QCOMPARE(contentOf(folder + "/port-1-2.lock"), self);
    QCOMPARE(port.lock->descriptors().size(), 2);
    port.lock->release();
    QCOMPARE(contentOf(folder + "/port-1-2.lock"), QByteArray());

    // A claim of every phone turned away by one port's holder names that
    // holder, not a process that ended with an earlier claim's name left
    // behind.
    QFile stale(folder + "/phones.lock");
    QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write(QByteArray::number(endedProcess()) + '\n');
    stale.close();
    const platform::PhoneClaim again = platform::claimPhone(folder, "1-3");
    QVERIFY(again.lock);
    QCOMPARE(platform::claimPhone(folder, QString()).holder, qint64(::getpid()));
}

void TestPhoneLocks::onlyAPrivateFolderOfTheUsersHoldsLocks_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // empty: the claim is made
    const QString notPrivate = "%1 is not a folder private to this user";
    QTest::newRow("missing: made private") << "missing"
                                           << "";
    QTest::newRow("private") << "private"
                             << "";
    QTest::newRow("open to others") << "open" << notPrivate;
    QTest::newRow("another user's") << "foreign" << notPrivate;
    QTest::newRow("a link to a private folder") << "link" << notPrivate;
    QTest::newRow("a file") << "file" << notPrivate;
}

void TestPhoneLocks::onlyAPrivateFolderOfTheUsersHoldsLocks() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir runtime;
    const QString folder = runtime.filePath("quorvel-flasher");
    const QByteArray path = QFile::encodeName(folder);
    if (kind == "private" || kind == "open" || kind == "foreign")
        QCOMPARE(::mkdir(path.constData(), kind == "open" ? 0755 : 0700), 0);
    if (kind == "foreign") {
        if (::geteuid() != 0)
            QSKIP("only the superuser can give a folder to another user");
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    }
    if (kind == "link") {
        QVERIFY(QDir().mkdir(runtime.filePath("elsewhere")));
        QVERIFY(QFile::link(runtime.filePath("elsewhere"), folder));
    }
    if (kind == "file")
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly));

    const platform::PhoneClaim claim = platform::claimPhone(folder, "1-2");
    QCOMPARE(claim.error, error.isEmpty() ? QString() : error.arg(folder));
    QCOMPARE(claim.lock != nullptr, error.isEmpty());
    QVERIFY(!claim.busy());
    if (error.isEmpty())
        QCOMPARE(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadUser |
                                                      QFile::WriteUser | QFile::ExeUser);
}

void TestPhoneLocks::theFolderIsInTheRuntimeFolderOrWhereASessionsWouldBe_data() {
    QTest::addColumn<QByteArray>("runtime"); // $XDG_RUNTIME_DIR; "-" for none
    QTest::addColumn<bool>("used");
    QTest::newRow("set") << QByteArray("/run/user/4242") << true;
    QTest::newRow("relative, so ignored") << QByteArray("run/user/4242") << false;
    QTest::newRow("not set") << QByteArray("-") << false;
}

// Without a runtime folder of the session, nothing is said on standard
// error: a command's one line there is its own.
void TestPhoneLocks::theFolderIsInTheRuntimeFolderOrWhereASessionsWouldBe() {
    QFETCH(QByteArray, runtime);
    QFETCH(bool, used);
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    if (runtime == "-")
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    QTest::failOnWarning(QRegularExpression(".*"));
    const QString folder = platform::phoneLockFolder();
    qputenv("XDG_RUNTIME_DIR", previous);

    const QString sessions = QStringLiteral("/run/user/%1").arg(::geteuid());
    const QString fallback = QFileInfo(sessions).isDir()
                                 ? sessions + "/quorvel-flasher"
                                 : QStringLiteral("/tmp/quorvel-flasher-%1").arg(::geteuid());
    QCOMPARE(folder, used ? QString::fromLatin1(runtime) + "/quorvel-flasher" : fallback);
}

QTEST_GUILESS_MAIN(TestPhoneLocks)
#include "test_phone_locks.moc"
