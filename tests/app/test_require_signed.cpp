// "Require Signed Images" through the real window, the real HTTP server on
// 127.0.0.1, the real gpgv with keys the real gpg made, and the real fwxfer
// in front of the emulated phone: while it is on, Load keeps only an image
// whose checksum list a trusted key signed and Flash writes only an image a
// key trusted now signed, each refusal with its alert and nothing cached or
// sent to the phone; while it is off, unsigned images load and flash as they
// always did; the choice is remembered across a restart.
#include "Harness.h"
#include "PhoneTool.h"
#include "ServedPages.h"
#include "SigningKeys.h"
#include "TestBundle.h"
#include "http_server.h"
#include "process.h"

#include <QAccessible>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using qf_test::HttpServer;

namespace {

// The tests serve, load and look up this one name; the checksum line, the server's routes and the
// expected reasons are built from it, so renaming it here keeps them in step.
const QString image = QStringLiteral("uImage-1.bin");
// Used twice over: load() chooses this region in the window, and the flash tests read the emulated
// phone's partition with the same number. Both must mean the same partition, or the comparisons
// would look at one that no flash touches.
constexpr int kernelTag = 3;

// One line in the format of sha256sum: 64 hex digits, two spaces, the file name and a newline.
// serve() signs exactly these bytes, so the signature covers the image only through its digest.
QByteArray sumsFor(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() + "  " +
           image.toUtf8() + "\n";
}

// Compares the whole target, so a request for a longer name that merely begins with the image's
// does not count.
bool requested(const HttpServer &server, const QString &name) {
    for (const qf_test::HttpRequest &request : server.requests()) {
        if (request.target == "/img/" + name.toStdString())
            return true;
    }
    return false;
}

} // namespace

// The tests share one set of keys and two keyring folders: the system folder is filled once and
// stays, the user's is emptied before each test. Each load or flash test then serves a folder,
// starts the application on those keyrings, and sets the policy before or after load(), depending
// on whether Load or Flash is to be judged.
class TestRequireSigned : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs once, before any test and its data. The copied keyring is what the application finds in
    // the system folder; the stranger's key is expected to be unknown there, while expired and
    // revoked keys are expected to be recognised by name.
    void initTestCase() {
        QVERIFY(keys_.valid());
        QVERIFY(QFile::copy(keys_.keyring(), systemKeys_.filePath("vendor.gpg")));
    }
    // removeRecursively() deletes the folder itself too, so it is made again under the same path.
    // Without this, a stranger's key left in it by a failed row would be trusted in the rows after
    // it.
    void init() {
        Sandbox::clearFlashHistory();
        QDir(userKeys_.path()).removeRecursively();
        QVERIFY(QDir().mkpath(userKeys_.path()));
    }

    // The reasons carry no full stop, because the test puts them between its own opening words and
    // a final ".". Where the signature is not linked, the signer 0 only fills the column: serve()
    // still signs with it, but the listing does not show the result.
    void loadIsRefusedUnlessATrustedKeySignedTheList_data() {
        QTest::addColumn<QStringList>("linked"); // beside the image in the listing
        QTest::addColumn<int>("signer");         // of SHA256SUMS.sign
        QTest::addColumn<QString>("reason");
        const QString unsignedReason =
            image + " is not signed by a trusted key: it has no signature";
        QTest::newRow("no checksum list") << QStringList() << 0 << unsignedReason;
        QTest::newRow("no signature linked") << QStringList{"SHA256SUMS"} << 0 << unsignedReason;
        const QStringList signedList{"SHA256SUMS", "SHA256SUMS.sign"};
        QTest::newRow("unknown key")
            << signedList << int(SigningKeys::Stranger)
            << image + " is not signed by a trusted key: signed by an unknown key " +
                   signature_status::grouped(keys_.fingerprint(SigningKeys::Stranger)) +
                   "; add it under Trusted Keys to trust it";
        QTest::newRow("expired key") << signedList << int(SigningKeys::Expired)
                                     << image +
                                            " is not signed by a trusted key: signed by the "
                                            "key " +
                                            keyIdName(SigningKeys::Expired) + ", which has expired";
        QTest::newRow("revoked key") << signedList << int(SigningKeys::Revoked)
                                     << image +
                                            " is not signed by a trusted key: signed by the "
                                            "key " +
                                            keyIdName(SigningKeys::Revoked) + ", which was revoked";
    }

    // The policy is on before load(), so it is Load that must refuse. The checks then go from what
    // the user sees (alert, row) to what was kept (cache) and what was asked of the server.
    void loadIsRefusedUnlessATrustedKeySignedTheList() {
        QFETCH(QStringList, linked);
        QFETCH(int, signer);
        QFETCH(QString, reason);
        Sandbox sandbox;
        HttpServer server;
        serve(server, linked, SigningKeys::Signer(signer));
        AppRun run([&](TestServices &services) { useKeys(services); });
        run.action("actionRequireSignedImages")->setChecked(true);
        load(run, server);

        // QCOMPARE leaves the test when the count differs, so first() below is not reached with an
        // empty list.
        QCOMPARE(run.desktop.alerts.size(), 1);
        const FakeDesktop::Alert &alert = run.desktop.alerts.first();
        QCOMPARE(alert.message, "Not loaded, because Require Signed Images is on: " + reason + ".");
        QCOMPARE(alert.detail,
                 QStringLiteral("Only an image signed by a valid key under Trusted Keys "
                                "(Repository menu) is loaded: add its signer's key there if you "
                                "trust it, or turn off Require Signed Images (Package menu)."));
        // If the image had no row, rowOf() would give -1 and value() an empty string, so this
        // fails as a plain mismatch instead of reading out of range.
        QCOMPARE(run.column("status").value(rowOf(run)), QStringLiteral("Failed"));
        QVERIFY(!run.controller->session().cache().contains(identifier(server)));
        QCOMPARE(cacheEntries(sandbox), QStringList());
        // The refusal rests on the list and its signature alone, before a byte of the image is
        // asked for. With both files linked, the total below is 1 + 2 = 3 requests; with none
        // linked it is 1, though the server would answer for the others as well.
        QVERIFY(!requested(server, image));
        // The listing and the files linked beside the image, nothing more.
        QCOMPARE(server.requests().size(), std::size_t(1 + linked.size()));
    }

    // The advice depends on what would help: an image cached without a trusted signature has to be
    // loaded again, while one whose signer's key was removed since only needs that key back.
    void flashIsRefusedUnlessAKeyTrustedNowSignedTheImage_data() {
        QTest::addColumn<QStringList>("linked");
        QTest::addColumn<int>("signer");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<bool>("removeKey"); // the signer's key, trusted at Load, removed after
        QTest::addColumn<bool>("allPhones"); // Flash All Phones with two phones, instead of Flash
        const QString readvice = "To flash it, uncache it and load it again from a repository "
                                 "that signs it with a valid key under Trusted Keys (Repository "
                                 "menu), or turn off Require Signed Images (Package menu).";
        const QString unsignedReason =
            image + " is not signed by a trusted key: it has no signature";
        const QStringList signedList{"SHA256SUMS", "SHA256SUMS.sign"};
        QTest::newRow("cached unverified")
            << QStringList() << 0 << unsignedReason << readvice << false << false;
        QTest::newRow("cached without a signature")
            << QStringList{"SHA256SUMS"} << 0 << unsignedReason << readvice << false << false;
        // This reason stops before the fingerprint; the test compares only the start of the
        // message, so what follows is left open.
        QTest::newRow("cached with an unknown key's signature")
            << signedList << int(SigningKeys::Stranger)
            << image + " is not signed by a trusted key: signed by an unknown key" << readvice
            << false << false;
        QTest::newRow("its key removed since")
            << signedList << int(SigningKeys::Stranger)
            << image + " is not signed by a trusted key: signed by " +
                   keyName(SigningKeys::Stranger) + ", whose key is no longer trusted"
            << "To flash it, add the key of its signer under Trusted Keys (Repository menu) "
               "again, or turn off Require Signed Images (Package menu)."
            << true << false;
        QTest::newRow("Flash All Phones, cached without a signature")
            << QStringList{"SHA256SUMS"} << 0 << unsignedReason << readvice << false << true;
    }

    // Loads with the policy still off, so that the image gets into the cache whatever its
    // signature, and turns the policy on only before flashing. With the policy on from the start,
    // the unsigned rows would already be refused at Load and never reach Flash.
    void flashIsRefusedUnlessAKeyTrustedNowSignedTheImage() {
        QFETCH(QStringList, linked);
        QFETCH(int, signer);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        QFETCH(bool, removeKey);
        QFETCH(bool, allPhones);
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone();
        // Taken before the application starts, to show at the end that the refusal left the
        // partition as it was.
        const QByteArray before = partitionOf(phone, kernelTag);
        Sandbox sandbox;
        HttpServer server;
        serve(server, linked, SigningKeys::Signer(signer));
        TestBundle bundle;
        bundle.writeTool(toolWrapperFor(bed, bundle.resourceFile("status")));
        // Only borrowed: the factory below gives the watcher itself to the application and notes
        // its address here. It stays null unless the row is for all phones, and is declared before
        // `run` because the factory holds a reference to it.
        ScriptedPhoneWatcher *watcher = nullptr;
        AppRun run([&](TestServices &services) {
            useKeys(services);
            services.setBundleRoot(bundle.root());
            if (allPhones)
                services.phoneWatcherFactory = [&watcher] {
                    auto scripted = std::make_unique<ScriptedPhoneWatcher>();
                    watcher = scripted.get();
                    return scripted;
                };
        });
        TrustedKeys &trusted = run.controller->session().trustedKeys();
        // The stranger's key has to be trusted before the load, so that the image is cached as
        // signed by a key that was good then. Otherwise the reason would be the unknown key's, as
        // in the row above.
        if (removeKey)
            QVERIFY(trustStranger(trusted));
        load(run, server);
        QCOMPARE(run.column("status").value(rowOf(run)), QStringLiteral("Cached"));
        // remove() may return before trusts() reflects the removal, hence the wait; a flash
        // started earlier could still find the key trusted.
        if (removeKey) {
            QVERIFY(trusted.remove(keys_.fingerprint(SigningKeys::Stranger)));
            QTRY_VERIFY(!trusted.trusts(keys_.fingerprint(SigningKeys::Stranger)));
        }

        run.action("actionRequireSignedImages")->setChecked(true);
        if (allPhones) {
            using Mode = platform::AttachedPhone::Mode;
            // These two phones exist only in the scripted watcher, to make the action available.
            // The partition compared at the end is still that of the phone in the testbed.
            watcher->attach({{"1-1", Mode::Flashing, 0x2b0e, 0x0a01, true},
                             {"1-2", Mode::Flashing, 0x2b0e, 0x0a01, true}});
            QVERIFY(run.action("actionFlashAllPhones")->isEnabled());
            run.action("actionFlashAllPhones")->trigger();
        } else {
            run.button("flashButton")->click();
        }
        // Waits for the first alert, then lets pending events run, so that the second count
        // further down also catches an alert that comes late.
        QTRY_COMPARE(run.desktop.alerts.size(), 1);
        AppRun::settle();
        const FakeDesktop::Alert &alert = run.desktop.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("Access Quorvel"));
        QVERIFY2(
            alert.message.startsWith("Not flashed, because Require Signed Images is on: " + reason),
            qPrintable(alert.message));
        QCOMPARE(alert.detail, advice);
        QCOMPARE(run.desktop.alerts.size(), 1);
        QVERIFY(run.desktop.warnings.isEmpty()); // no question before a flash
        QVERIFY(!run.controller->session().station().job());
        QVERIFY(!QFile::exists(bundle.resourceFile("status"))); // the tool never ran
        QVERIFY(partitionOf(phone, kernelTag) == before);
    }

    // A trusted signature with the policy on, and no signature with it off,
    // both load and flash the image into the emulated phone.
    void anImageThePolicyAllowsLoadsAndFlashes_data() {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QStringList>("linked");
        QTest::addColumn<int>("signer");
        QTest::newRow("on, signed by a trusted key")
            << true << QStringList{"SHA256SUMS", "SHA256SUMS.sign"} << int(SigningKeys::Trusted);
        QTest::newRow("off, no checksum list") << false << QStringList() << 0;
        QTest::newRow("off, no signature linked") << false << QStringList{"SHA256SUMS"} << 0;
    }

    // Here the policy is set before load(), so Load and Flash are both judged under the same
    // setting.
    void anImageThePolicyAllowsLoadsAndFlashes() {
        QFETCH(bool, required);
        QFETCH(QStringList, linked);
        QFETCH(int, signer);
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone();
        Sandbox sandbox;
        HttpServer server;
        serve(server, linked, SigningKeys::Signer(signer));
        TestBundle bundle;
        bundle.writeTool(toolWrapperFor(bed, bundle.resourceFile("status")));
        AppRun run([&](TestServices &services) {
            useKeys(services);
            services.setBundleRoot(bundle.root());
        });
        run.action("actionRequireSignedImages")->setChecked(required);
        load(run, server);
        QCOMPARE(run.column("status").value(rowOf(run)), QStringLiteral("Cached"));
        QVERIFY(run.desktop.alerts.isEmpty());

        run.button("flashButton")->click();
        // The status file, which the tool's wrapper leaves, is awaited before the job's end.
        // Waiting only for "no job" could succeed at once, before the flash had begun.
        QVERIFY(
            QTest::qWaitFor([&] { return QFile::exists(bundle.resourceFile("status")); }, 120000));
        QTRY_VERIFY_WITH_TIMEOUT(!run.controller->session().station().job(), 120000);
        // Counted after the job has ended: a failure alert would make it two.
        QCOMPARE(run.desktop.alerts.size(), 1); // the question before the flash
        QVERIFY(run.desktop.alerts.first().message.startsWith("Do you really want to flash"));
        QVERIFY(partitionOf(phone, kernelTag) == imageData());
        QCOMPARE(run.column("status").value(rowOf(run)), QStringLiteral("Flashed"));
    }

    // The Package menu's item is off at first, named for assistive
    // technology, and as the user left it at the next start.
    void theChoiceIsRememberedAcrossARestart() {
        // Outlives all three starts of the application, so what one start stores is there for the
        // next.
        Sandbox sandbox;
        auto run = std::make_unique<AppRun>();
        QAction *item = run->action("actionRequireSignedImages");
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        QVERIFY(!run->controller->session().policy().required());
        QMenu *menu = run->window->findChild<QMenu *>("menuPackage");
        QVERIFY(menu->actions().contains(item));
        // The name and the checkable state must belong to the same child, so both are tested
        // together for each one.
        QAccessibleInterface *menuAccessible = QAccessible::queryAccessibleInterface(menu);
        bool named = false;
        for (int i = 0; i < menuAccessible->childCount(); ++i) {
            QAccessibleInterface *child = menuAccessible->child(i);
            named = named || (child->text(QAccessible::Name) == "Require Signed Images" &&
                              child->state().checkable);
        }
        QVERIFY(named);

        item->trigger();
        QVERIFY(run->controller->session().policy().required());
        // The new application is built before the old one is destroyed, so the choice must have
        // been stored when the item was triggered, not at exit. `item` and `menu` die with the old
        // window, which is why the action is looked up anew from here on.
        run = std::make_unique<AppRun>();
        QVERIFY(run->action("actionRequireSignedImages")->isChecked());
        QVERIFY(run->controller->session().policy().required());
        // Turning it off again shows that "off" is stored as well: the start before this one had
        // it on, so it cannot simply have stayed at its default.
        run->action("actionRequireSignedImages")->trigger();
        run = std::make_unique<AppRun>();
        QVERIFY(!run->action("actionRequireSignedImages")->isChecked());
        QVERIFY(!run->controller->session().policy().required());
    }

  private:
    // The same size and seed give the same bytes on each call, so the served body, its digest and
    // the partition read back can be compared without keeping a copy.
    static QByteArray imageData() {
        return QByteArray::fromStdString(qf_test::pattern_bytes(70000, 11));
    }
    static int rowOf(const AppRun &run) { return int(run.column("package").indexOf(image)); }
    // The folder's URL followed by the file name, under which the session's cache would list the
    // image.
    static QString identifier(const HttpServer &server) {
        return QString::fromStdString(server.url("/img/")) + image;
    }
    QString keyName(SigningKeys::Signer signer) const {
        return SigningKeys::userId(signer) + " (" +
               signature_status::grouped(keys_.fingerprint(signer)) + ")";
    }
    // gpgv names an expired or revoked key by its key id, the fingerprint's last 16 digits.
    QString keyIdName(SigningKeys::Signer signer) const {
        return SigningKeys::userId(signer) + " (" +
               signature_status::grouped(keys_.fingerprint(signer).right(16)) + ")";
    }

    // The image and, of SHA256SUMS and its signature by `signer`, those linked.
    void serve(HttpServer &server, const QStringList &linked, SigningKeys::Signer signer) const {
        // All four routes are set whatever is linked; only the listing differs between rows. An
        // unlinked signature could thus be fetched, and the count of requests shows that the
        // application does not try. List and signature come from the same `sums`, since one
        // changed byte would spoil the signature.
        const QByteArray sums = sumsFor(imageData());
        server.route("/img/", listing(QStringList{image} + linked));
        server.route("/img/" + image.toStdString(), body(imageData()));
        server.route("/img/SHA256SUMS", body(sums));
        server.route("/img/SHA256SUMS.sign", body(keys_.sign(signer, sums, SigningKeys::Binary)));
    }

    void useKeys(TestServices &services) const {
        services.setKeyringFolders({systemKeys_.path(), userKeys_.path()});
    }

    // Adds the stranger's key to the user's keys, as Trusted Keys does.
    bool trustStranger(TrustedKeys &trusted) const {
        const QString file = chosen_.filePath("stranger.asc");
        QFile key(file);
        if (!key.open(QIODevice::WriteOnly) ||
            key.write(keys_.publicKey(SigningKeys::Stranger, true)) < 0)
            return false;
        // Closed first so that the buffered bytes are in the file: add() is given only its path.
        key.close();
        // Empty until the callback has run, which tells "no answer yet" from "answered without an
        // error", an empty string.
        std::optional<QString> added;
        if (!QTest::qWaitFor([&] { return trusted.loaded(); }, 30000))
            return false;
        trusted.add(file, keys_.fingerprint(SigningKeys::Stranger),
                    [&](const QString &error) { added = error; });
        // The && chain keeps the order: `added` is read only once it holds an answer, and trust is
        // awaited only after an answer without an error. Each wait has its own 30 seconds.
        return QTest::qWaitFor([&] { return added.has_value(); }, 30000) && added->isEmpty() &&
               QTest::qWaitFor(
                   [&] { return trusted.trusts(keys_.fingerprint(SigningKeys::Stranger)); }, 30000);
    }

    // Refreshes the server's folder, selects the image in the kernel's
    // partition and loads it, until the download has ended.
    static void load(const AppRun &run, const HttpServer &server) {
        // A check that fails in here returns from this helper only, not from the test that called
        // it; the callers therefore check the row's status themselves afterwards.
        run.chooseRegion(kernelTag);
        run.typeRepository(QString::fromStdString(server.url("/img/")));
        run.button("refreshButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run.controller->refreshing(), 30000);
        AppRun::settle();
        QVERIFY(rowOf(run) >= 0);
        run.selectRow(rowOf(run));
        run.controller->load();
        QTRY_VERIFY_WITH_TIMEOUT(run.controller->session().downloads().downloads().empty(), 30000);
        // A refusal before anything is fetched comes from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(run.column("status").value(rowOf(run)) != "", 30000);
        AppRun::settle();
    }

    // One set for the whole class, so the fingerprints that the _data functions put into the
    // expected reasons are those of the keys that sign in the tests.
    SigningKeys keys_;
    QTemporaryDir systemKeys_;
    QTemporaryDir userKeys_;
    QTemporaryDir chosen_; // where the user's key file is chosen from
};

QTEST_MAIN(TestRequireSigned)
#include "test_require_signed.moc"
