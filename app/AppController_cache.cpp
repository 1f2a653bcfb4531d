// The image cache: cache paths, the identifier encoding, and the catalogue
// rebuilt from the cache folder.
#include "AppController.h"

#include "Info.h"
#include "package.h"
#include "platform/FileManager.h"

QString AppController::cachePath(const QString &package) const {
    return platform::userCacheFolder() + QLatin1Char('/') + QLatin1String(info::application) +
           QLatin1Char('/') + package::encodeCacheName(package);
}

QString AppController::urlPath(const QString &cacheFile) const {
    return package::decodeCacheName(cacheFile);
}

QString AppController::serverFor(const QString &cacheFile) const {
    return package::folderOf(cacheFile);
}

bool AppController::cached(const QString &pack) const {
    return platform::fileExists(cachePath(pack));
}

bool AppController::downloading(const QString &pack) const {
    for (const auto &download : downloads) {
        if (download->url() == pack)
            return true;
    }
    return false;
}

void AppController::loadCached() {
    const QStringList names = platform::directoryContents(cachePath(QString()));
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
        if (!repositories.contains(folder)) {
            repositories.append(folder);
            repositoryView->reloadData();
        }
    }
    filter();
}
