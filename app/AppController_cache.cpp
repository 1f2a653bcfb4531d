// The image cache: cache paths, the identifier encoding, and the catalogue
// rebuilt from the cache folder.
#include "AppController.h"

#include "Info.h"
#include "package.h"
#include "platform/FileManager.h"

QString AppController::cacheFolder() const {
    return platform::userCacheFolder() + QLatin1Char('/') + QLatin1String(info::application) +
           QLatin1Char('/');
}

QString AppController::cachePath(const QString &identifier) const {
    return cacheFolder() + package::encodeCacheName(identifier);
}

QString AppController::urlPath(const QString &cacheFile) const {
    return package::decodeCacheName(cacheFile);
}

QString AppController::serverFor(const QString &identifier) const {
    return package::folderOf(identifier);
}

bool AppController::cached(const QString &identifier) const {
    return platform::fileExists(cachePath(identifier));
}

bool AppController::downloading(const QString &identifier) const {
    for (const auto &download : downloads) {
        if (download->url() == identifier)
            return true;
    }
    return false;
}

void AppController::loadCached() {
    const QStringList names = platform::directoryContents(cacheFolder());
    packages.clear();
    for (const QString &name : names) {
        // Hidden files are not the application's; names of seven characters
        // or fewer are not listed either.
        if (name.startsWith(QLatin1Char('.')) || name.size() < 8)
            continue;
        const QString identifier = urlPath(name);
        packages.append(identifier);
        if (identifier.startsWith(QLatin1String("file:")))
            continue;
        const QString folder = serverFor(identifier);
        if (repositories.append(folder))
            repositoryView->reloadData();
    }
    filter();
}
