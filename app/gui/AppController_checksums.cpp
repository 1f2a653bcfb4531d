// Checksums: the checksum files a scanned page links, the digest a download
// or an imported file must have, the verified mark of a cached image and the
// check of that mark before a flash.
#include "gui/AppController.h"

#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "rules/index_scan.h"
#include "rules/package.h"
#include "rules/sha256.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Checksum files beside images are small; a larger file is not read.
constexpr qint64 maxLocalChecksumFileSize = qint64(1) << 20;

bool isChecksumFileName(QStringView name) {
    return name == u"SHA256SUMS" || name.endsWith(u".sha256") || name.endsWith(u".sha256sum");
}

// The text of a local checksum file, or none when it is missing, unreadable,
// too large or not UTF-8.
std::optional<QString> readLocalChecksumFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxLocalChecksumFileSize)
        return std::nullopt;
    const QByteArray bytes = file.read(maxLocalChecksumFileSize + 1);
    if (bytes.size() > maxLocalChecksumFileSize)
        return std::nullopt;
    Utf8Stream decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void AppController::noteChecksumLinks(QStringView page, const QString &repository) {
    // A new scan, a new set of files: each is fetched again, once.
    checksumLinks_.clear();
    checksumFiles_.clear();
    // Most listings have none: two plain searches spare them the link search.
    if (!page.contains(u"SHA256SUMS") && !page.contains(u".sha256"))
        return;
    for (const QStringView value : index_scan::linksNamed(page, isChecksumFileName))
        checksumLinks_.insert(index_scan::identifier(repository, value));
}

std::vector<ChecksumDownload::Source>
AppController::checksumSources(const QString &identifier) const {
    std::vector<ChecksumDownload::Source> sources;
    const QString folder = package::folderOf(identifier);
    for (const QString &name : checksums::sourcesFor(package::lastPathComponent(identifier))) {
        const QString source = folder + QLatin1Char('/') + name;
        if (checksumLinks_.contains(source))
            sources.push_back({name, source});
    }
    return sources;
}

std::optional<checksums::Expected> AppController::localChecksumFor(const QString &path) const {
    const QFileInfo image(path);
    const QString name = image.fileName();
    for (const QString &source : checksums::sourcesFor(name)) {
        const QString sourcePath = image.absolutePath() + QLatin1Char('/') + source;
        if (!QFileInfo(sourcePath).isFile())
            continue;
        const std::optional<QString> text = readLocalChecksumFile(sourcePath);
        const std::optional<QByteArray> digest =
            text ? checksums::digestFor(checksums::parse(*text), source, name) : std::nullopt;
        if (digest)
            return checksums::Expected{source, *digest};
        qCInfo(lcFlasher).noquote() << "no checksum for " + name + " in " + sourcePath;
    }
    return std::nullopt;
}

QString AppController::mismatchText(const QString &name, const checksums::Expected &checksum,
                                    const QByteArray &actual) const {
    return tr("SHA-256 of %1 does not match %2: expected %3, got %4")
        .arg(name, checksum.source, QString::fromLatin1(checksum.sha256),
             QString::fromLatin1(actual));
}

void AppController::downloadDidFailVerification(platform::URLDownload &download,
                                                const QByteArray &actual) {
    // A failed download like any other: the row says "Failed" with the
    // digests, and the log view says it once.
    const auto *verified = dynamic_cast<const ChecksumDownload *>(&download);
    const QString text = verified && verified->checksum()
                             ? mismatchText(package::lastPathComponent(download.url()),
                                            *verified->checksum(), actual)
                             : tr("SHA-256 mismatch");
    qCWarning(lcFlasher).noquote() << text;
    downloadDidFailWithError(download, text);
}

std::optional<QString> AppController::checksumNote(const QString &identifier) const {
    if (!cached(identifier))
        return std::nullopt;
    if (const std::optional<platform::VerifiedMark> mark =
            session_.cache().marks().current(cachePath(identifier)))
        return tr("SHA-256 verified against %1").arg(mark->source);
    return std::nullopt;
}

bool AppController::verifiedFileUnchanged(const QString &path) {
    const std::optional<platform::VerifiedMark> mark = session_.cache().changedSinceVerified(path);
    if (!mark)
        return true;
    desktop_.runAlertPanel(tr("Access Quorvel"),
                           tr("The cached file %1 changed since it was verified against %2, so it "
                              "is not flashed. Uncache it and load it again.")
                               .arg(QFileInfo(path).fileName(), mark->source),
                           tr("Ok"), QString());
    return false;
}
