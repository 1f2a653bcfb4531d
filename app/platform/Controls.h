// The controls the controller drives, as the controller sees them: states that
// are set and read back, with no widget type showing through.
#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace platform {

// The controller names a button's titles in English; a button shown in
// another language shows their translation.
class Button {
  public:
    virtual ~Button() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setTitle(const QString &title) = 0;
    // The English title last set.
    virtual QString title() const = 0;
};

// One item of a pop-up button: its tag and its title. The title is the one the
// controller knows the item by, in English whatever language the pop-up shows,
// so that it stays the same key in every language.
struct PopUpItem {
    int tag = 0;
    QString title;
};

class PopUpButton {
  public:
    virtual ~PopUpButton() = default;
    virtual PopUpItem selectedItem() const = 0;
};

// A pop-up whose items the controller lists itself, each known by a key.
class ChoicePopUp {
  public:
    virtual ~ChoicePopUp() = default;
    // Replaces the items, (key, shown title) each, and selects the one with
    // `selectedKey`. Sends no action: only the user's choice does.
    virtual void setChoices(const QList<std::pair<QString, QString>> &choices,
                            const QString &selectedKey) = 0;
    // The key of the selected item; empty when there is none.
    virtual QString selectedKey() const = 0;
    // A hidden pop-up hides its label too.
    virtual void setHidden(bool hidden) = 0;
};

// A line of text with a small sign before it that tells its kind at a glance.
class StatusLine {
  public:
    enum class Sign { Information, Ready, Warning };
    virtual ~StatusLine() = default;
    virtual void setStatus(const QString &text, Sign sign) = 0;
    virtual QString text() const = 0;
};

// A table whose rows come from a model the controller keeps, with its label;
// one row selected at most.
class ListTable {
  public:
    virtual ~ListTable() = default;
    // A hidden table hides its label too.
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    // Selects a row (negative: none) without sending the user's action.
    virtual void selectRow(int row) = 0;
    // The selected row, negative when none is.
    virtual int selectedRow() const = 0;
};

// Answers the items of a combo box's list.
class ComboBoxDataSource {
  public:
    virtual ~ComboBoxDataSource() = default;
    virtual int numberOfItemsInComboBox() const = 0;
    virtual QString comboBoxObjectValueForItemAtIndex(int index) const = 0;
};

// An editable combo box whose list comes from a data source; its text is
// either an item of the list or text the user typed.
class ComboBox {
  public:
    virtual ~ComboBox() = default;
    virtual QString stringValue() const = 0;
    // Sets the text only; no item is chosen and no action is sent.
    virtual void setStringValue(const QString &text) = 0;
    // Asks the data source for the list again; the text stays.
    virtual void reloadData() = 0;
    // A disabled box takes no typing and no choice.
    virtual void setEnabled(bool enabled) = 0;
};

// The busy sign: shown, hidden and animated, never given a value.
class ProgressIndicator {
  public:
    virtual ~ProgressIndicator() = default;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual void startAnimation() = 0;
};

// A control with a state, on (1) or off (0), such as a toggle menu item.
class StateControl {
  public:
    virtual ~StateControl() = default;
    virtual void setState(int state) = 0;
    virtual int state() const = 0;
};

// A progress bar with a value: indeterminate while the progress of the work
// is not known, otherwise the percentage done.
class ProgressBar {
  public:
    virtual ~ProgressBar() = default;
    virtual void setHidden(bool hidden) = 0;
    virtual void setIndeterminate(bool indeterminate) = 0;
    // 0 to 100; shown while the bar is not indeterminate.
    virtual void setDoubleValue(double percent) = 0;
    // The label that says what the bar measures.
    virtual void setLabel(const QString &text) = 0;
};

// The log view. The flash job's output is appended to it.
class TextView {
  public:
    virtual ~TextView() = default;
    // Appends the text at the end, unformatted and exactly as given.
    virtual void appendText(const QString &text) = 0;
    // Replaces the whole text.
    virtual void setText(const QString &text) = 0;
    // Scrolls so that the end of the text is visible.
    virtual void scrollToEnd() = 0;
    // Redraws the view at once, without waiting for the event loop.
    virtual void display() = 0;
};

// A menu item as menu validation sees it: the name of its action, such as
// "load:".
class MenuItem {
  public:
    virtual ~MenuItem() = default;
    virtual QString action() const = 0;
};

} // namespace platform
