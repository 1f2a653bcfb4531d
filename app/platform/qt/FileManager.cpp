/*
 * Wraps Qt and POSIX file calls for making folders, listing them, copying and linking. Failures
 * come back as an empty result or as false with a reason, except in createDirectory() and
 * removeFile(), which report nothing. copyFile() is copyInto() followed by a commit; a caller that
 * must check the data first uses copyInto() and commits the PartFile itself.
 */
#include "platform/qt/FileManager.h"

#include "platform/qt/PartFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// Works from the top down and leaves `folder` itself to the caller. For "/home/u/.cache/app" with
// only "/home/u" there, it makes ".cache" with mode 0700, and createDirectory() then makes "app"
// with the default mode.
void createMissingParents(const QString &folder) {
    const QString parent = QFileInfo(folder).path();
    if (parent == folder || QFileInfo::exists(parent))
        return;
    createMissingParents(parent);
    QDir().mkdir(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

QString userCacheFolder() {
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable is not an absolute path either, so it takes the fallback below.
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.cache"));
}

void createDirectory(const QString &path) {
    // A final "/" has to go first: the parent of "/a/b/" would come out as "/a/b", and the folder
    // itself would be made as a private parent.
    const QString folder = QDir::cleanPath(path);
    createMissingParents(folder);
    QDir().mkdir(folder);
}

DirectoryListing directoryContents(const QString &path) {
    // Listed by hand rather than with QDir, which turns the bytes of a name
    // that is not UTF-8 into replacement characters: such a name would lead
    // to no file.
    DirectoryListing listing;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(path).constData()));
    if (!dir)
        return listing;
    while (const dirent *entry = readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A new decoder for each name keeps one bad name from marking the next. Stateless makes a
        // name that breaks off inside a character an error instead of a wait for more bytes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder.decode(name);
        if (decoder.hasError())
            listing.undecodable.append(name.toByteArray());
        else
            listing.names.append(std::move(decoded));
    }
    return listing;
}

bool fileExists(const QString &path) {
    return QFileInfo::exists(path);
}

std::optional<qint64> fileSize(const QString &path) {
    const QFileInfo info(path);
    // QFileInfo gives size 0 for a missing file, which would look like an empty one.
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

void removeFile(const QString &path) {
    QFile::remove(path);
}

bool copyFile(const QString &from, const QString &to, QString &reason) {
    PartFile copy(to);
    if (!copyInto(from, copy, reason))
        return false;
    if (copy.commit())
        return true;
    reason = copy.errorString();
    return false;
}

bool copyInto(const QString &from, PartFile &copy, QString &reason) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        reason = source.errorString();
        return false;
    }
    bool copied = copy.open();
    // Copies at most 1 MiB at a time, so a 2.5 MiB file takes three rounds. An empty source skips
    // the loop and still succeeds once `copy` is open.
    while (copied && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        // Checked before the write, so that a failed read is reported with the source's reason and
        // not taken for data.
        if (source.error() != QFile::NoError) {
            reason = source.errorString();
            return false;
        }
        copied = copy.write(chunk);
    }
    if (!copied)
        reason = copy.errorString();
    return copied;
}

bool linkNew(const QString &from, const QString &to, bool &taken, QString &reason) {
    // A link, unlike a rename, never replaces what is there.
    taken = false;
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // errno is read straight after link(), before another call can change it. `reason` is filled
    // in for EEXIST too, so callers look at `taken` first.
    taken = errno == EEXIST;
    reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace platform
