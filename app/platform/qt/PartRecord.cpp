/*
 * Maps a destination to its hidden part file and JSON record, reads and writes that record, and
 * clears away parts of no further use. A running download holds an flock() on the data file;
 * PartLock tries for the same lock without waiting, and removal and the sweep leave a part alone
 * when it is refused. Both keptPartFor() and sweepPartFiles() rely on readPartRecord() to judge a
 * record, so a damaged one counts as missing.
 */
#include "platform/qt/PartRecord.h"

#include "rules/sha256.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// ".part-KEY" and every name that begins with it and a dot (the record, and
// what an interrupted write of the record left).
const QRegularExpression partName(QStringLiteral("^(\\.part-[0-9a-f]{16})(\\..*)?$"));

// The part file opened and locked, as a running download holds it: while it
// is held, nobody else may remove it. Not held when another process holds it.
class PartLock {
  public:
    explicit PartLock(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC)) {
        // Only a refused lock counts as busy. A missing data file leaves fd_ at -1 and busy_
        // false, so that a record left without data can still be removed.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            busy_ = true;
            ::close(fd_);
            // Keeps the destructor from closing the descriptor a second time.
            fd_ = -1;
        }
    }
    ~PartLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PartLock(const PartLock &) = delete;
    PartLock &operator=(const PartLock &) = delete;

    // A running download writes the file.
    bool busy() const { return busy_; }
    // The file's length and last change, of the file held.
    std::optional<struct stat> status() const {
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0)
            return std::nullopt;
        return info;
    }

  private:
    int fd_ = -1;
    bool busy_ = false;
};

// Callers hold the PartLock across both removals, so no download can take the part over between
// them.
void removePart(const QString &partPath) {
    QFile::remove(partPath);
    QFile::remove(recordPathOf(partPath));
}

} // namespace

QString partPathFor(const QString &destination) {
    const QFileInfo info(destination);
    Sha256 hash;
    // Only the file name is hashed, as the folder is already in the path. The 16 hex digits kept
    // must match the count in partName, or the sweep would not find the files.
    hash.addData(info.fileName().toUtf8());
    return info.absolutePath() + QLatin1String("/.part-") +
           QString::fromLatin1(hash.hexDigest().left(16));
}

QString recordPathOf(const QString &partPath) {
    return partPath + QLatin1String(".json");
}

std::optional<PartRecord> readPartRecord(const QString &partPath) {
    QFile file(recordPathOf(partPath));
    // A record is a few short fields; anything above 65536 bytes is not read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    // Broken JSON gives an empty object, hence empty strings and a total of -1, which the check
    // below turns down.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    PartRecord record;
    record.identifier = json.value(QLatin1String("identifier")).toString();
    record.source = json.value(QLatin1String("source")).toString();
    record.etag = json.value(QLatin1String("etag")).toString().toLatin1();
    record.lastModified = json.value(QLatin1String("lastModified")).toString().toLatin1();
    record.total = qint64(json.value(QLatin1String("total")).toDouble(-1));
    // Without a validator the next download could not ask whether the server still has the same
    // copy.
    if (record.identifier.isEmpty() || record.validator().isEmpty() || record.total <= 0)
        return std::nullopt;
    return record;
}

bool writePartRecord(const QString &partPath, const PartRecord &record) {
    const QJsonObject json{
        {QLatin1String("identifier"), record.identifier},
        {QLatin1String("source"), record.source},
        {QLatin1String("etag"), QString::fromLatin1(record.etag)},
        {QLatin1String("lastModified"), QString::fromLatin1(record.lastModified)},
        {QLatin1String("total"), double(record.total)},
    };
    // QSaveFile writes under a temporary name and renames on commit(), so a failure leaves any
    // earlier record as it was.
    QSaveFile file(recordPathOf(partPath));
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(json).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
}

std::optional<KeptPart> keptPartFor(const QString &destination) {
    const QString path = partPathFor(destination);
    const std::optional<PartRecord> record = readPartRecord(path);
    const QFileInfo data(path);
    // Takes no lock, so a part that a download is writing at this moment is answered too.
    if (!record || !data.isFile() || data.size() <= 0)
        return std::nullopt;
    return KeptPart{record->identifier, data.size(), record->total};
}

void removeKeptPart(const QString &destination) {
    const QString path = partPathFor(destination);
    const PartLock lock(path);
    if (!lock.busy())
        removePart(path);
}

std::vector<KeptPart> sweepPartFiles(const QString &folder, const QStringList &names,
                                     std::chrono::seconds maxAge) {
    // Data, record and leftovers of one part fold into a single entry, so a record whose data is
    // gone is still looked at.
    QSet<QString> parts;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = partName.match(name);
        if (match.hasMatch())
            parts.insert(match.captured(1));
    }
    // With the clock at 1000000 and a maxAge of 86400 this is 913600; a part last written exactly
    // then is still kept.
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - maxAge.count();
    std::vector<KeptPart> kept;
    for (const QString &part : parts) {
        const QString path = folder + QLatin1Char('/') + part;
        // Held until the end of this turn, so that no download can start on the part between the
        // verdict and the removal.
        const PartLock lock(path);
        if (lock.busy())
            continue;
        const std::optional<struct stat> data = lock.status();
        const std::optional<PartRecord> record = readPartRecord(path);
        // The age is that of the data, not of the record, which may be written long before the
        // last bytes arrive.
        const bool useful = data && record && data->st_size > 0 && data->st_mtime >= oldest;
        for (const QString &name : names) {
            if (name.startsWith(part) && name != part && name != part + QLatin1String(".json"))
                QFile::remove(folder + QLatin1Char('/') + name); // a record half written
        }
        if (useful)
            kept.push_back(KeptPart{record->identifier, qint64(data->st_size), record->total});
        else
            removePart(path);
    }
    return kept;
}

} // namespace platform
