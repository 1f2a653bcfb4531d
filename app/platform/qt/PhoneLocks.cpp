#include "platform/qt/PhoneLocks.h"

#include "platform/qt/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

const QString allPhonesFile = QStringLiteral("phones.lock");

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An open file descriptor, closed with its owner.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The descriptors of one claim; the last of them is the file it holds alone.
// Closing them unlocks nothing a tool still holds: flock() locks belong to
// the open file, which the tool shares. So nothing here ever calls LOCK_UN.
class FilePhoneLock : public PhoneLock {
  public:
    explicit FilePhoneLock(std::vector<Descriptor> held) : held_(std::move(held)) {}
    QList<int> descriptors() const override {
        QList<int> fds;
        for (const Descriptor &fd : held_)
            fds << fd.get();
        return fds;
    }
    void release() override {
        if (!held_.empty() && ::ftruncate(held_.back().get(), 0) != 0)
            qCWarning(lcFlasher).noquote()
                << "cannot clear the phone lock's holder:" << systemError();
        held_.clear();
    }

  private:
    std::vector<Descriptor> held_;
};

QString portFile(const QString &port) {
    return QStringLiteral("port-") + QString::fromLatin1(QUrl::toPercentEncoding(port)) +
           QStringLiteral(".lock");
}

// Makes `folder` if missing; false, with the reason, when it is not a folder
// of this user's that only this user may enter.
bool usableFolder(const QString &folder, QString &error) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("%1: %2").arg(folder, systemError());
        return false;
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        error = QStringLiteral("%1: %2").arg(folder, systemError());
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        error = QStringLiteral("%1 is not a folder private to this user").arg(folder);
        return false;
    }
    return true;
}

Descriptor openLockFile(const QString &path) {
    return Descriptor(::open(QFile::encodeName(path).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void writeHolder(const Descriptor &fd) {
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // A claim without a name still keeps others off the phone.
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.constData(), pid.size(), 0) < 0)
        qCWarning(lcFlasher).noquote() << "cannot name the phone lock's holder:" << systemError();
}

qint64 holderIn(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.read(32).trimmed().toLongLong();
}

bool runs(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Another process that has the file at `path` open, or 0: the tool that
// holds on to a lock whose holder was killed.
qint64 processWithOpen(const QString &path) {
    struct stat wanted {};
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return 0;
    const QDir processes(QStringLiteral("/proc"));
    for (const QString &name : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == ::getpid())
            continue;
        const QDir fds(processes.filePath(name + QStringLiteral("/fd")));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System)) {
            struct stat open {};
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &open) == 0 &&
                open.st_dev == wanted.st_dev && open.st_ino == wanted.st_ino)
                return pid;
        }
    }
    return 0;
}

// Who holds the file `name` alone, or, for every phone, any of them: the
// first named holder that still runs; else a process that has the file open
// (the tool of a holder that was killed); else the first named at all.
qint64 holderOf(const QString &folder, const QString &name) {
    QStringList paths{folder + QLatin1Char('/') + name};
    if (name == allPhonesFile) {
        for (const QString &port : QDir(folder).entryList({QStringLiteral("port-*.lock")}))
            paths << folder + QLatin1Char('/') + port;
    }
    for (const QString &path : paths) {
        if (const qint64 pid = holderIn(path); runs(pid))
            return pid;
    }
    for (const QString &path : paths) {
        if (const qint64 pid = processWithOpen(path))
            return pid;
    }
    for (const QString &path : paths) {
        if (const qint64 pid = holderIn(path))
            return pid;
    }
    return 0;
}

// Locks `name` in `folder` with `operation`; on refusal the claim says who
// holds it, on failure why.
bool lock(const QString &folder, const QString &name, int operation, std::vector<Descriptor> &held,
          PhoneClaim &claim) {
    Descriptor fd = openLockFile(folder + QLatin1Char('/') + name);
    if (fd.get() < 0) {
        claim.error = QStringLiteral("%1/%2: %3").arg(folder, name, systemError());
        return false;
    }
    if (::flock(fd.get(), operation | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            claim.holder = holderOf(folder, name);
        else
            claim.error = QStringLiteral("%1/%2: %3").arg(folder, name, systemError());
        return false;
    }
    held.push_back(std::move(fd));
    return true;
}

} // namespace

QString phoneLockFolder() {
    const QString name = QStringLiteral("/quorvel-flasher");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        return runtime + name;
    // Without one (cron, a container): the folder a session of this user
    // gets as its runtime folder, so that both find the same locks; else one
    // of the user's own in /tmp.
    const QString sessions = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (QFileInfo(sessions).isDir())
        return sessions + name;
    return QStringLiteral("/tmp") + name + QStringLiteral("-%1").arg(::geteuid());
}

PhoneClaim claimPhone(const QString &folder, const QString &port) {
    PhoneClaim claim;
    if (!usableFolder(folder, claim.error))
        return claim;
    std::vector<Descriptor> held;
    if (port.isEmpty()) {
        if (!lock(folder, allPhonesFile, LOCK_EX, held, claim))
            return claim;
    } else if (!lock(folder, allPhonesFile, LOCK_SH, held, claim) ||
               !lock(folder, portFile(port), LOCK_EX, held, claim)) {
        return claim;
    }
    writeHolder(held.back());
    claim.lock = std::make_unique<FilePhoneLock>(std::move(held));
    return claim;
}

} // namespace platform
