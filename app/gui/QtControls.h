// The controls of Controls.h on Qt widgets. Each adapter wraps a widget that
// the window owns and outlives the adapter.
#pragma once

#include "platform/Controls.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <utility>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStringListModel;
class QTableView;
class QPushButton;
class QWidget;

namespace platform {

// A push button whose titles the controller sets in English. The button shows
// each title's translation, in which "&" marks the mnemonic, and assistive
// tools read the shown text without the marker.
class QtButton : public Button {
  public:
    // `texts` gives the shown text of each title the controller may set, such
    // as tr("Ca&ncel") for "Cancel"; a title without one is shown as it is.
    explicit QtButton(QPushButton *button, QHash<QString, QString> texts = {})
        : button_(button), texts_(std::move(texts)) {}
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setTitle(const QString &title) override;
    // The title last set; until one is, the shown text without its mnemonic.
    QString title() const override;

  private:
    QPushButton *button_;
    QHash<QString, QString> texts_;
    QString title_;
};

// A non-editable combo box whose items carry their tag as item data and their
// title, the English key the controller knows them by, in titleRole; each
// item shows its title's translation. An item added without a title is known
// by the text it shows.
class QtPopUpButton : public PopUpButton {
  public:
    static constexpr int titleRole = Qt::UserRole + 1;

    explicit QtPopUpButton(QComboBox *box) : box_(box) {}
    void addItem(int tag, const QString &title, const QString &shownTitle);
    PopUpItem selectedItem() const override;

  private:
    QComboBox *box_;
};

// A non-editable combo box with its label; each item carries its key as item data.
class QtChoicePopUp : public ChoicePopUp {
  public:
    QtChoicePopUp(QComboBox *box, QLabel *label) : box_(box), label_(label) {}
    void setChoices(const QList<std::pair<QString, QString>> &choices,
                    const QString &selectedKey) override;
    QString selectedKey() const override;
    void setHidden(bool hidden) override;

  private:
    QComboBox *box_;
    QLabel *label_;
};

// A label for the text and one for its sign, an icon of the style's.
class QtStatusLine : public StatusLine {
  public:
    QtStatusLine(QLabel *text, QLabel *sign) : text_(text), sign_(sign) {}
    void setStatus(const QString &text, Sign sign) override;
    QString text() const override;

  private:
    QLabel *text_;
    QLabel *sign_;
};

// A table view, with its model set, and its label: single-row selection,
// whole rows. A change of the selection calls `chosen`, unless selectRow()
// made it. Hidden until shown.
class QtListTable : public ListTable {
  public:
    QtListTable(QTableView *view, QLabel *label);
    void setChosenAction(std::function<void()> chosen) { chosen_ = std::move(chosen); }
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void selectRow(int row) override;
    int selectedRow() const override;

  private:
    QTableView *view_;
    QLabel *label_;
    std::function<void()> chosen_;
    bool selecting_ = false; // selectRow() runs
    QObject context_;        // of the connection to the view's selection
};

// An editable combo box filled from a data source. Setting the text or the
// list from code sends no change signal, so only the user's edits and choices
// reach the controller. reloadData() refills the list once, on the next turn
// of the event loop, however often it is called before; the text stays.
class QtComboBox : public ComboBox {
  public:
    explicit QtComboBox(QComboBox *box);
    void setDataSource(const ComboBoxDataSource *source) { source_ = source; }
    QString stringValue() const override;
    void setStringValue(const QString &text) override;
    void reloadData() override;
    void setEnabled(bool enabled) override;

  private:
    void reloadNow();

    QComboBox *box_;
    QStringListModel *items_; // the box's list; a child of the box
    const ComboBoxDataSource *source_ = nullptr;
    QObject context_; // of the pending refill, so that it dies with the adapter
    bool reloadPending_ = false;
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

// A checkable action: checked is state 1, unchecked state 0.
class QtStateAction : public StateControl {
  public:
    explicit QtStateAction(QAction *action) : action_(action) {}
    void setState(int state) override;
    int state() const override;

  private:
    QAction *action_;
};

// A progress bar with its label, shown and hidden together.
class QtProgressBar : public ProgressBar {
  public:
    QtProgressBar(QProgressBar *bar, QLabel *label) : bar_(bar), label_(label) {}
    void setHidden(bool hidden) override;
    void setIndeterminate(bool indeterminate) override;
    void setDoubleValue(double percent) override;
    void setLabel(const QString &text) override;

  private:
    QProgressBar *bar_;
    QLabel *label_;
};

class QtTextView : public TextView {
  public:
    explicit QtTextView(QPlainTextEdit *edit) : edit_(edit) {}
    // Inserts through a cursor at the end: appendPlainText would start a new
    // paragraph, and the tool's lines arrive in pieces.
    void appendText(const QString &text) override;
    void setText(const QString &text) override;
    void scrollToEnd() override;
    void display() override;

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
