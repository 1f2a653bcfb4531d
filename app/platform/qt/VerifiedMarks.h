// The digests of cached images that were verified against a checksum file,
// kept in the settings beside the flash history under the cache file's name,
// with the file's size and modification time at that moment.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <optional>

namespace platform {

struct VerifiedMark {
    QByteArray sha256; // 64 lower-case hex digits
    QString source;    // the checksum file's name, "SHA256SUMS" for instance
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch
};

class VerifiedMarks {
  public:
    VerifiedMarks();
    // Records the mark of the file at `path` (its name is the key) as it is now.
    void record(const QString &path, const QByteArray &sha256, const QString &source);
    // The mark recorded for the file's name, whether or not the file still
    // matches it.
    std::optional<VerifiedMark> recorded(const QString &path) const;
    // The mark, only while the file's size and modification time are still
    // those it was verified with.
    std::optional<VerifiedMark> current(const QString &path) const;
    void forget(const QString &path);

  private:
    QSettings settings_;
};

} // namespace platform
