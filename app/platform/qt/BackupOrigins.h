// Where each backup in the cache came from: the phone's port path, the
// partition and the time it was read, kept in the settings beside the
// verified marks under the cache file's name.
#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <optional>

namespace platform {

struct BackupOrigin {
    QString port;      // the port path of the phone read, "1-2"
    QString partition; // the partition's title, the flash-history key
    QDateTime read;    // when the read began
};

class BackupOrigins {
  public:
    BackupOrigins();
    // Records the origin of the cache file at `path` (its name is the key).
    void record(const QString &path, const BackupOrigin &origin);
    // The origin recorded for the file's name; none for a file that was not
    // read from a phone.
    std::optional<BackupOrigin> recorded(const QString &path) const;
    void forget(const QString &path);

  private:
    QSettings settings_;
};

} // namespace platform
