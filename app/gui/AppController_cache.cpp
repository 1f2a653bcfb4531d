// The image cache: cache paths, the identifier encoding, and the catalogue
// rebuilt from the cache folder.
#include "gui/AppController.h"

#include "Info.h"
#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "rules/package.h"

namespace {

// The bytes of a file name as printable ASCII: every other byte, and the
// backslash, as a "\xNN" escape.
QByteArray escapedName(const QByteArray &name) {
    QByteArray escaped;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\')
            escaped.append(c);
        else
            escaped.append("\\x").append(QByteArray::number(byte, 16).rightJustified(2, '0'));
    }
    return escaped;
}

} // namespace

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
    // A name that is the folder itself or its parent is never a cached image.
    return package::isCacheable(identifier) && platform::fileExists(cachePath(identifier));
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
    loadCached(platform::directoryContents(cacheFolder()));
}

void AppController::loadCached(const platform::DirectoryListing &listing) {
    reportUndecodable(listing.undecodable);
    packages.clear();
    packages.reserve(listing.names.size());
    for (const QString &name : listing.names) {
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

void AppController::reportUndecodable(const QList<QByteArray> &names) {
    // No identifier can stand for such a name, so the file is skipped; each
    // one is told once per run, not at every rebuild.
    for (const QByteArray &name : names) {
        if (name.startsWith('.') || reportedNames_.contains(name))
            continue;
        reportedNames_.insert(name);
        qCWarning(lcFlasher, "skipping cache file %s: its name is not UTF-8",
                  escapedName(name).constData());
    }
}
