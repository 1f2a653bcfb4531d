// The controller of the main window: it holds the whole state of the
// application in its sixteen fields, answers the window's data-source and
// delegate questions and carries the window's actions.
#pragma once

#include "platform/Controls.h"
#include "platform/Desktop.h"
#include "platform/TableView.h"
#include "platform/Task.h"
#include "platform/URLDownload.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// Extra facts about a scanned image; its one key is "date", the listing date.
using InfoRecord = QHash<QString, QString>;

class AppController : public platform::TableDataSource,
                      public platform::TableDelegate,
                      public platform::ComboBoxDataSource {
  public:
    // `desktop` answers alerts, the open panel and the workspace.
    explicit AppController(platform::Desktop &desktop) : desktop_(desktop) {}

    // The fields. The window connects the outlets (1 to 9); every field is
    // empty until then and until start-up.
    platform::PopUpButton *region = nullptr; // the partition; tag and flash-history key
    platform::TableView *table = nullptr;    // the package table
    platform::Button *loadButton = nullptr;
    platform::Button *flashButton = nullptr;
    platform::Button *removeButton = nullptr; // titled "Cancel" or "Uncache"
    platform::Button *refreshButton = nullptr;
    platform::TextView *logView = nullptr;           // the flash tool's output
    platform::ProgressIndicator *progress = nullptr; // the busy sign
    platform::ComboBox *repositoryView = nullptr;    // the repository text
    std::unique_ptr<platform::Task> flasher;         // the running flash job, or none
    QString currentFile;                             // cache path of the image being flashed
    QStringList repositories;                        // the combo box's list; never shrinks
    QStringList packages;                            // the catalogue, each identifier once
    QHash<QString, InfoRecord> moreInfo;             // identifier -> info record
    std::optional<QStringList> filtered;             // the table's rows; none means stale
    std::vector<std::unique_ptr<platform::URLDownload>> downloads; // running downloads

    // Start-up and control enabling.
    void awakeFromNib();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void updateButtons();
    bool validateMenuItem(const platform::MenuItem &item) const;
    void tableViewSelectionDidChange() override;
    int numberOfItemsInComboBox() const override;
    QString comboBoxObjectValueForItemAtIndex(int index) const override;

    // The image cache and package identifiers.
    QString cachePath(const QString &package) const;
    QString urlPath(const QString &cacheFile) const;
    QString serverFor(const QString &cacheFile) const;
    bool cached(const QString &pack) const;
    bool downloading(const QString &pack) const;
    void loadCached();

    // The package table.
    void filter();
    void didchange();
    int numberOfRowsInTableView() override;
    std::optional<QString> tableViewObjectValue(const QString &column, int row) override;
    void doubleClick(const platform::TableView &sender);

  private:
    // The entry of `filtered` at the table's selected row, if there is one.
    std::optional<QString> selectedPackage() const;
    void rebuildFiltered();
    QString statusOf(const QString &package) const;
    QString sizeOf(const QString &package) const;

    platform::Desktop &desktop_;
};
