#include "platform/FileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

QString userCacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

void createDirectory(const QString &path) {
    QDir().mkdir(path);
}

QStringList directoryContents(const QString &path) {
    return QDir(path).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

bool fileExists(const QString &path) {
    return QFileInfo::exists(path);
}

std::optional<qint64> fileSize(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.size();
}

} // namespace platform
