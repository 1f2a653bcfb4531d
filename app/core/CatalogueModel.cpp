/*
 * Turns the catalogue into table rows and answers each cell on demand. Only the identifiers of the
 * rows are stored; status, size and tool tips are worked out when a view asks, from the cache, the
 * downloads and the flash history, so refresh() needs no rebuild. filter() drops the rows and asks
 * for a reload, reload() rebuilds them inside a model reset, and data() passes a cell to
 * tableViewObjectValue() or tableViewToolTip() by its column's identifier. The objects given to
 * the constructor are held by reference and must outlive the model.
 */
#include "core/CatalogueModel.h"

#include "core/SignatureText.h"
#include "platform/qt/FileManager.h"
#include "rules/package.h"
#include "rules/partitions.h"

#include <array>

namespace {

struct Column {
    const char *identifier;
    const char *title; // translated in the model's context
    Qt::Alignment alignment;
};

constexpr Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
// The position is the view's section number, while the identifier is what the cell methods
// compare. A new column therefore also needs its own branch, and a place in the test for known
// columns, in tableViewObjectValue().
const std::array<Column, 4> columns = {{
    {"status", QT_TRANSLATE_NOOP("CatalogueModel", "Status"), left},
    {"package", QT_TRANSLATE_NOOP("CatalogueModel", "Package"), left},
    {"date", QT_TRANSLATE_NOOP("CatalogueModel", "Date"), left},
    {"size", QT_TRANSLATE_NOOP("CatalogueModel", "Size"), Qt::AlignRight | Qt::AlignVCenter},
}};

} // namespace

CatalogueModel::CatalogueModel(const Catalogue &catalogue, const ImageCache &cache,
                               const DownloadManager &downloads, const FlashHistory &history)
    : catalogue_(catalogue), cache_(cache), downloads_(downloads), history_(history) {}

void CatalogueModel::setFilterSource(std::function<Filter()> source) {
    filterSource_ = std::move(source);
    filter();
}

// Without a source the tag is 0 rather than none, because rebuild() takes no tag to mean every
// partition.
CatalogueModel::Filter CatalogueModel::currentFilter() const {
    return filterSource_ ? filterSource_() : Filter{0, QString(), QString()};
}

void CatalogueModel::filter() {
    filtered_.reset();
    emit reloadWanted();
}

// rows_ changes only here, between the two reset calls, so rowCount() never moves outside a reset.
void CatalogueModel::reload() {
    beginResetModel();
    rows_ = numberOfRowsInTableView();
    endResetModel();
}

int CatalogueModel::numberOfRowsInTableView() {
    if (!filtered_)
        rebuild();
    return int(filtered_->size());
}

void CatalogueModel::rebuild() {
    const Filter shown = currentFilter();
    QString repos = shown.repository;
    // The comparison with folderOf() below is exact, so a text ending in "releases/" is compared
    // as "releases".
    if (repos.endsWith(QLatin1Char('/')))
        repos.chop(1);
    const bool restricted = package::isRepositoryURL(repos);

    filtered_.emplace();
    filtered_->reserve(100);
    for (const QString &identifier : catalogue_.packages()) {
        if (restricted && package::folderOf(identifier) != repos)
            continue;
        if (!shown.tag ||
            partitions::fitsRegion(*shown.tag, package::lastPathComponent(identifier)))
            filtered_->append(identifier);
    }
    package::sortReverseCaseInsensitive(*filtered_);
    // Emitted before reload() stores the new count: a receiver can already use packageAt() on the
    // new rows, but rowCount() still gives the old number.
    emit rowsRebuilt();
}

std::optional<QString> CatalogueModel::packageAt(int row) const {
    if (row < 0 || !filtered_ || row >= filtered_->size())
        return std::nullopt;
    return filtered_->at(row);
}

std::optional<QString> CatalogueModel::tableViewObjectValue(const QString &column, int row) const {
    const bool known = column == QLatin1String("status") || column == QLatin1String("package") ||
                       column == QLatin1String("date") || column == QLatin1String("size");
    // Tested before the row, so an unknown column gives "?" even for a row that does not exist.
    if (!known)
        return QStringLiteral("?");
    const std::optional<QString> found = packageAt(row);
    if (!found)
        return std::nullopt;
    const QString &identifier = *found;

    if (column == QLatin1String("status"))
        return statusText(statusOf(identifier));
    if (column == QLatin1String("package")) {
        // With one repository chosen the rows share a folder, so the file name is enough to tell
        // them apart.
        if (package::isRepositoryURL(currentFilter().repository))
            return package::shownFileName(identifier);
        return package::shownIdentifier(identifier);
    }
    if (column == QLatin1String("date"))
        return catalogue_.dateOf(identifier);
    return sizeOf(identifier);
}

std::optional<QString> CatalogueModel::tableViewToolTip(const QString &column, int row) const {
    const std::optional<QString> identifier = packageAt(row);
    if (!identifier || column == QLatin1String("package"))
        return identifier;
    if (column != QLatin1String("status"))
        return std::nullopt;
    if (statusOf(*identifier) == Status::Failed)
        return downloads_.failureOf(*identifier);
    // Where a backup was read takes precedence over what it was verified against; both notes are
    // none for an image that is not cached.
    if (const std::optional<QString> origin = originNote(*identifier))
        return origin;
    return checksumNote(*identifier);
}

// The first match wins: an image both flashed and cached shows Flashed, and a recorded failure is
// hidden while the image is cached. The history is compared by the encoded cache name, and without
// a partition title nothing counts as flashed.
CatalogueModel::Status CatalogueModel::statusOf(const QString &identifier) const {
    const QString title = currentFilter().title;
    const std::optional<QString> current =
        title.isEmpty() ? std::nullopt : history_.lastFlashed(title);
    if (current && *current == package::encodeCacheName(identifier))
        return Status::Flashed;
    if (downloads_.downloading(identifier))
        return Status::Loading;
    if (cache_.contains(identifier))
        return Status::Cached;
    if (downloads_.failureOf(identifier))
        return Status::Failed;
    return Status::None;
}

QString CatalogueModel::statusText(Status status) {
    switch (status) {
    case Status::None:
        break;
    case Status::Flashed:
        return tr("Flashed");
    case Status::Loading:
        return tr("Loading");
    case Status::Cached:
        return tr("Cached");
    case Status::Failed:
        return tr("Failed");
    }
    return QString();
}

QString CatalogueModel::sizeOf(const QString &identifier) const {
    // While it runs, a download's data lies in its temporary file. A name that
    // is the folder itself or its parent is never a cached image; otherwise
    // one look at the file: no size also means not cached.
    const platform::URLDownload *download = downloads_.downloadFor(identifier);
    if (!download && !package::isCacheable(identifier))
        return QStringLiteral("?");
    const std::optional<qint64> size =
        platform::fileSize(download ? download->temporaryPath() : cache_.pathOf(identifier));
    // An empty file has a size, 0, and shows "0"; only a missing size becomes "?".
    return size ? QString::number(*size) : QStringLiteral("?");
}

std::optional<QString> CatalogueModel::checksumNote(const QString &identifier) const {
    if (!cache_.contains(identifier))
        return std::nullopt;
    if (const std::optional<platform::VerifiedMark> mark =
            cache_.marks().current(cache_.pathOf(identifier)))
        return signature_text::verifiedNote(*mark, trustedKeys_);
    return std::nullopt;
}

std::optional<QString> CatalogueModel::originNote(const QString &identifier) const {
    if (!cache_.contains(identifier))
        return std::nullopt;
    const std::optional<platform::BackupOrigin> origin =
        cache_.origins().recorded(cache_.pathOf(identifier));
    if (!origin)
        return std::nullopt;
    const partitions::Partition *partition = partitions::named(origin->partition);
    const QString title = partition ? partitions::shownTitle(*partition) : origin->partition;
    const QString time = origin->read.toString(QStringLiteral("HH:mm"));
    if (origin->port.isEmpty())
        return tr("Read from the phone, partition %1, at %2").arg(title, time);
    return tr("Read from the phone on %1, partition %2, at %3").arg(origin->port, title, time);
}

// Gives the count of the last reset, not the size of filtered_, which is gone once filter() has
// run. Table cells have no children, hence 0 for a valid parent.
int CatalogueModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rows_;
}

int CatalogueModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(columns.size());
}

// Between filter() and the reload, old indexes still pass the check below because rows_ is
// unchanged, but packageAt() finds nothing and the cells come out empty.
QVariant CatalogueModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Column &column = columns[size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment);
    const QString identifier = QString::fromLatin1(column.identifier);
    std::optional<QString> value;
    if (role == Qt::DisplayRole)
        value = tableViewObjectValue(identifier, index.row());
    else if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)
        value = tableViewToolTip(identifier, index.row());
    return value ? QVariant(*value) : QVariant();
}

QVariant CatalogueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    // The titles are stored untranslated and looked up on each call; the context in the columns
    // table has to match the class name that tr() uses.
    if (role == Qt::DisplayRole)
        return tr(columns[size_t(section)].title);
    return {};
}
