#include "gui/QtControls.h"

#include <QLabel>

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QStyle>
#include <QTableView>
#include <QTextCursor>
#include <algorithm>

namespace platform {
namespace {

// A shown text without its mnemonic: "&" marks the next character as the
// mnemonic, and "&&" stands for "&".
QString withoutMnemonic(const QString &text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain.append(text.at(i));
    }
    return plain;
}

} // namespace

void QtButton::setEnabled(bool enabled) {
    button_->setEnabled(enabled);
}

bool QtButton::isEnabled() const {
    return button_->isEnabled();
}

void QtButton::setTitle(const QString &title) {
    title_ = title;
    button_->setText(texts_.value(title, title));
    button_->setAccessibleName(withoutMnemonic(button_->text()));
}

QString QtButton::title() const {
    return title_.isNull() ? withoutMnemonic(button_->text()) : title_;
}

void QtPopUpButton::addItem(int tag, const QString &title, const QString &shownTitle) {
    box_->addItem(shownTitle, tag);
    box_->setItemData(box_->count() - 1, title, titleRole);
}

PopUpItem QtPopUpButton::selectedItem() const {
    const QVariant title = box_->currentData(titleRole);
    return {box_->currentData().toInt(), title.isValid() ? title.toString() : box_->currentText()};
}

void QtChoicePopUp::setChoices(const QList<std::pair<QString, QString>> &choices,
                               const QString &selectedKey) {
    // Changing the items sends currentIndexChanged, never activated, the user's choice.
    box_->clear();
    for (const auto &[key, title] : choices)
        box_->addItem(title, key);
    box_->setCurrentIndex(std::max(0, box_->findData(selectedKey)));
}

QString QtChoicePopUp::selectedKey() const {
    return box_->currentData().toString();
}

void QtChoicePopUp::setHidden(bool hidden) {
    box_->setHidden(hidden);
    label_->setHidden(hidden);
}

void QtStatusLine::setStatus(const QString &text, Sign sign) {
    text_->setText(text);
    // Assistive tools read a label by its name; the text goes with it.
    text_->setAccessibleDescription(text);
    const QStyle::StandardPixmap icon = sign == Sign::Ready     ? QStyle::SP_DialogApplyButton
                                        : sign == Sign::Warning ? QStyle::SP_MessageBoxWarning
                                                                : QStyle::SP_MessageBoxInformation;
    const int size = sign_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    sign_->setPixmap(sign_->style()->standardIcon(icon).pixmap(size, size));
}

QString QtStatusLine::text() const {
    return text_->text();
}

QtComboBox::QtComboBox(QComboBox *box) : box_(box), items_(new QStringListModel(box)) {
    box_->setModel(items_);
    // The list belongs to the data source: typed text never becomes an item.
    box_->setInsertPolicy(QComboBox::NoInsert);
    // Qt's default completer completes in the text itself and ignores letter
    // case, which rewrites what the user types. Matching entries are offered
    // in a pop-up instead, and only when the case agrees.
    QCompleter *completer = box_->completer();
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
}

QString QtComboBox::stringValue() const {
    return box_->currentText();
}

void QtComboBox::setStringValue(const QString &text) {
    const QSignalBlocker blocker(box_);
    box_->setEditText(text);
}

void QtComboBox::reloadData() {
    if (reloadPending_)
        return;
    reloadPending_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { reloadNow(); }, Qt::QueuedConnection);
}

void QtComboBox::reloadNow() {
    reloadPending_ = false;
    QStringList items;
    const int count = source_ ? source_->numberOfItemsInComboBox() : 0;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.append(source_->comboBoxObjectValueForItemAtIndex(i));

    const QSignalBlocker blocker(box_);
    const QString text = box_->currentText();
    // The whole list in one reset: items added one by one would each reach
    // the accessibility bridge on their own.
    items_->setStringList(items);
    // A reset may choose the first item; the text alone counts.
    box_->setCurrentIndex(-1);
    box_->setEditText(text);
}

void QtComboBox::setEnabled(bool enabled) {
    box_->setEnabled(enabled);
}

void QtProgressIndicator::setHidden(bool hidden) {
    bar_->setHidden(hidden);
}

bool QtProgressIndicator::isHidden() const {
    return bar_->isHidden();
}

void QtProgressIndicator::startAnimation() {
    // A range of 0..0 is Qt's busy indicator; it animates while shown.
    bar_->setRange(0, 0);
}

void QtStateAction::setState(int state) {
    action_->setChecked(state != 0);
}

int QtStateAction::state() const {
    return action_->isChecked() ? 1 : 0;
}

// Per mille, so that the bar moves in steps finer than a percent.
constexpr int progressBarSteps = 1000;

void QtProgressBar::setHidden(bool hidden) {
    bar_->setHidden(hidden);
    label_->setHidden(hidden);
}

void QtProgressBar::setIndeterminate(bool indeterminate) {
    bar_->setRange(0, indeterminate ? 0 : progressBarSteps);
}

void QtProgressBar::setDoubleValue(double percent) {
    bar_->setValue(qRound(percent * progressBarSteps / 100));
}

void QtProgressBar::setLabel(const QString &text) {
    label_->setText(text);
}

void QtTextView::appendText(const QString &text) {
    QTextCursor end(edit_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text, QTextCharFormat());
}

void QtTextView::setText(const QString &text) {
    edit_->setPlainText(text);
}

void QtTextView::scrollToEnd() {
    QScrollBar *bar = edit_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void QtTextView::display() {
    edit_->viewport()->repaint();
}

QtListTable::QtListTable(QTableView *view, QLabel *label) : view_(view), label_(label) {
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, &context_,
                     [this] {
                         if (!selecting_ && chosen_)
                             chosen_();
                     });
    setHidden(true);
}

void QtListTable::setHidden(bool hidden) {
    view_->setHidden(hidden);
    label_->setHidden(hidden);
}

bool QtListTable::isHidden() const {
    return view_->isHidden();
}

void QtListTable::selectRow(int row) {
    selecting_ = true;
    if (row < 0)
        view_->clearSelection();
    else
        view_->selectRow(row);
    selecting_ = false;
}

int QtListTable::selectedRow() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString QtMenuItem::action() const {
    return action_->property("selector").toString();
}

} // namespace platform
