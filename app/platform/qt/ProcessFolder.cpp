#include "platform/qt/ProcessFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The boot's id without its dashes; empty where the kernel gives none.
QString bootId() {
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(file.readAll().trimmed()).remove(QLatin1Char('-'));
    }();
    return id;
}

// What /proc/PID/stat says of a process.
struct ProcessStat {
    bool ended = false;    // a zombie: it has ended, and its parent has not yet reaped it
    QByteArray startTicks; // its start, in clock ticks after boot
};

// None when /proc shows no such process to this account.
std::optional<ProcessStat> statOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name comes second, in parentheses; it may hold blanks and
    // parentheses itself, so the fields after it are counted from its end.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    // fields[0] is the third field, the state; the start time is the 22nd.
    constexpr qsizetype startField = 22 - 3;
    if (fields.size() <= startField)
        return std::nullopt;
    return ProcessStat{fields[0] == "Z" || fields[0] == "X", fields[startField]};
}

// Whether the process a folder's name gives may still run. A process that
// /proc hides from this account (mounted with hidepid) may.
bool mayRun(qint64 pid, const QByteArray &startTicks, const QString &boot) {
    if (boot != bootId() || pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const std::optional<ProcessStat> stat = statOf(pid);
    return !stat || (!stat->ended && stat->startTicks == startTicks);
}

// A folder of this account's own, not a symbolic link to one.
bool isOwnFolder(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid();
}

} // namespace

std::optional<QString> processTag(qint64 pid) {
    const std::optional<ProcessStat> stat = statOf(pid);
    if (!stat || stat->ended)
        return std::nullopt;
    return QStringLiteral("%1-%2-%3").arg(pid).arg(QString::fromLatin1(stat->startTicks), bootId());
}

QString processFolderTemplate(const QString &parent, const QString &prefix) {
    // Without /proc the start is not known: a later start then never takes
    // the folder for one whose process has ended.
    const QString tag =
        processTag(::getpid()).value_or(QStringLiteral("%1-unknown-").arg(::getpid()));
    return parent + QLatin1Char('/') + prefix + tag + QStringLiteral("-XXXXXX");
}

void removeFoldersOfEndedProcesses(const QString &parent, const QString &prefix) {
    const QRegularExpression name(QStringLiteral("^%1([0-9]+)-([0-9]+)-([0-9a-f]*)-[A-Za-z0-9]+$")
                                      .arg(QRegularExpression::escape(prefix)));
    const QDir folder(parent);
    const QStringList entries =
        folder.entryList({prefix + QLatin1Char('*')},
                         QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = name.match(entry);
        const QString path = folder.filePath(entry);
        if (match.hasMatch() && isOwnFolder(path) &&
            !mayRun(match.captured(1).toLongLong(), match.captured(2).toLatin1(),
                    match.captured(3)))
            QDir(path).removeRecursively();
    }
}

} // namespace platform
