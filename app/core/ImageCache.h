// The image cache: the per-user folder that holds the downloaded and imported
// images under names encoded from their package identifiers, the part files
// of downloads that never ended, the listing of the files cached, and the
// verified marks of the files that were checked against a checksum file, and
// the origins of the backups read from a phone.
#pragma once

#include "platform/qt/BackupOrigins.h"
#include "platform/qt/FileManager.h"
#include "platform/qt/PartRecord.h"
#include "platform/qt/VerifiedMarks.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ImageCache {
  public:
    // The cache folder, ending in "/": "Quorvel Flasher" in the user's cache
    // folder, read again at every call.
    QString folder() const;
    // The cache file of a package identifier, and the identifier of a cache
    // file's name.
    QString pathOf(const QString &identifier) const;
    static QString identifierOf(const QString &cacheFile);
    // Whether the package's file is in the cache. A name that is the folder
    // itself or its parent is never a cached image.
    bool contains(const QString &identifier) const;

    // Makes the folder, with its parents, removes the part files of no
    // further use (a week old, of an image cached since, or unreadable), and
    // answers the identifiers cached; at start-up, before this process writes
    // into the folder.
    QStringList open();
    // The identifiers of the files cached now, in the file system's order.
    QStringList identifiers();

    // Removes the package's file, its verified mark, its origin and any part
    // kept of it.
    void remove(const QString &identifier);

    // The part an interrupted download of the package left for the next to
    // resume, as last noted.
    std::optional<platform::KeptPart> keptPart(const QString &identifier) const;
    // Looks again at the package's part file, after a download of it ended.
    void noteKeptPart(const QString &identifier);
    // Removes the part kept of the package, unless a download writes it.
    void removeKeptPart(const QString &identifier);
    // Removes the parts kept of the images in `repository` that `listed`
    // does not hold (a running download's part stays).
    void removeUnlistedParts(const QString &repository,
                             const std::function<bool(const QString &)> &listed);

    // The verified marks of the cache files, by cache path.
    platform::VerifiedMarks &marks() { return marks_; }
    const platform::VerifiedMarks &marks() const { return marks_; }
    // Where the backups in the cache were read, by cache path.
    platform::BackupOrigins &origins() { return origins_; }
    const platform::BackupOrigins &origins() const { return origins_; }
    // The mark of a cache file that no longer has the digest it was verified
    // with, hashed again now; none when it has no mark or still has it.
    std::optional<platform::VerifiedMark> changedSinceVerified(const QString &path) const;
    // The same for `now`, the file's digest as hashed again elsewhere (none
    // when it could not be read).
    std::optional<platform::VerifiedMark>
    changedSinceVerified(const QString &path, const std::optional<QByteArray> &now) const;

  private:
    QStringList identifiers(const platform::DirectoryListing &listing);
    // Logs each name that is not UTF-8 once per run.
    void reportUndecodable(const QList<QByteArray> &names);

    QSet<QByteArray> reportedNames_;          // cache file names already logged as not UTF-8
    QHash<QString, platform::KeptPart> kept_; // identifier -> its kept part
    platform::VerifiedMarks marks_;
    platform::BackupOrigins origins_;
};
