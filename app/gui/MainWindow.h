// The main window: builds the widgets from MainWindow.ui, connects them to the
// controller as its outlets, data source and actions, and starts the
// controller.
#pragma once

#include <QMainWindow>
#include <memory>

class AppController;
class QLabel;
class TrustedKeysWindow;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Ends with the controller's awakeFromNib. The controller must outlive the
    // window.
    explicit MainWindow(AppController &controller);
    ~MainWindow() override;

    // Another start of the application handed over: its repository, if it
    // was given one, is shown and refreshed as the command line's would be,
    // and the window comes to the front.
    void showForAnotherStart(const QString &repository);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closing the window quits; the controller may refuse while a flash job runs.
    void closeEvent(QCloseEvent *event) override;

  private:
    struct Outlets;

    void fitIntoScreen();
    void fillRegions();
    void arrangeTable();
    // A hint that lies over the table while it has no rows.
    void addEmptyHint();
    void updateEmptyHint();
    void connectController();
    void validateMenus();
    // Trusted Keys…: one window, made at its first showing, brought to the front after.
    void showTrustedKeys();

    std::unique_ptr<Ui::MainWindow> ui_;
    AppController &controller_;
    std::unique_ptr<Outlets> outlets_;
    QLabel *emptyHint_ = nullptr;              // a child of the table's pane
    TrustedKeysWindow *trustedKeys_ = nullptr; // a child, once shown
};
