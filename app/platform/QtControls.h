// The controls of Controls.h on Qt widgets. Each adapter wraps a widget that
// the window owns and outlives the adapter.
#pragma once

#include "platform/Controls.h"

class QAction;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace platform {

class QtButton : public Button {
  public:
    explicit QtButton(QPushButton *button) : button_(button) {}
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    // The accessible name follows the title, so that assistive tools read
    // what the button shows.
    void setTitle(const QString &title) override;
    QString title() const override;

  private:
    QPushButton *button_;
};

// A non-editable combo box whose items carry their tag as item data.
class QtPopUpButton : public PopUpButton {
  public:
    explicit QtPopUpButton(QComboBox *box) : box_(box) {}
    PopUpItem selectedItem() const override;

  private:
    QComboBox *box_;
};

// An editable combo box filled from a data source. Setting the text or the
// list from code sends no change signal, so only the user's edits and choices
// reach the controller.
class QtComboBox : public ComboBox {
  public:
    explicit QtComboBox(QComboBox *box);
    void setDataSource(const ComboBoxDataSource *source) { source_ = source; }
    QString stringValue() const override;
    void setStringValue(const QString &text) override;
    void reloadData() override;

  private:
    QComboBox *box_;
    const ComboBoxDataSource *source_ = nullptr;
};

// An indeterminate progress bar.
class QtProgressIndicator : public ProgressIndicator {
  public:
    explicit QtProgressIndicator(QProgressBar *bar) : bar_(bar) {}
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void startAnimation() override;

  private:
    QProgressBar *bar_;
};

class QtTextView : public TextView {
  public:
    explicit QtTextView(QPlainTextEdit *edit) : edit_(edit) {}

  private:
    QPlainTextEdit *edit_;
};

// A menu action whose action name is its "selector" property, set in the
// interface file.
class QtMenuItem : public MenuItem {
  public:
    explicit QtMenuItem(QAction *action) : action_(action) {}
    QString action() const override;
    QAction *qAction() const { return action_; }

  private:
    QAction *action_;
};

} // namespace platform
