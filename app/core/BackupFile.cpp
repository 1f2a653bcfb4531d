#include "core/BackupFile.h"

#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "platform/qt/ProcessFolder.h"
#include "rules/partitions.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace {

// Hidden, so that the catalogue never lists the folder.
const QString backupPrefix = QStringLiteral(".quorvel-flasher-backup-");

// More backups of one partition within one minute than anyone makes.
constexpr int mostInOneMinute = 1000;

} // namespace

BackupFile::BackupFile(int tag, QString title, QString port, QDateTime when)
    : tag_(tag), title_(std::move(title)), port_(std::move(port)), when_(std::move(when)),
      dir_(platform::processFolderTemplate(cache_.folder(), backupPrefix)) {}

void BackupFile::removeLeftovers(const QString &cacheFolder) {
    platform::removeFoldersOfEndedProcesses(cacheFolder, backupPrefix);
}

QString BackupFile::path() const {
    return dir_.filePath(QStringLiteral("backup"));
}

qint64 BackupFile::bytesRead() const {
    // The tool writes a temporary file beside path() and renames it at the end.
    qint64 bytes = 0;
    const QFileInfoList files = QDir(dir_.path()).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files)
        bytes += file.size();
    return bytes;
}

std::optional<QString> BackupFile::keep(QString &error) {
    for (int counter = 1; counter <= mostInOneMinute; ++counter) {
        const QString name = partitions::backupName(tag_, when_, counter);
        const QString identifier = ImageCache::identifierOf(name);
        bool taken = false;
        if (platform::linkNew(path(), cache_.pathOf(identifier), taken, error)) {
            cache_.origins().record(cache_.pathOf(identifier), {port_, title_, when_});
            qCInfo(lcFlasher).noquote() << "backup kept as" << name;
            return identifier;
        }
        if (!taken)
            return std::nullopt;
    }
    error = QStringLiteral("every name for its minute is taken");
    return std::nullopt;
}
