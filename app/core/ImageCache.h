// The image cache: the per-user folder that holds the downloaded and imported
// images under names encoded from their package identifiers, the part files
// of downloads that never ended, the listing of the files cached, and the
// verified marks of the files that were checked against a checksum file.
#pragma once

#include "platform/qt/FileManager.h"
#include "platform/qt/VerifiedMarks.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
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

    // Makes the folder, with its parents, removes the part files that ended
    // processes left, and answers the identifiers cached; at start-up, before
    // this process writes into the folder.
    QStringList open();
    // The identifiers of the files cached now, in the file system's order.
    QStringList identifiers();

    // Removes the package's file and its verified mark.
    void remove(const QString &identifier);

    // The verified marks of the cache files, by cache path.
    platform::VerifiedMarks &marks() { return marks_; }
    const platform::VerifiedMarks &marks() const { return marks_; }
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

    QSet<QByteArray> reportedNames_; // cache file names already logged as not UTF-8
    platform::VerifiedMarks marks_;
};
