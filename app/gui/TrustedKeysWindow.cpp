/*
 * Lists the trusted keys in a table and lets the user add keys from a file or remove one. Adding
 * runs in steps: a file is chosen, its keys are read, confirmAdd() shows them and asks, and only
 * then are they kept; reading and keeping both answer through callbacks, with Add disabled
 * meanwhile. The selection is shared state: chosen_ holds a fingerprint rather than a row, so that
 * reselect() can find the key again after the model resets. Add and Remove get their states in
 * updateButtons().
 */
#include "gui/TrustedKeysWindow.h"

#include "rules/signature_status.h"
#include "ui_TrustedKeysWindow.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QShortcut>

namespace {

// The names key files go by; any other file may be chosen too.
const QStringList keyFilePatterns = {QStringLiteral("*.asc"), QStringLiteral("*.gpg"),
                                     QStringLiteral("*.pgp"), QStringLiteral("*.key")};

// A key as the questions show it: user id, fingerprint and expiry, a line each.
QString keyLines(const key_listing::Key &key) {
    // One arg() call puts in all three texts, so a "%2" or "%3" inside a user id stays as it is
    // instead of being replaced by a later value.
    return TrustedKeysWindow::tr("%1\nFingerprint: %2\nExpires: %3")
        .arg(key.userId, signature_status::grouped(key.fingerprint),
             TrustedKeysModel::expiryText(key));
}

QString keyList(const std::vector<key_listing::Key> &keys) {
    QStringList texts;
    for (const key_listing::Key &key : keys)
        texts << keyLines(key);
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

TrustedKeysWindow::TrustedKeysWindow(TrustedKeys &keys, platform::Desktop &desktop, QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TrustedKeysWindow>()), keys_(keys),
      desktop_(desktop), model_(keys) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() | Qt::Tool);
    ui_->keysTable->setModel(&model_);
    QHeaderView *header = ui_->keysTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call for all columns, which would overwrite it, and setModel(), which
    // brings the columns. The first column takes the width the others leave.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    ui_->keysTable->verticalHeader()->setDefaultSectionSize(ui_->keysTable->fontMetrics().height() +
                                                            8);

    // setModel() gave the table the selection model used here, so this connection cannot be made
    // earlier.
    connect(ui_->keysTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const TrustedKeys::Entry *entry = selectedEntry();
        chosen_ = entry ? entry->key.fingerprint : QString();
        updateButtons();
    });
    // A reset drops the table's selection without selectionChanged, so chosen_ still names the key
    // when reselect() looks for it.
    connect(&model_, &QAbstractItemModel::modelReset, this, &TrustedKeysWindow::reselect);
    connect(ui_->addKeyButton, &QPushButton::clicked, this, &TrustedKeysWindow::addKey);
    connect(ui_->removeKeyButton, &QPushButton::clicked, this, &TrustedKeysWindow::removeKey);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Delete in the table is Remove, as in the main window's; a disabled button ignores it.
    auto *remove = new QShortcut(QKeySequence(Qt::Key_Delete), ui_->keysTable);
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, ui_->removeKeyButton, &QAbstractButton::click);
    updateButtons();
}

// Defined here, where the Ui class is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
TrustedKeysWindow::~TrustedKeysWindow() = default;

void TrustedKeysWindow::present() {
    show();
    raise();
    activateWindow();
}

void TrustedKeysWindow::addKey() {
    const QString file = desktop_.runOpenPanel(tr("Key files"), keyFilePatterns);
    if (file.isEmpty())
        return;
    setBusy(true);
    // The answer may come after the window is gone; the pointer is null by then, and the callback
    // returns without touching the window.
    const QPointer<TrustedKeysWindow> window(this);
    keys_.read(file,
               [window, file](const std::vector<key_listing::Key> &keys, const QString &error) {
                   if (!window)
                       return;
                   window->setBusy(false);
                   window->confirmAdd(file, keys, error);
               });
}

// An empty error has to come with at least one key, as front() is taken below.
void TrustedKeysWindow::confirmAdd(const QString &file, const std::vector<key_listing::Key> &keys,
                                   const QString &error) {
    if (!error.isEmpty()) {
        cannotAdd(file, error);
        return;
    }
    const QString name = QFileInfo(file).fileName();
    QString message;
    QString detail = keyList(keys);
    if (keys.size() == 1) {
        message = tr("Do you want to trust the key in %1? Images signed by it will count as "
                     "signed by a trusted key.")
                      .arg(name);
    } else {
        message = tr("%1 holds %2 keys. Do you want to trust all of them? Images signed by any "
                     "of them will count as signed by a trusted key.")
                      .arg(name)
                      .arg(keys.size());
        detail += QStringLiteral("\n\n") +
                  tr("All of them are kept, together in one keyring: removing one of them "
                     "later removes them all.");
    }
    if (desktop_.runWarningAlertPanel(tr("Trusted Keys"), message, tr("Trust"), tr("Cancel"),
                                      detail) != 1)
        return;
    setBusy(true);
    // The first key stands for the whole file: of three keys, its fingerprint goes to add() and
    // its row is the one chosen later.
    const QString fingerprint = keys.front().fingerprint;
    const QPointer<TrustedKeysWindow> window(this);
    keys_.add(file, fingerprint, [window, file, fingerprint](const QString &why) {
        if (!window)
            return;
        window->setBusy(false);
        if (!why.isEmpty()) {
            window->cannotAdd(file, why);
            return;
        }
        // The new key is chosen once the list that holds it has been read.
        window->chosen_ = fingerprint;
    });
}

void TrustedKeysWindow::cannotAdd(const QString &file, const QString &why) {
    desktop_.runAlertPanel(
        tr("Trusted Keys"),
        tr("%1 cannot be added to the trusted keys: %2").arg(QFileInfo(file).fileName(), why),
        tr("OK"), QString());
}

void TrustedKeysWindow::removeKey() {
    const TrustedKeys::Entry *selected = selectedEntry();
    if (!selected || selected->system)
        return;
    // A copy: the list may be read again while the question is shown.
    const TrustedKeys::Entry entry = *selected;
    const QString fingerprint = entry.key.fingerprint;
    QString message = tr("Do you really want to stop trusting the key %1 (%2)? Images signed by "
                         "it will no longer count as signed by a trusted key.")
                          .arg(entry.key.userId, signature_status::grouped(fingerprint));
    // Asked before the removal, so that the question can name the keys that go. A key that goes
    // alone adds nothing to the message; with three, all three are listed.
    const std::vector<key_listing::Key> going = keys_.removedWith(fingerprint);
    if (going.size() > 1)
        message += QStringLiteral("\n\n") +
                   tr("It was added with other keys in one keyring, and all of them are "
                      "removed:") +
                   QStringLiteral("\n\n") + keyList(going);
    // Cancel is the default here, so Escape or closing the alert removes nothing; only -1, the
    // other button, goes on.
    if (desktop_.runCriticalAlertPanel(tr("Trusted Keys"), message, tr("Cancel"), tr("Remove")) !=
        -1)
        return;
    if (!keys_.remove(fingerprint))
        desktop_.runAlertPanel(tr("Trusted Keys"),
                               tr("The key %1 cannot be removed: its keyring %2 cannot be deleted")
                                   .arg(signature_status::grouped(fingerprint), entry.keyring),
                               tr("OK"), QString());
}

const TrustedKeys::Entry *TrustedKeysWindow::selectedEntry() const {
    const QModelIndexList rows = ui_->keysTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : model_.entryAt(rows.first().row());
}

void TrustedKeysWindow::reselect() {
    // A negative row, for no chosen key or one not in the list, leaves the table without a
    // selection.
    const int row = chosen_.isEmpty() ? -1 : model_.rowOf(chosen_);
    if (row >= 0)
        ui_->keysTable->selectRow(row);
    else
        ui_->keysTable->clearSelection();
    // Needed when the selection stays as it was, since no selectionChanged then comes to update
    // the buttons.
    updateButtons();
}

void TrustedKeysWindow::updateButtons() {
    const TrustedKeys::Entry *entry = selectedEntry();
    // Remove needs a selected key that is not a system one; it stays usable while busy, when only
    // Add is held back.
    ui_->removeKeyButton->setEnabled(entry && !entry->system);
    ui_->addKeyButton->setEnabled(!busy_);
}

void TrustedKeysWindow::setBusy(bool busy) {
    busy_ = busy;
    updateButtons();
}
