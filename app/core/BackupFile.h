// Where a job reads a partition to keep a copy of it: a file in a hidden
// folder of its own in the cache folder, named after its process, so that
// the catalogue never lists it and a later start removes one that a killed
// process left. Only a complete read is kept: keep() gives it a name of its
// own in the cache, one that fits the partition's rule, and records where it
// came from. The folder, with whatever the tool left in it, goes with this
// object.
#pragma once

#include "core/ImageCache.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <optional>

class BackupFile {
  public:
    // A read of the partition of region tag `tag`, titled `title`, from the
    // phone on `port` (empty when it is not known), begun at `when`.
    BackupFile(int tag, QString title, QString port, QDateTime when);
    // Removes the folders of processes that have ended from the cache folder;
    // those of processes that run are kept.
    static void removeLeftovers(const QString &cacheFolder);

    // False when the folder could not be made.
    bool isValid() const { return dir_.isValid(); }
    QString errorString() const { return dir_.errorString(); }
    // The file the tool writes.
    QString path() const;
    // How many bytes the tool has written so far, in whichever file it writes
    // them before the read is complete.
    qint64 bytesRead() const;

    // Puts the complete read into the cache under the first name for its
    // minute that no file has, and records its origin: the identifier of the
    // new image, or none with the reason in `error`.
    std::optional<QString> keep(QString &error);

    int tag() const { return tag_; }
    const QString &port() const { return port_; }
    const QDateTime &when() const { return when_; }

  private:
    ImageCache cache_; // the folder and the origins, as every ImageCache sees them
    const int tag_;
    const QString title_;
    const QString port_;
    const QDateTime when_;
    QTemporaryDir dir_;
};
