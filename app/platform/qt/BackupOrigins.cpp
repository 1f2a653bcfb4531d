/*
 * Keeps each backup's origin as three values in a settings group named after the cache file.
 * record() writes them and syncs at once; recorded() reads them back and takes the "read" value as
 * the sign that a record exists; forget() relies on that same test.
 */
#include "platform/qt/BackupOrigins.h"

#include "Info.h"

#include <QFileInfo>

namespace platform {
namespace {

// Cache file names hold no "/", so each is one group below this one.
QString groupOf(const QString &path) {
    // The folder plays no part: "/a/x.img" and "/b/x.img" share the group "Backup origins/x.img".
    return QStringLiteral("Backup origins/") + QFileInfo(path).fileName();
}

} // namespace

BackupOrigins::BackupOrigins() : settings_(info::organisation, info::application) {}

void BackupOrigins::record(const QString &path, const BackupOrigin &origin) {
    settings_.beginGroup(groupOf(path));
    settings_.setValue(QStringLiteral("port"), origin.port);
    settings_.setValue(QStringLiteral("partition"), origin.partition);
    // This text form holds whole seconds, so milliseconds do not survive the round trip.
    settings_.setValue(QStringLiteral("read"), origin.read.toString(Qt::ISODate));
    settings_.endGroup();
    settings_.sync();
}

// Full keys stand in for beginGroup(), which changes the settings object and cannot be called in a
// const method.
std::optional<BackupOrigin> BackupOrigins::recorded(const QString &path) const {
    const QString group = groupOf(path) + QLatin1Char('/');
    const QVariant read = settings_.value(group + QStringLiteral("read"));
    if (!read.isValid())
        return std::nullopt;
    return BackupOrigin{settings_.value(group + QStringLiteral("port")).toString(),
                        settings_.value(group + QStringLiteral("partition")).toString(),
                        QDateTime::fromString(read.toString(), Qt::ISODate)};
}

void BackupOrigins::forget(const QString &path) {
    // Without a record there is nothing to remove, and the sync is spared.
    if (!recorded(path))
        return;
    settings_.remove(groupOf(path));
    settings_.sync();
}

} // namespace platform
