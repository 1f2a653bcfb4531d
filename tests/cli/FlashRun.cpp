/*
 * Sets up flash tests and reads their results: phones with chosen timing, an image placed in one
 * of three sources, and the command's JSON output. offer() prepares a source and returns the
 * operand for it; cachedAs() gives the matching identifier for the same Source and, for Url, the
 * same repository. readUntil() adds what it parses to the caller's list, so objects that came
 * before the match stay there for later checks.
 */
#include "FlashRun.h"

#include <QFile>
#include <QTest>

qsim::PhoneConfig realisticPhone() {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    return config;
}

qsim::PhoneConfig slowPhone() {
    qsim::PhoneConfig config = realisticPhone();
    config.busy_time = std::chrono::milliseconds(50);
    config.poll_timeout_ms = 50;
    return config;
}

QByteArray bytes(std::size_t size, unsigned seed) {
    return QByteArray::fromStdString(qf_test::pattern_bytes(size, seed));
}

// Returns void because QVERIFY2 and QCOMPARE leave the function without a value on failure.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

QString lastType(const QList<QJsonObject> &objects) {
    return objects.isEmpty() ? QString() : objects.last().value("type").toString();
}

QStringList distinct(QStringList values) {
    values.removeDuplicates();
    return values;
}

bool readUntil(qf_test::RunningProcess &command, const QString &type, QList<QJsonObject> &seen) {
    std::string line;
    while (command.read_line(line, commandTimeout)) {
        seen << jsonLines(line);
        if (lastType(seen) == type)
            return true;
    }
    return false;
}

// A digestOf that differs from image gives a checksum file the image fails against; Cached writes
// no checksum file and ignores digestOf.
QString offer(Source source, const QByteArray &image, const QByteArray &digestOf, CliRun &f,
              TestRepository &repository, const QTemporaryDir &local) {
    switch (source) {
    case Source::Cached:
        f.sandbox.putCacheFile(imageFile, image);
        return identifier;
    case Source::Url:
        repository.publish(kernelName, image, digestOf);
        return repository.url(kernelName);
    case Source::LocalFile:
        writeFile(local.filePath(kernelName), image);
        writeFile(local.filePath("SHA256SUMS"), sha256(digestOf) + "  " + kernelName.toUtf8());
        return local.filePath(kernelName);
    }
    return {};
}

QString cachedAs(Source source, const TestRepository &repository) {
    switch (source) {
    case Source::Cached:
        return identifier;
    case Source::Url:
        return repository.url(kernelName);
    case Source::LocalFile:
        break;
    }
    return "file://" + kernelName;
}
