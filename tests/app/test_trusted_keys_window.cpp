// The Trusted Keys window through the real window, its real widgets and the
// real gpg, with keys the real gpg made: the list of the system's and the
// user's keys, a key file added after the user confirmed what it holds, and a
// user key removed after a question. The signature that a removed key no
// longer makes trusted is in test_signatures.
#include "Harness.h"
#include "SigningKeys.h"
#include "gui/TrustedKeysWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

using Signer = SigningKeys::Signer;

namespace {

void write(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// The table's rows, each its cells' texts joined by " | ".
QStringList rows(const QTableView *table) {
    const QAbstractItemModel *model = table->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        texts << cells.join(QStringLiteral(" | "));
    }
    return texts;
}

// The row whose fingerprint cell shows `fingerprint` and whose source is `source`.
int rowOf(const QTableView *table, const QString &fingerprint, const QString &source) {
    const QStringList texts = rows(table);
    for (int row = 0; row < texts.size(); ++row) {
        const QStringList cells = texts[row].split(QStringLiteral(" | "));
        if (cells.value(1) == signature_status::grouped(fingerprint) && cells.value(3) == source)
            return row;
    }
    return -1;
}

} // namespace

class TestTrustedKeysWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void init();
    void listsEveryKeyWithItsFingerprintExpiryAndSource();
    void isOneToolWindowBesideTheMainWindow();
    void addsAKeyFileAfterConfirmation_data();
    void addsAKeyFileAfterConfirmation();
    void removesOnlyAUserKeyAfterAsking_data();
    void removesOnlyAUserKeyAfterAsking();

  private:
    // The application with the system's keys and this test's user folder,
    // its Trusted Keys window open and the keys listed.
    std::unique_ptr<AppRun> start();
    QTableView *table() const { return window_->findChild<QTableView *>("keysTable"); }
    QPushButton *button(const char *name) const {
        return window_->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QStringList userFiles() const { return QDir(userKeys_->path()).entryList(QDir::Files); }
    // A row as the table shows it.
    QString row(Signer signer, const QString &expiry, const QString &source) const {
        return QStringList{SigningKeys::userId(signer),
                           signature_status::grouped(keys_.fingerprint(signer)), expiry, source}
            .join(" | ");
    }

    SigningKeys keys_;
    QTemporaryDir systemKeys_;
    QByteArray pair_; // a binary key file with the revoked signer's key and the stranger's
    std::unique_ptr<QTemporaryDir> userKeys_;
    TrustedKeysWindow *window_ = nullptr;
};

void TestTrustedKeysWindow::initTestCase() {
    QVERIFY(keys_.valid());
    // The system trusts the trusted signer, who never expires, and the one
    // whose key has expired.
    write(systemKeys_.filePath("vendor.gpg"), keys_.publicKey(SigningKeys::Trusted, false) +
                                                  keys_.publicKey(SigningKeys::Expired, false));
    pair_ = keys_.publicKey(SigningKeys::Revoked, false) +
            keys_.publicKey(SigningKeys::Stranger, false);
}

void TestTrustedKeysWindow::init() {
    Sandbox::clearFlashHistory();
    userKeys_ = std::make_unique<QTemporaryDir>();
    window_ = nullptr;
}

std::unique_ptr<AppRun> TestTrustedKeysWindow::start() {
    auto run = std::make_unique<AppRun>([this](TestServices &services) {
        services.setKeyringFolders({systemKeys_.path(), userKeys_->path()});
    });
    run->window->show();
    run->action("actionTrustedKeys")->trigger();
    window_ = run->window->findChild<TrustedKeysWindow *>();
    return run;
}

void TestTrustedKeysWindow::listsEveryKeyWithItsFingerprintExpiryAndSource() {
    write(userKeys_->filePath("stranger.gpg"), keys_.publicKey(SigningKeys::Stranger, false));
    Sandbox sandbox;
    const std::unique_ptr<AppRun> run = start();
    QVERIFY(window_);
    QTRY_COMPARE(table()->model()->rowCount(), 3);

    QStringList titles;
    for (int column = 0; column < table()->model()->columnCount(); ++column)
        titles << table()->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({"User ID", "Fingerprint", "Expires", "Source"}));
    // The expired key's day as this desktop's clock reads it.
    const QString expired = QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC)
                                .toLocalTime()
                                .date()
                                .toString(Qt::ISODate);
    const QStringList shown = rows(table());
    QCOMPARE(shown.mid(0, 2),
             QStringList({row(SigningKeys::Trusted, "never", "System"),
                          row(SigningKeys::Expired, expired + " (expired)", "System")}));
    // The stranger's key expires a year after it was made, today.
    const QStringList stranger = shown[2].split(" | ");
    QCOMPARE(stranger.value(0), SigningKeys::userId(SigningKeys::Stranger));
    QCOMPARE(stranger.value(3), QStringLiteral("User"));
    const QDate expires = QDate::fromString(stranger.value(2), Qt::ISODate);
    QVERIFY2(std::abs(expires.daysTo(QDate::currentDate().addYears(1))) <= 2,
             qPrintable(stranger.value(2)));
    QCOMPARE(table()->model()->index(2, 3).data(Qt::ToolTipRole).toString(),
             "In " + userKeys_->filePath("stranger.gpg"));

    // A keyring put into the user's folder shows once the keys are read
    // again; it holds a revocation of one of its keys.
    write(userKeys_->filePath("signers.gpg"), contentOf(keys_.keyring()));
    run->controller->session().trustedKeys().reload();
    QTRY_COMPARE(table()->model()->rowCount(), 6);
    QCOMPARE(rows(table()).mid(2, 3),
             QStringList({row(SigningKeys::Trusted, "never", "User"),
                          row(SigningKeys::Expired, expired + " (expired)", "User"),
                          row(SigningKeys::Revoked, "revoked", "User")}));
}

void TestTrustedKeysWindow::isOneToolWindowBesideTheMainWindow() {
    Sandbox sandbox;
    const std::unique_ptr<AppRun> run = start();
    QVERIFY(window_);
    QVERIFY(window_->isVisible());
    QCOMPARE(window_->windowType(), Qt::Tool);
    QVERIFY(!window_->isModal());
    QCOMPARE(window_->windowTitle(), QStringLiteral("Trusted Keys"));
    QVERIFY(run->action("actionTrustedKeys")->isEnabled());
    QCOMPARE(run->window->findChild<QMenu *>("menuRepository")->actions().last(),
             run->action("actionTrustedKeys"));

    // Assistive tools name each control; the table, whose label they do not
    // report, describes itself.
    QCOMPARE(window_->findChild<QLabel *>("keysLabel")->buddy(), table());
    QVERIFY(
        !QAccessible::queryAccessibleInterface(table())->text(QAccessible::Description).isEmpty());
    const std::pair<QWidget *, const char *> names[] = {{table(), "Trusted keys"},
                                                        {button("addKeyButton"), "Add Key…"},
                                                        {button("removeKeyButton"), "Remove"},
                                                        {button("closeButton"), "Close"}};
    for (const auto &[widget, name] : names)
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name),
                 QString::fromUtf8(name));

    // The main window stays usable, and a later choice brings the same window back.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    button("closeButton")->click();
    QVERIFY(!window_->isVisible());
    run->action("actionTrustedKeys")->trigger();
    run->action("actionTrustedKeys")->trigger();
    QCOMPARE(run->window->findChildren<TrustedKeysWindow *>().size(), 1);
    QVERIFY(window_->isVisible());
}

void TestTrustedKeysWindow::addsAKeyFileAfterConfirmation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("answer");       // to the question, when there is one
    QTest::addColumn<QString>("message");  // the alert's, question or failure
    QTest::addColumn<QStringList>("kept"); // the user ids trusted by the user afterwards
    const QString stranger = SigningKeys::userId(SigningKeys::Stranger);
    const QString revoked = SigningKeys::userId(SigningKeys::Revoked);
    const QByteArray armoured = keys_.publicKey(SigningKeys::Stranger, true);
    const QByteArray binary = keys_.publicKey(SigningKeys::Stranger, false);
    QTest::newRow("armoured, trusted")
        << "stranger.asc" << armoured << 1 << "Do you want to trust the key in stranger.asc?"
        << QStringList{stranger};
    QTest::newRow("binary, trusted")
        << "stranger.gpg" << binary << 1 << "Do you want to trust the key in stranger.gpg?"
        << QStringList{stranger};
    QTest::newRow("armoured, declined")
        << "stranger.asc" << armoured << 0 << "Do you want to trust the key in stranger.asc?"
        << QStringList();
    QTest::newRow("binary, declined")
        << "key" << binary << 0 << "Do you want to trust the key in key?" << QStringList();
    QTest::newRow("two keys, trusted")
        << "pair.pgp" << pair_ << 1 << "pair.pgp holds 2 keys. Do you want to trust all of them?"
        << QStringList{revoked, stranger};
    QTest::newRow("no key") << "notes.key" << QByteArray("not a key\n") << 1
                            << "notes.key cannot be added to the trusted keys: " << QStringList();
    QTest::newRow("empty file") << "empty.asc" << QByteArray() << 1
                                << "empty.asc cannot be added to the trusted keys: "
                                << QStringList();
}

void TestTrustedKeysWindow::addsAKeyFileAfterConfirmation() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, kept);
    const QTemporaryDir chosen;
    const QString file = chosen.filePath(name);
    write(file, content);
    Sandbox sandbox;
    const std::unique_ptr<AppRun> run = start();
    QVERIFY(window_);
    QTRY_COMPARE(table()->model()->rowCount(), 2);
    run->desktop.openPanelAnswers = {file};
    run->desktop.alertAnswers = {answer};

    QTest::mouseClick(button("addKeyButton"), Qt::LeftButton);
    QCOMPARE(run->desktop.openPanelKinds, QStringList{"Key files"});
    QCOMPARE(run->desktop.openPanels.value(0), QStringList({"*.asc", "*.gpg", "*.pgp", "*.key"}));
    QTRY_COMPARE_WITH_TIMEOUT(run->desktop.alerts.size(), 1, 30000);
    const FakeDesktop::Alert alert = run->desktop.alerts.first();
    QVERIFY2(alert.message.startsWith(message), qPrintable(alert.message));
    const bool question = alert.defaultButton == "Trust";
    if (question) {
        // The question shows every key the file holds, and it is a warning.
        QCOMPARE(run->desktop.warnings, QList<qsizetype>{0});
        const bool two = message.contains("2 keys");
        const QList<Signer> held =
            two ? QList{SigningKeys::Revoked, SigningKeys::Stranger} : QList{SigningKeys::Stranger};
        for (Signer signer : held)
            QVERIFY(alert.detail.contains(SigningKeys::userId(signer) + "\nFingerprint: " +
                                          signature_status::grouped(keys_.fingerprint(signer))));
        QCOMPARE(alert.detail.contains("removing one of them later removes them all"), two);
    }

    QTRY_COMPARE_WITH_TIMEOUT(table()->model()->rowCount(), 2 + int(kept.size()), 30000);
    QStringList trusted;
    for (const QString &shown : rows(table())) {
        if (shown.endsWith(" | User"))
            trusted << shown.split(" | ").first();
    }
    QCOMPARE(trusted, kept);
    QCOMPARE(userFiles().size(), kept.isEmpty() ? 0 : 1);
    QCOMPARE(run->desktop.alerts.size(), 1); // no failure after the question
    QVERIFY(button("addKeyButton")->isEnabled());
    if (!kept.isEmpty()) {
        // The key added is the one chosen, and it may be removed.
        const QModelIndexList selected = table()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data().toString(), kept.first());
        QVERIFY(button("removeKeyButton")->isEnabled());
    }
}

void TestTrustedKeysWindow::removesOnlyAUserKeyAfterAsking_data() {
    QTest::addColumn<bool>("pair");  // the user's keys in one keyring with two, else the stranger's
    QTest::addColumn<int>("signer"); // the key chosen; -1 for none
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("key");   // Delete in the table instead of a click on Remove
    QTest::addColumn<int>("answer"); // -1 removes
    QTest::addColumn<int>("left");   // the user's keys afterwards
    // clang-format off
    QTest::newRow("nothing chosen")      << false << -1                     << ""       << false << true  << -1 << 1;
    QTest::newRow("a system key")        << false << +SigningKeys::Trusted  << "System" << false << true  << -1 << 1;
    QTest::newRow("a user key, kept")    << false << +SigningKeys::Stranger << "User"   << true  << false <<  1 << 1;
    QTest::newRow("a user key, removed") << false << +SigningKeys::Stranger << "User"   << true  << false << -1 << 0;
    QTest::newRow("removed by Delete")   << false << +SigningKeys::Stranger << "User"   << true  << true  << -1 << 0;
    QTest::newRow("a key with another")  << true  << +SigningKeys::Revoked  << "User"   << true  << false << -1 << 0;
    // clang-format on
}

void TestTrustedKeysWindow::removesOnlyAUserKeyAfterAsking() {
    QFETCH(bool, pair);
    QFETCH(int, signer);
    QFETCH(QString, source);
    QFETCH(bool, enabled);
    QFETCH(bool, key);
    QFETCH(int, answer);
    QFETCH(int, left);
    write(userKeys_->filePath(pair ? "pair.gpg" : "stranger.gpg"),
          pair ? pair_ : keys_.publicKey(SigningKeys::Stranger, false));
    const int userKeys = pair ? 2 : 1;
    Sandbox sandbox;
    const std::unique_ptr<AppRun> run = start();
    QVERIFY(window_);
    QTRY_COMPARE(table()->model()->rowCount(), 2 + userKeys);
    QVERIFY(!button("removeKeyButton")->isEnabled());
    if (signer >= 0) {
        const QString fingerprint = keys_.fingerprint(Signer(signer));
        const int row = rowOf(table(), fingerprint, source);
        QVERIFY(row >= 0);
        table()->selectRow(row);
    }
    QCOMPARE(button("removeKeyButton")->isEnabled(), enabled);
    run->desktop.alertAnswers = {answer};
    if (key)
        QTest::keyClick(table(), Qt::Key_Delete);
    else
        QTest::mouseClick(button("removeKeyButton"), Qt::LeftButton);
    QCOMPARE(run->desktop.alerts.size(), enabled ? 1 : 0);
    if (!enabled)
        return;
    const FakeDesktop::Alert question = run->desktop.alerts.first();
    const Signer chosen = Signer(signer);
    QVERIFY2(question.message.startsWith(
                 QStringLiteral("Do you really want to stop trusting the key %1 (%2)?")
                     .arg(SigningKeys::userId(chosen),
                          signature_status::grouped(keys_.fingerprint(chosen)))),
             qPrintable(question.message));
    QCOMPARE(question.defaultButton, QStringLiteral("Cancel"));
    QCOMPARE(question.otherButton, QStringLiteral("Remove"));
    // The other key of the keyring is named as going too.
    QCOMPARE(question.message.contains("all of them are removed:"), pair);
    QCOMPARE(question.message.contains(SigningKeys::userId(SigningKeys::Stranger)), true);

    QTRY_COMPARE_WITH_TIMEOUT(table()->model()->rowCount(), 2 + left, 30000);
    QCOMPARE(int(userFiles().size()), left > 0 ? 1 : 0);
    QCOMPARE(button("removeKeyButton")->isEnabled(), left > 0);
    QCOMPARE(run->desktop.alerts.size(), 1);
}

QTEST_MAIN(TestTrustedKeysWindow)
#include "test_trusted_keys_window.moc"
