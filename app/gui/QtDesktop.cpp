/*
 * Shows modal alerts and file dialogs, and hands URLs and files over to the desktop. Each alert is
 * a message box on the stack that blocks its caller until the user answers. Most go through
 * setAlertText() and then ask(), which adds the buttons and turns the answer into 1 or 0; the
 * critical alert adds its own buttons, because its default button is also the one Escape chooses.
 * selectFile() tries the file manager over D-Bus first and falls back to opening the folder.
 */
#include "gui/QtDesktop.h"

#include "platform/qt/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace platform {
namespace {

// A file manager that has not answered by then is taken as absent.
constexpr int showItemsTimeoutMs = 5000;

// An alert's title and message, the message shown as it stands.
void setAlertText(QMessageBox &box, const QString &title, const QString &message) {
    box.setWindowTitle(title);
    box.setText(message);
    // Left to itself, Qt guesses whether a text is rich text, and a message holding something like
    // "<b>" could lose those characters.
    box.setTextFormat(Qt::PlainText);
}

// Shows the alert with its detail below the message, its default button
// and, unless it is empty, the alternate one, which Escape chooses; 1 for the
// default button.
int ask(QMessageBox &box, const QString &defaultButton, const QString &alternateButton,
        const QString &detail) {
    box.setInformativeText(detail);
    QPushButton *ok = box.addButton(defaultButton, QMessageBox::AcceptRole);
    // Without an alternate button the default one stands alone, and Qt lets Escape press an only
    // button, so the answer is then 1 either way.
    if (!alternateButton.isEmpty())
        box.setEscapeButton(box.addButton(alternateButton, QMessageBox::RejectRole));
    box.setDefaultButton(ok);
    box.exec();
    // Buttons added by text have no standard code for exec() to return, so the answer is found by
    // comparing pointers.
    return box.clickedButton() == ok ? 1 : 0;
}

} // namespace

QWidget *QtDesktop::dialogParent() const {
    // There is no active window while another application has the focus; parent_ may also be null,
    // and the dialog then has no parent.
    QWidget *active = QApplication::activeWindow();
    return active ? active : parent_;
}

int QtDesktop::runAlertPanel(const QString &title, const QString &message,
                             const QString &defaultButton, const QString &alternateButton,
                             const QString &detail) {
    QMessageBox box(dialogParent());
    setAlertText(box, title, message);
    return ask(box, defaultButton, alternateButton, detail);
}

int QtDesktop::runWarningAlertPanel(const QString &title, const QString &message,
                                    const QString &defaultButton, const QString &alternateButton,
                                    const QString &detail) {
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    setAlertText(box, title, message);
    return ask(box, defaultButton, alternateButton, detail);
}

int QtDesktop::runWarningAlertPanel(const QString &title, const QString &message,
                                    const QString &defaultButton, const QString &alternateButton,
                                    const QString &detail, const QString &checkBox, bool &checked) {
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    setAlertText(box, title, message);
    auto *check = new QCheckBox(checkBox, &box); // the box takes it over
    check->setChecked(checked);
    box.setCheckBox(check);
    const int answer = ask(box, defaultButton, alternateButton, detail);
    // Written back whichever button was pressed, so a caller that cares must look at the answer
    // too. The check box belongs to the box and has to be read before the box goes out of scope.
    checked = check->isChecked();
    return answer;
}

int QtDesktop::runCriticalAlertPanel(const QString &title, const QString &message,
                                     const QString &defaultButton, const QString &otherButton) {
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Warning);
    setAlertText(box, title, message);
    // Enter and Escape both land on this button. The result differs from ask(): -1 for the other
    // button, and 1 for everything else, closing the box included.
    QPushButton *safe = box.addButton(defaultButton, QMessageBox::RejectRole);
    QPushButton *other = box.addButton(otherButton, QMessageBox::DestructiveRole);
    box.setDefaultButton(safe);
    box.setEscapeButton(safe);
    box.exec();
    return box.clickedButton() == other ? -1 : 1;
}

QString QtDesktop::runOpenPanel(const QStringList &patterns) {
    return runOpenPanel(QCoreApplication::translate("platform::QtDesktop", "Images"), patterns);
}

QString QtDesktop::runOpenPanel(const QString &kind, const QStringList &patterns) {
    // For the kind "Images" and the patterns "*.img" and "*.bin" the dialog gets "Images (*.img
    // *.bin);;All files (*)". Qt takes the patterns from the parentheses, so a translation must
    // keep "(*)". Cancelling returns a null string.
    const QStringList filters = {
        QStringLiteral("%1 (%2)").arg(kind, patterns.join(QLatin1Char(' '))),
        QCoreApplication::translate("platform::QtDesktop", "All files (*)"),
    };
    return QFileDialog::getOpenFileName(dialogParent(), QString(), QString(),
                                        filters.join(QStringLiteral(";;")));
}

bool QtDesktop::openURL(const QString &url) {
    return QDesktopServices::openUrl(QUrl(url));
}

bool QtDesktop::selectFile(const QString &path, const QString &) {
    const QString uri = QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    // Waits on the calling thread, for 5 seconds at most. A timeout and a missing service both
    // come back as an error message, which leads to the fallback below.
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, showItemsTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    qCInfo(lcFlasher) << "file manager did not show" << path << "-" << reply.errorMessage()
                      << "- opening its folder";
    // For "/tmp/a.img" this opens "/tmp", without selecting the file; the result then tells
    // whether the folder could be opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace platform
