#include "platform/qt/PartFile.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>

namespace platform {
namespace {

// The same file as the one open at `fd`: another process's start-up may have
// removed the path between its opening and its locking.
bool stillNamed(int fd, const QString &path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

PartFile::PartFile(QString destination)
    : destination_(std::move(destination)), path_(partPathFor(destination_)), file_(path_) {}

PartFile::~PartFile() {
    close();
}

bool PartFile::open(const QString &identifier, const QString &source) {
    if (!lock())
        return false;
    record_ = readPartRecord(path_);
    const bool same = record_ && record_->identifier == identifier && record_->source == source &&
                      file_.size() > 0 && file_.size() <= record_->total;
    if (!same)
        return startOver();
    kept_ = file_.size();
    return file_.seek(kept_);
}

bool PartFile::lock() {
    // Twice at most: once more when a start-up took the first file away.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            error_ = file_.errorString();
            return false;
        }
        if (::flock(file_.handle(), LOCK_EX | LOCK_NB) != 0) {
            file_.close();
            error_ = QCoreApplication::translate("platform::PartFile",
                                                 "another download of it is running");
            return false;
        }
        if (stillNamed(file_.handle(), path_))
            return true;
        file_.close();
    }
    error_ = QString::fromLocal8Bit(std::strerror(ENOENT));
    return false;
}

bool PartFile::keep(const PartRecord &record) {
    record_ = record;
    if (writePartRecord(path_, record))
        return true;
    record_.reset();
    error_ = QCoreApplication::translate("platform::PartFile", "the part file's record cannot "
                                                               "be written");
    return false;
}

bool PartFile::startOver() {
    // The record goes first: data without a record is never resumed.
    record_.reset();
    kept_ = 0;
    QFile::remove(recordPathOf(path_));
    if (file_.resize(0) && file_.seek(0))
        return true;
    error_ = file_.errorString();
    return false;
}

bool PartFile::reserve(qint64 total) {
    const qint64 have = file_.size();
    if (total <= have)
        return true;
    if (::fallocate(file_.handle(), FALLOC_FL_KEEP_SIZE, have, total - have) == 0)
        return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS)
        return true; // written as it comes
    fail(errno);
    return false;
}

bool PartFile::write(const QByteArray &data) {
    // A write that stops short has hit a limit without an error of its own;
    // writing the rest gives the system's reason.
    for (qint64 done = 0; done < data.size();) {
        const qint64 written = file_.write(data.constData() + done, data.size() - done);
        if (written <= 0) {
            error_ = file_.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool PartFile::commit() {
    if (std::rename(QFile::encodeName(path_).constData(),
                    QFile::encodeName(destination_).constData()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    QFile::remove(recordPathOf(path_));
    record_.reset();
    file_.close();
    return true;
}

void PartFile::discard() {
    record_.reset();
    close();
}

void PartFile::close() {
    if (!file_.isOpen())
        return;
    // Removed while still locked, so that no other download takes it over
    // half removed.
    if (!record_ || file_.size() == 0) {
        QFile::remove(recordPathOf(path_));
        QFile::remove(path_);
    }
    file_.close();
}

void PartFile::fail(int error) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
}

} // namespace platform
