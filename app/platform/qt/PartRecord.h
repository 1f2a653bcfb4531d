// The record kept beside a part file: which download it holds the beginning
// of, and what identifies the server's copy, so that the next download of
// the same image asks for the rest only while the server still has that copy.
// The data is ".part-KEY" in the destination's folder, the record
// ".part-KEY.json" beside it; KEY comes from the destination's name, so the
// next download finds both. Hidden names: the catalogue never lists them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

namespace platform {

struct PartRecord {
    QString identifier;      // the package identifier downloaded
    QString source;          // the URL it is downloaded from
    QByteArray etag;         // the server's strong entity tag, if it gave one
    QByteArray lastModified; // its Last-Modified, used when it gave no ETag
    qint64 total = -1;       // the length of the whole file

    // What If-Range names: the entity tag, else the date.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }
};

// The part file of a destination, and the record of a part file.
QString partPathFor(const QString &destination);
QString recordPathOf(const QString &partPath);

// The record of the part file, or none when it is missing or unreadable.
std::optional<PartRecord> readPartRecord(const QString &partPath);
// Writes the record whole or not at all; false when it cannot be written.
bool writePartRecord(const QString &partPath, const PartRecord &record);

// A part that an interrupted download left for the next one to resume.
struct KeptPart {
    QString identifier;
    qint64 received = 0; // the bytes it holds
    qint64 total = 0;    // of the whole file
};

// The part kept for the destination, if there is one.
std::optional<KeptPart> keptPartFor(const QString &destination);
// Removes the part kept for the destination and its record, unless a running
// download writes it.
void removeKeptPart(const QString &destination);

// Removes, among `names` (the entries of `folder`), the part files and records
// that no running download writes and that are of no further use: without a
// record or data, or last written more than `maxAge` ago. Answers the parts
// kept. Called at start, before the calling process writes any.
std::vector<KeptPart> sweepPartFiles(const QString &folder, const QStringList &names,
                                     std::chrono::seconds maxAge);

} // namespace platform
