// A file that is written under a hidden temporary name in its destination's
// folder and takes the destination's name only once it is complete, so that
// the folder never shows a partial file under a real name.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace platform {

class PartFile {
  public:
    // Names the temporary file; nothing is created yet.
    explicit PartFile(QString destination);
    // Removes the temporary file unless it was committed.
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Creates the temporary file; false when it cannot be created.
    bool open();
    // False when the data could not all be written (a full disk, say).
    bool write(const QByteArray &data);
    // Closes the file and renames it to the destination, replacing any file
    // there; false when that fails, and the temporary file is then gone.
    bool commit();
    // Closes and removes the temporary file; nothing is left.
    void discard();

    // The temporary file's path, which holds the data until commit().
    QString path() const { return file_.fileName(); }
    QString destination() const { return destination_; }
    // Why the last operation failed.
    QString errorString() const { return error_; }

  private:
    QString destination_;
    QFile file_;
    bool created_ = false; // only a file this object created is ever removed
    QString error_;
};

// Removes the temporary files among `names`, the entries of `folder`, whose
// writing process has ended, killed or crashed; those of running processes are
// kept. Called at start, before the calling process writes any.
void removeStalePartFiles(const QString &folder, const QStringList &names);

} // namespace platform
