// The file operations the controller uses, synchronous, answered from the file
// system at the time of the call.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The user's per-user cache folder ($XDG_CACHE_HOME, else ~/.cache), without
// a final "/".
QString userCacheFolder();

// Creates the last level of `path` only; the result is not reported.
void createDirectory(const QString &path);

// The names of the folder's entries, hidden ones included, without "." and
// "..", in the order the file system gives; empty when it cannot be read.
QStringList directoryContents(const QString &path);

// Whether an entry of any kind exists at `path`, following symbolic links.
bool fileExists(const QString &path);

// The size in bytes of the file at `path`, following symbolic links; nothing
// when its attributes cannot be read.
std::optional<qint64> fileSize(const QString &path);

} // namespace platform
