// The package table's model: the catalogue's packages that fit the chosen
// partition's file-name rule and lie in the chosen repository, sorted by
// name, newest first, with each one's status, name, listing date and size,
// and tool tips that give the whole identifier and why a download failed or
// what an image was verified against.
//
// The rows are rebuilt lazily: filter() marks them stale and asks for a
// reload; the next reload() rebuilds them once, in one model reset, so that
// the row count never changes behind a view's back. A view keeps its
// selection across reloads (see gui/QtTableView).
#pragma once

#include "core/Catalogue.h"
#include "core/DownloadManager.h"
#include "core/FlashHistory.h"
#include "core/ImageCache.h"
#include "core/TrustedKeys.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CatalogueModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // What the table shows: the packages of one partition, or of every
    // partition when `tag` is none, in one repository, or in all when the
    // repository text is no repository URL ("All known").
    struct Filter {
        std::optional<int> tag; // the partition's region tag
        QString title;          // the partition's title, its flash-history key; empty for none
        QString repository;     // the repository text
    };
    // The status column's values.
    enum class Status { None, Flashed, Loading, Cached, Failed };

    CatalogueModel(const Catalogue &catalogue, const ImageCache &cache,
                   const DownloadManager &downloads, const FlashHistory &history);

    // Where the filter comes from; asked at each rebuild and for each cell
    // whose value depends on it. Until it is set, nothing is shown.
    void setFilterSource(std::function<Filter()> source);

    // The keys whose signatures the notes count as trusted; until set, a
    // good signature counts as the check found it.
    void setTrustedKeys(const TrustedKeys *keys) { trustedKeys_ = keys; }

    // Marks the rows stale and asks for a reload.
    void filter();
    // Asks for a reload of the cells only, such as a growing download's size.
    void refresh() { emit reloadWanted(); }
    // The reload a view carries out: stale rows are rebuilt, and the model
    // is reset.
    void reload();
    bool isStale() const { return !filtered_; }

    // The package of a row; none past the rows or while they are stale.
    std::optional<QString> packageAt(int row) const;
    // The rows' count, rebuilding stale rows first.
    int numberOfRowsInTableView();
    // A cell by its column's identifier ("status", "package", "date",
    // "size"): "?" for another column, none for an empty cell or a row that
    // is not shown.
    std::optional<QString> tableViewObjectValue(const QString &column, int row) const;
    // A cell's tool tip: the whole identifier for "package"; why the
    // download failed, or the verified mark, for "status".
    std::optional<QString> tableViewToolTip(const QString &column, int row) const;
    Status statusOf(const QString &identifier) const;
    static QString statusText(Status status);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  signals:
    // The rows or their cells changed; a view reloads.
    void reloadWanted();
    // The rows were rebuilt, inside the reset; the controls that follow the
    // selected row follow.
    void rowsRebuilt();

  private:
    void rebuild();
    Filter currentFilter() const;
    QString sizeOf(const QString &identifier) const;
    std::optional<QString> checksumNote(const QString &identifier) const;
    // Where a backup in the cache was read, for its status cell.
    std::optional<QString> originNote(const QString &identifier) const;

    const Catalogue &catalogue_;
    const ImageCache &cache_;
    const DownloadManager &downloads_;
    const FlashHistory &history_;
    const TrustedKeys *trustedKeys_ = nullptr;
    std::function<Filter()> filterSource_;
    std::optional<QStringList> filtered_; // the rows; none while stale
    int rows_ = 0;                        // the count last reported to views
};
