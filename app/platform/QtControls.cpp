#include "platform/QtControls.h"

#include <QAction>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace platform {

void QtButton::setEnabled(bool enabled) {
    button_->setEnabled(enabled);
}

bool QtButton::isEnabled() const {
    return button_->isEnabled();
}

void QtButton::setTitle(const QString &title) {
    button_->setText(title);
    button_->setAccessibleName(title);
}

QString QtButton::title() const {
    return button_->text();
}

PopUpItem QtPopUpButton::selectedItem() const {
    return {box_->currentData().toInt(), box_->currentText()};
}

QtComboBox::QtComboBox(QComboBox *box) : box_(box) {
    // The list belongs to the data source: typed text never becomes an item.
    box_->setInsertPolicy(QComboBox::NoInsert);
}

QString QtComboBox::stringValue() const {
    return box_->currentText();
}

void QtComboBox::setStringValue(const QString &text) {
    const QSignalBlocker blocker(box_);
    box_->setEditText(text);
}

void QtComboBox::reloadData() {
    const QSignalBlocker blocker(box_);
    const QString text = box_->currentText();
    box_->clear();
    const int count = source_ ? source_->numberOfItemsInComboBox() : 0;
    for (int i = 0; i < count; ++i)
        box_->addItem(source_->comboBoxObjectValueForItemAtIndex(i));
    // Adding to an empty box chooses the first item; the text alone counts.
    box_->setCurrentIndex(-1);
    box_->setEditText(text);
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

QString QtMenuItem::action() const {
    return action_->property("selector").toString();
}

} // namespace platform
