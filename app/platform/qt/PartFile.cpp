#include "platform/qt/PartFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// ".part-PID-RANDOM": hidden, so the catalogue never lists it, and named after
// its writer, so that a later start can tell whether the writer still runs.
const QRegularExpression partName(QStringLiteral("^\\.part-([0-9]+)-[0-9a-f]{16}$"));

QString newPartName() {
    return QStringLiteral(".part-%1-%2")
        .arg(::getpid())
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

bool processRuns(qint64 pid) {
    // A process of another user still counts as running (EPERM). A file that
    // carries this process's own id is from an earlier process that had it.
    return pid > 0 && pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

PartFile::PartFile(QString destination)
    : destination_(std::move(destination)),
      file_(QFileInfo(destination_).absolutePath() + QLatin1Char('/') + newPartName()) {}

PartFile::~PartFile() {
    discard();
}

bool PartFile::open() {
    // NewOnly: never write into a file that someone else made.
    created_ = file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    if (!created_)
        error_ = file_.errorString();
    return created_;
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
    file_.close();
    if (std::rename(QFile::encodeName(path()).constData(),
                    QFile::encodeName(destination_).constData()) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return false;
    }
    created_ = false;
    return true;
}

void PartFile::discard() {
    if (created_)
        file_.remove();
    created_ = false;
}

void removeStalePartFiles(const QString &folder, const QStringList &names) {
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String(".part-")))
            continue;
        const QRegularExpressionMatch match = partName.match(name);
        if (match.hasMatch() && !processRuns(match.captured(1).toLongLong()))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

} // namespace platform
