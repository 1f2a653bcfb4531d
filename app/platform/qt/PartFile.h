// A file that is written under a hidden name in its destination's folder and
// takes the destination's name only once it is complete, so that the folder
// never shows a partial file under a real name. Given a record of the
// server's copy it holds the beginning of, it outlives an interrupted
// download (connection lost, application quit or killed), and the next
// download of the same image continues it (PartRecord.h).
#pragma once

#include "platform/qt/PartRecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace platform {

class PartFile {
  public:
    // Names the part file; nothing is opened yet.
    explicit PartFile(QString destination);
    // Closes the file, as close() does.
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Opens the destination's part file for the download of `identifier`
    // from `source`, creating it, and holds it until it is closed. What it
    // holds is kept when its record is of the same download, else it starts
    // empty. False when it cannot be opened or another download writes it.
    bool open(const QString &identifier, const QString &source);
    // Opens it empty, for a file written in one go.
    bool open() { return open(QString(), QString()); }
    // The bytes kept from an earlier download, where the data continues;
    // 0 when it starts empty.
    qint64 keptLength() const { return kept_; }
    // The record of the server's copy, once known.
    const std::optional<PartRecord> &record() const { return record_; }

    // Notes the server's copy: from now on, an interrupted download leaves
    // the file for the next. False when the record cannot be written.
    bool keep(const PartRecord &record);
    // Forgets the record and empties the file.
    bool startOver();
    // Reserves the disk space for a whole file of `total` bytes, without
    // changing the file's length (which says how much has arrived). False
    // when the file system has no room; silently nothing where it cannot
    // reserve space.
    bool reserve(qint64 total);
    // Appends; false when the data could not all be written (a full disk, say).
    bool write(const QByteArray &data);
    // Renames the complete file to the destination, replacing any file there;
    // false when that fails, and the part file is then gone.
    bool commit();
    // Removes the part file and its record; nothing is left.
    void discard();
    // Closes the file, leaving it for the next download when it has a
    // record and data, else removing it.
    void close();

    // The part file's path, which holds the data until commit().
    QString path() const { return path_; }
    QString destination() const { return destination_; }
    // Why the last operation failed.
    QString errorString() const { return error_; }

  private:
    bool lock();
    void fail(int error);

    QString destination_;
    QString path_;
    QFile file_;
    qint64 kept_ = 0;
    std::optional<PartRecord> record_;
    QString error_;
};

} // namespace platform
