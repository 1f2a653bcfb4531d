// The package table: the lazily rebuilt row list, the cell values and the
// double action.
#include "gui/AppController.h"

#include "platform/qt/FileManager.h"
#include "rules/package.h"
#include "rules/partitions.h"

void AppController::filter() {
    filtered.reset();
    table->reloadData();
}

void AppController::didchange() {
    filter();
    updateButtons();
}

int AppController::numberOfRowsInTableView() {
    if (!filtered)
        rebuildFiltered();
    return filtered->size();
}

void AppController::rebuildFiltered() {
    const int tag = region->selectedItem().tag;
    QString repos = repositoryView->stringValue();
    if (repos.endsWith(QLatin1Char('/')))
        repos.chop(1);
    const bool restricted = package::isRepositoryURL(repos);

    filtered.emplace();
    filtered->reserve(100);
    for (const QString &identifier : packages) {
        if (restricted && serverFor(identifier) != repos)
            continue;
        if (partitions::fitsRegion(tag, package::lastPathComponent(identifier)))
            filtered->append(identifier);
    }
    package::sortReverseCaseInsensitive(*filtered);
    updateButtons();
}

std::optional<QString> AppController::tableViewObjectValue(const QString &column, int row) {
    const bool known = column == QLatin1String("status") || column == QLatin1String("package") ||
                       column == QLatin1String("date") || column == QLatin1String("size");
    if (!known)
        return QStringLiteral("?");
    const std::optional<QString> found = packageAt(row);
    if (!found)
        return std::nullopt;
    const QString &identifier = *found;

    if (column == QLatin1String("status"))
        return statusText(statusOf(identifier));
    if (column == QLatin1String("package")) {
        if (package::isRepositoryURL(repositoryView->stringValue()))
            return package::shownFileName(identifier);
        return package::shownIdentifier(identifier);
    }
    if (column == QLatin1String("date")) {
        const auto more = moreInfo.constFind(identifier);
        if (more == moreInfo.constEnd() || !more->contains(QStringLiteral("date")))
            return std::nullopt;
        return more->value(QStringLiteral("date"));
    }
    return sizeOf(identifier);
}

std::optional<QString> AppController::tableViewToolTip(const QString &column, int row) {
    const std::optional<QString> identifier = packageAt(row);
    if (!identifier || column == QLatin1String("package"))
        return identifier;
    if (column != QLatin1String("status"))
        return std::nullopt;
    if (statusOf(*identifier) == Status::Failed)
        return failures_.value(*identifier);
    return checksumNote(*identifier);
}

AppController::Status AppController::statusOf(const QString &identifier) const {
    const std::optional<QString> current =
        session_.history().lastFlashed(region->selectedItem().title);
    if (current && *current == package::encodeCacheName(identifier))
        return Status::Flashed;
    if (downloading(identifier))
        return Status::Loading;
    if (cached(identifier))
        return Status::Cached;
    if (failures_.contains(identifier))
        return Status::Failed;
    return Status::None;
}

QString AppController::statusText(Status status) {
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

QString AppController::sizeOf(const QString &identifier) const {
    // While it runs, a download's data lies in its temporary file. A name that
    // is the folder itself or its parent is never a cached image; otherwise
    // one look at the file: no size also means not cached.
    const platform::URLDownload *download = downloadFor(identifier);
    if (!download && !package::isCacheable(identifier))
        return QStringLiteral("?");
    const std::optional<qint64> size =
        platform::fileSize(download ? download->temporaryPath() : cachePath(identifier));
    return size ? QString::number(*size) : QStringLiteral("?");
}

void AppController::doubleClick(const platform::TableView &sender) {
    const std::optional<QString> identifier = packageAt(sender.clickedRow());
    if (identifier && cached(*identifier))
        desktop_.selectFile(cachePath(*identifier), QString());
}
