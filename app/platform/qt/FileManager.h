// The file operations the controller uses, synchronous, answered from the file
// system at the time of the call.
#pragma once

#include "platform/qt/PartFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The user's per-user cache folder, without a final "/": $XDG_CACHE_HOME when
// it is an absolute path, else ~/.cache. A relative $XDG_CACHE_HOME is
// ignored, as the base-directory rules ask.
QString userCacheFolder();

// Creates the folder at `path` with every missing parent; a folder that is
// already there, or one that cannot be made, is not reported. The missing
// parents are made private to the user (mode 0700), as the base-directory
// rules ask of the cache home.
void createDirectory(const QString &path);

// The entries of a folder, hidden ones included, without "." and "..", in the
// order the file system gives; empty when it cannot be read.
struct DirectoryListing {
    QStringList names;             // names that are valid UTF-8, decoded
    QList<QByteArray> undecodable; // the raw bytes of every other name
};
DirectoryListing directoryContents(const QString &path);

// Whether an entry of any kind exists at `path`, following symbolic links.
bool fileExists(const QString &path);

// The size in bytes of the file at `path`, following symbolic links; nothing
// when there is none or its attributes cannot be read.
std::optional<qint64> fileSize(const QString &path);

// Deletes the file (or symbolic link) at `path`; a folder is left alone.
void removeFile(const QString &path);

// Copies the file `from` to the new file `to`, which appears only once it is
// complete; false, with nothing left at `to` and the system's reason in
// `reason`, when the copy fails.
bool copyFile(const QString &from, const QString &to, QString &reason);
// Copies the file `from` into `copy`, opened here and left open, not
// committed, so that it can be checked before it takes its name; false, with
// the reason, when the copy fails.
bool copyInto(const QString &from, PartFile &copy, QString &reason);

// Gives the file `from` the second name `to` in the same file system, unless
// something is there already; `taken` tells that case from a failure, whose
// system's reason goes into `reason`.
bool linkNew(const QString &from, const QString &to, bool &taken, QString &reason);

} // namespace platform
