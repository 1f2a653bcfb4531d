#include "core/ImageCache.h"

#include "Info.h"
#include "platform/qt/Log.h"
#include "platform/qt/PartRecord.h"
#include "rules/package.h"
#include "rules/sha256.h"

#include <QFileInfo>

namespace {

// A part kept longer than this is not resumed but removed at start-up.
constexpr std::chrono::hours maxPartAge{7 * 24};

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

QString ImageCache::folder() const {
    return platform::userCacheFolder() + QLatin1Char('/') + QLatin1String(info::application) +
           QLatin1Char('/');
}

QString ImageCache::pathOf(const QString &identifier) const {
    return folder() + package::encodeCacheName(identifier);
}

QString ImageCache::identifierOf(const QString &cacheFile) {
    return package::decodeCacheName(cacheFile);
}

bool ImageCache::contains(const QString &identifier) const {
    return package::isCacheable(identifier) && platform::fileExists(pathOf(identifier));
}

QStringList ImageCache::open() {
    platform::createDirectory(folder());
    // One listing serves both: removing part files changes no name that the
    // catalogue lists.
    const platform::DirectoryListing listing = platform::directoryContents(folder());
    const QStringList cached = identifiers(listing);
    kept_.clear();
    for (const platform::KeptPart &part :
         platform::sweepPartFiles(folder(), listing.names, maxPartAge)) {
        if (cached.contains(part.identifier))
            platform::removeKeptPart(pathOf(part.identifier));
        else
            kept_.insert(part.identifier, part);
    }
    return cached;
}

QStringList ImageCache::identifiers() {
    return identifiers(platform::directoryContents(folder()));
}

QStringList ImageCache::identifiers(const platform::DirectoryListing &listing) {
    reportUndecodable(listing.undecodable);
    QStringList found;
    found.reserve(listing.names.size());
    for (const QString &name : listing.names) {
        // Hidden files are not the application's; names of seven characters
        // or fewer are not listed either.
        if (!name.startsWith(QLatin1Char('.')) && name.size() >= 8)
            found.append(identifierOf(name));
    }
    return found;
}

void ImageCache::reportUndecodable(const QList<QByteArray> &names) {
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

void ImageCache::remove(const QString &identifier) {
    platform::removeFile(pathOf(identifier));
    marks_.forget(pathOf(identifier));
    origins_.forget(pathOf(identifier));
    removeKeptPart(identifier);
}

std::optional<platform::KeptPart> ImageCache::keptPart(const QString &identifier) const {
    const auto found = kept_.constFind(identifier);
    if (found == kept_.constEnd())
        return std::nullopt;
    return *found;
}

void ImageCache::noteKeptPart(const QString &identifier) {
    const std::optional<platform::KeptPart> part =
        package::isCacheable(identifier) ? platform::keptPartFor(pathOf(identifier)) : std::nullopt;
    if (part && part->identifier == identifier)
        kept_.insert(identifier, *part);
    else
        kept_.remove(identifier);
}

void ImageCache::removeKeptPart(const QString &identifier) {
    if (!package::isCacheable(identifier))
        return;
    platform::removeKeptPart(pathOf(identifier));
    noteKeptPart(identifier);
}

void ImageCache::removeUnlistedParts(const QString &repository,
                                     const std::function<bool(const QString &)> &listed) {
    QString folder = repository;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    for (const QString &identifier : kept_.keys()) {
        if (package::folderOf(identifier) == folder && !listed(identifier))
            removeKeptPart(identifier);
    }
}

std::optional<platform::VerifiedMark> ImageCache::changedSinceVerified(const QString &path) const {
    if (!marks_.recorded(path))
        return std::nullopt;
    return changedSinceVerified(path, sha256OfFile(path));
}

std::optional<platform::VerifiedMark>
ImageCache::changedSinceVerified(const QString &path, const std::optional<QByteArray> &now) const {
    const std::optional<platform::VerifiedMark> mark = marks_.recorded(path);
    if (!mark || now == mark->sha256)
        return std::nullopt;
    qCWarning(lcFlasher).noquote()
        << "cached file " + QFileInfo(path).fileName() +
               " changed since it was verified: " + QString::fromLatin1(now.value_or("unreadable"));
    return mark;
}
