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
    return session_.downloads().downloading(identifier);
}

void AppController::loadCached() {
    session_.catalogue().loadCached(session_.cache().identifiers());
    filter();
}
