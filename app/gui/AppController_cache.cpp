// The image cache as the window asks it, and the catalogue rebuilt from the
// cache folder.
#include "gui/AppController.h"

#include "rules/package.h"

QString AppController::cacheFolder() const {
    return session_.cache().folder();
}

QString AppController::cachePath(const QString &identifier) const {
    return session_.cache().pathOf(identifier);
}

QString AppController::urlPath(const QString &cacheFile) const {
    return ImageCache::identifierOf(cacheFile);
}

QString AppController::serverFor(const QString &identifier) const {
    return package::folderOf(identifier);
}

bool AppController::cached(const QString &identifier) const {
    return session_.cache().contains(identifier);
}

bool AppController::downloading(const QString &identifier) const {
    return downloadFor(identifier) != nullptr;
}

platform::URLDownload *AppController::downloadFor(const QString &identifier) const {
    for (const auto &download : downloads) {
        if (download->url() == identifier)
            return download.get();
    }
    return nullptr;
}

void AppController::loadCached() {
    loadCached(session_.cache().identifiers());
}

void AppController::loadCached(const QStringList &identifiers) {
    packages.clear();
    packages.reserve(identifiers.size());
    for (const QString &identifier : identifiers) {
        packages.append(identifier);
        if (identifier.startsWith(QLatin1String("file:")))
            continue;
        const QString folder = serverFor(identifier);
        if (repositories.append(folder))
            repositoryView->reloadData();
    }
    filter();
}
