// What the flash command's tests share: the kernel image and its names, the
// phones in a real phone's timing, and the three places an image comes from.
#pragma once

#include "CliRun.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>

inline const QString kernelName = QStringLiteral("uImage-2.6.bin");
inline const QString imageFile = QStringLiteral(":srv:dir:uImage-2.6.bin");
inline const QString identifier = QStringLiteral("http://srv/dir/uImage-2.6.bin");
constexpr unsigned kernelAlt = 3;

// A phone in a real phone's reset and return times.
qsim::PhoneConfig realisticPhone();
// A phone that takes its time over each block, as flash memory does, so that
// the write is still running when a signal comes.
qsim::PhoneConfig slowPhone();

QByteArray bytes(std::size_t size, unsigned seed);
void writeFile(const QString &path, const QByteArray &content);
// The "type" of the last object; empty for none.
QString lastType(const QList<QJsonObject> &objects);
// The values without repeats, in their first order.
QStringList distinct(QStringList values);
// Reads the command's JSON lines until one of `type` comes; false at the end
// of its output.
bool readUntil(qf_test::RunningProcess &command, const QString &type, QList<QJsonObject> &seen);

// Where the image comes from: the cache, a repository, or a local file.
enum class Source { Cached, Url, LocalFile };

// Puts `image` where `source` says, with a checksum file beside it that gives
// `digestOf`'s digest; answers the operand of `flash` for it.
QString offer(Source source, const QByteArray &image, const QByteArray &digestOf, CliRun &f,
              TestRepository &repository, const QTemporaryDir &local);
// The identifier the image is cached as.
QString cachedAs(Source source, const TestRepository &repository);
