#include "gui/MainWindow.h"

#include "Info.h"
#include "gui/AppController.h"
#include "gui/QtControls.h"
#include "gui/QtTableView.h"
#include "gui/TrustedKeysWindow.h"
#include "rules/partitions.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <vector>

namespace {

// What the Remove button shows for each title the controller gives it, with
// one mnemonic for the button whichever title it shows.
QHash<QString, QString> removeButtonTexts() {
    return {
        {QStringLiteral("Uncache"), MainWindow::tr("U&ncache")},
        {QStringLiteral("Cancel"), MainWindow::tr("Ca&ncel")},
    };
}

// The Refresh button's, which reads Stop while a page is fetched. Stop has no
// letter left to spare; Escape is its key.
QHash<QString, QString> refreshButtonTexts() {
    return {
        {QStringLiteral("Refresh"), MainWindow::tr("R&efresh")},
        {QStringLiteral("Stop"), MainWindow::tr("Stop")},
    };
}

// The Flash button's, which reads Stop while a partition is read to keep it.
QHash<QString, QString> flashButtonTexts() {
    return {
        {QStringLiteral("Flash"), MainWindow::tr("Fla&sh")},
        {QStringLiteral("Stop"), MainWindow::tr("Stop")},
    };
}

// Rows at least as high as a given height: an editable combo box draws its
// list with plainer, lower rows than a pop-up button's menu.
class RowHeightDelegate : public QStyledItemDelegate {
  public:
    RowHeightDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), height_));
        return size;
    }

  private:
    int height_;
};

} // namespace

// The adapters through which the controller reaches the widgets.
struct MainWindow::Outlets {
    Outlets(Ui::MainWindow &ui, CatalogueModel &model)
        : region(ui.region), table(ui.table, model), loadButton(ui.loadButton),
          flashButton(ui.flashButton, flashButtonTexts()),
          removeButton(ui.removeButton, removeButtonTexts()),
          refreshButton(ui.refreshButton, refreshButtonTexts()), logView(ui.logView),
          progress(ui.progress), repositoryView(ui.repositoryView),
          flashProgress(ui.flashProgress, ui.flashProgressLabel),
          phoneStatus(ui.phoneStatus, ui.phoneStatusSign),
          phoneChoice(ui.phoneChoice, ui.phoneLabel), phoneTable(ui.phoneTable, ui.phoneTableLabel),
          menuItems{platform::QtMenuItem(ui.actionAdd),
                    platform::QtMenuItem(ui.actionQuit),
                    platform::QtMenuItem(ui.actionLoad),
                    platform::QtMenuItem(ui.actionFlash),
                    platform::QtMenuItem(ui.actionFlashAllPhones),
                    platform::QtMenuItem(ui.actionGo),
                    platform::QtMenuItem(ui.actionBackUp)},
          verifyItem(ui.actionVerifyAfterWriting), requireSignedItem(ui.actionRequireSignedImages) {
    }

    platform::QtPopUpButton region;
    platform::QtTableView table;
    platform::QtButton loadButton;
    platform::QtButton flashButton;
    platform::QtButton removeButton;
    platform::QtButton refreshButton;
    platform::QtTextView logView;
    platform::QtProgressIndicator progress;
    platform::QtComboBox repositoryView;
    platform::QtProgressBar flashProgress;
    platform::QtStatusLine phoneStatus;
    platform::QtChoicePopUp phoneChoice;
    platform::QtListTable phoneTable;
    std::vector<platform::QtMenuItem> menuItems;
    platform::QtStateAction verifyItem;        // "Verify After Writing"
    platform::QtStateAction requireSignedItem; // "Require Signed Images"
};

MainWindow::MainWindow(AppController &controller)
    : ui_(std::make_unique<Ui::MainWindow>()), controller_(controller) {
    ui_->setupUi(this);
    fitIntoScreen();
    // The installed icon theme first, so that the window matches the launcher;
    // the copy built in when the icon is not installed.
    setWindowIcon(QIcon::fromTheme(QString::fromLatin1(info::desktopId),
                                   QIcon(QStringLiteral(":/icons/org.quorvel.Flasher.svg"))));
    // The phone table's adapter follows its view's selection model.
    ui_->phoneTable->setModel(&controller_.phoneTable());
    outlets_ = std::make_unique<Outlets>(*ui_, controller_.session().model());
    fillRegions();
    arrangeTable();
    addEmptyHint();
    connectController();
    QGuiApplication::setQuitOnLastWindowClosed(
        controller_.applicationShouldTerminateAfterLastWindowClosed());
    controller_.awakeFromNib();
    validateMenus();
}

MainWindow::~MainWindow() {
    // The table goes after this window's members; the hint must not follow it.
    ui_->table->removeEventFilter(this);
    ui_->table->viewport()->removeEventFilter(this);
}

void MainWindow::showForAnotherStart(const QString &repository) {
    if (!repository.isEmpty()) {
        controller_.stopRefresh();
        controller_.showRepository(repository);
        controller_.refresh();
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// The interface file's size, within the screen's available area less room
// for the window manager's frame (its size is known only once the window
// shows: a title bar's height, and half as much again for the borders), so
// that on a small screen every control is in view from the start; the
// window manager places it.
void MainWindow::fitIntoScreen() {
    const QRect available = screen()->availableGeometry();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QSize frame(titleBar / 2, titleBar + titleBar / 2);
    resize(size().boundedTo(available.size() - frame).expandedTo(minimumSize()));
}

void MainWindow::fillRegions() {
    for (const partitions::Partition &partition : partitions::all)
        outlets_->region.addItem(partition.tag, QString::fromUtf8(partition.title),
                                 partitions::shownTitle(partition));
}

// The package column takes the width the others leave, and long identifiers
// lose their middle, so that the image's file name stays in view; date and
// size are as wide as their contents. The table gets most of the height, with
// compact rows.
void MainWindow::arrangeTable() {
    QHeaderView *header = ui_->table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(0, 90);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    ui_->table->verticalHeader()->setDefaultSectionSize(ui_->table->fontMetrics().height() + 8);
    // The phone table: port, mode and serial number as wide as they are, the task the rest.
    ui_->phoneTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->phoneTable->horizontalHeader()->setStretchLastSection(true);
    ui_->phoneTable->verticalHeader()->setDefaultSectionSize(ui_->table->fontMetrics().height() +
                                                             8);
    // The repository list's rows as high as the partition pop-up's.
    ui_->repositoryView->setItemDelegate(
        new RowHeightDelegate(ui_->region->view()->sizeHintForRow(0), ui_->repositoryView));
    // The tool draws its progress with characters; they line up in a fixed font.
    ui_->logView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ui_->splitter->setStretchFactor(0, 3);
    ui_->splitter->setStretchFactor(1, 1);
}

// A label of the table's pane rather than a drawing in the table, so that
// assistive tools read it like any other label. It lets clicks through to the
// table beneath.
void MainWindow::addEmptyHint() {
    emptyHint_ = new QLabel(ui_->tablePane);
    emptyHint_->setObjectName(QStringLiteral("emptyHint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setMargin(fontMetrics().height());
    emptyHint_->setForegroundRole(QPalette::PlaceholderText);
    emptyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui_->table->installEventFilter(this);
    ui_->table->viewport()->installEventFilter(this);
    connect(ui_->table->model(), &QAbstractItemModel::modelReset, this,
            &MainWindow::updateEmptyHint);
    updateEmptyHint();
}

void MainWindow::updateEmptyHint() {
    const QWidget *viewport = ui_->table->viewport();
    emptyHint_->setGeometry(QRect(viewport->mapTo(ui_->tablePane, QPoint(0, 0)), viewport->size()));
    // Why the table is empty, when the last scan knows; else what to do.
    const QString note = controller_.emptyTableNote();
    emptyHint_->setText(!note.isEmpty() ? note
                                        : tr("No images to show.\nType a repository address and "
                                             "press Refresh, or choose File ▸ Add Image…"));
    emptyHint_->setVisible(ui_->table->model()->rowCount() == 0);
    emptyHint_->raise();
}

void MainWindow::connectController() {
    AppController::Outlets outlets;
    outlets.region = &outlets_->region;
    outlets.table = &outlets_->table;
    outlets.loadButton = &outlets_->loadButton;
    outlets.flashButton = &outlets_->flashButton;
    outlets.removeButton = &outlets_->removeButton;
    outlets.refreshButton = &outlets_->refreshButton;
    outlets.logView = &outlets_->logView;
    outlets.progress = &outlets_->progress;
    outlets.repositoryView = &outlets_->repositoryView;
    outlets.flashProgress = &outlets_->flashProgress;
    outlets.phoneStatus = &outlets_->phoneStatus;
    outlets.phoneChoice = &outlets_->phoneChoice;
    outlets.phoneTable = &outlets_->phoneTable;
    outlets.verifyItem = &outlets_->verifyItem;
    outlets.requireSignedItem = &outlets_->requireSignedItem;
    controller_.setOutlets(outlets);
    outlets_->table.setDelegate(&controller_);
    outlets_->repositoryView.setDataSource(&controller_);

    // A new partition, a typed repository text or a chosen list entry.
    connect(ui_->region, &QComboBox::currentIndexChanged, this,
            [this] { controller_.didchange(); });
    connect(ui_->repositoryView, &QComboBox::editTextChanged, this,
            [this] { controller_.didchange(); });
    connect(ui_->phoneChoice, &QComboBox::activated, this, [this] { controller_.phoneChosen(); });
    outlets_->phoneTable.setChosenAction([this] { controller_.phoneRowChosen(); });
    // Flash All Phones depends on the phones too, not only on the buttons.
    connect(&controller_.session().phones(), &PhoneList::changed, this, &MainWindow::validateMenus);
    connect(ui_->actionFlashAllPhones, &QAction::triggered, this,
            [this] { controller_.flashAllPhones(); });
    connect(ui_->actionQuit, &QAction::triggered, this, &QWidget::close);
    connect(ui_->loadButton, &QPushButton::clicked, this, [this] { controller_.load(); });
    connect(ui_->actionLoad, &QAction::triggered, this, [this] { controller_.load(); });
    connect(ui_->removeButton, &QPushButton::clicked, this, [this] { controller_.remove(); });
    connect(ui_->actionAdd, &QAction::triggered, this, [this] { controller_.add(); });
    connect(ui_->refreshButton, &QPushButton::clicked, this, [this] { controller_.refresh(); });
    connect(ui_->actionGo, &QAction::triggered, this, [this] { controller_.go(); });
    connect(ui_->flashButton, &QPushButton::clicked, this, [this] { controller_.flash(); });
    connect(ui_->actionFlash, &QAction::triggered, this, [this] { controller_.flash(); });
    connect(ui_->actionBackUp, &QAction::triggered, this, [this] { controller_.backUp(); });
    connect(ui_->actionTrustedKeys, &QAction::triggered, this, &MainWindow::showTrustedKeys);
    connect(ui_->actionVerifyAfterWriting, &QAction::toggled, this,
            [this] { controller_.verifyAfterWritingChanged(); });
    connect(ui_->actionRequireSignedImages, &QAction::toggled, this,
            [this] { controller_.requireSignedImagesChanged(); });

    // Keys for the buttons besides their mnemonics; a disabled button ignores
    // them.
    // F5 only refreshes: while a fetch runs the button stops it, and Escape
    // does that.
    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (!controller_.refreshing())
            ui_->refreshButton->click();
    });
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] { controller_.stopRefresh(); });
    auto *uncache = new QShortcut(QKeySequence(Qt::Key_Delete), ui_->table);
    uncache->setContext(Qt::WidgetShortcut);
    connect(uncache, &QShortcut::activated, ui_->removeButton, &QAbstractButton::click);

    // Menu items are validated when a menu opens and whenever the buttons they
    // follow change, so that their shortcuts obey the same rule.
    for (QMenu *menu : {ui_->menuFile, ui_->menuPackage, ui_->menuRepository})
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::validateMenus);
    ui_->loadButton->installEventFilter(this);
    ui_->flashButton->installEventFilter(this);
}

void MainWindow::validateMenus() {
    for (const platform::QtMenuItem &item : outlets_->menuItems)
        item.qAction()->setEnabled(controller_.validateMenuItem(item));
}

void MainWindow::showTrustedKeys() {
    if (!trustedKeys_)
        trustedKeys_ =
            new TrustedKeysWindow(controller_.session().trustedKeys(), controller_.desktop(), this);
    trustedKeys_->present();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (controller_.applicationShouldTerminate())
        event->accept();
    else
        event->ignore();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // The buttons outlive the adapters while the window is taken down.
    if (event->type() == QEvent::EnabledChange && outlets_)
        validateMenus();
    // The hint follows the table's place and size.
    const bool table = watched == ui_->table || watched == ui_->table->viewport();
    if (table && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateEmptyHint();
    return QMainWindow::eventFilter(watched, event);
}
