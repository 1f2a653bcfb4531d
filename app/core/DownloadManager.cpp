/*
 * Runs the downloads into the cache and keeps what is known of each after it ends. load() picks a
 * plain download, one that checks digests and signatures, or a refusal, and puts the running
 * object into a list that owns it. The delegate methods then record the verified mark or the
 * reason for failure, drop the object from the list, and only then emit the signal. Imports have a
 * list of their own and end through a callback. Refusals and import results come from the event
 * loop, so a caller sees load() or importFile() return first.
 */
#include "core/DownloadManager.h"

#include "core/ChecksumDownload.h"
#include "core/SignatureText.h"
#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/size_text.h"

#include <QCoreApplication>
#include <algorithm>

DownloadManager::DownloadManager(platform::Services &services, ImageCache &cache,
                                 RepositoryScan &scan, const SigningPolicy &policy)
    : services_(services), cache_(cache), scan_(scan), policy_(policy) {
    downloads_.reserve(5);
}

DownloadManager::~DownloadManager() = default;

bool DownloadManager::load(const QString &identifier) {
    // A second load of the same package while one runs stops here, so the list holds at most one
    // download that load() started for an identifier.
    if (!package::isCacheable(identifier) || cache_.contains(identifier) || downloading(identifier))
        return false;
    // The old reason goes before the new attempt, so that a refusal flag of the last one cannot
    // stay with a later failure of another kind.
    forgetFailure(identifier);
    const QUrl url = package::downloadUrl(identifier);
    const QString destination = cache_.pathOf(identifier);
    std::vector<ChecksumDownload::Source> sources = scan_.checksumSources(identifier);
    const QString imageSignature = scan_.imageSignatureOf(identifier);
    std::unique_ptr<platform::URLDownload> download;
    // One linked checksum file or a signature of the image itself is enough for the checked path,
    // which then judges the policy with what it finds.
    if (sources.empty() && imageSignature.isEmpty()) {
        // Nothing signed can come with the image.
        if (const std::optional<QString> why =
                policy_.unsignedRefusal(package::lastPathComponent(identifier))) {
            refuseLater(identifier, *why);
            // True although nothing was started: the caller is to wait for `failed`, as after a
            // download that began.
            return true;
        }
        download = services_.startDownload(identifier, url, destination, {}, *this);
    } else {
        download = std::make_unique<ChecksumDownload>(
            identifier, url, destination, std::move(sources), imageSignature, scan_.checksumFiles(),
            services_, policy_, *this);
    }
    qCInfo(lcFlasher).noquote() << "url=" + url.toString();
    qCInfo(lcFlasher).noquote() << "request=GET " + url.toString();
    // ChecksumDownload reports a failure from the event loop, so its entry is in the list by the
    // time drop() looks for it.
    track(std::move(download));
    qCInfo(lcFlasher).noquote() << "downloads=" + describe();
    return true;
}

bool DownloadManager::cancel(const QString &identifier) {
    platform::URLDownload *download = downloadFor(identifier);
    if (!download)
        return false;
    // It removes its own partial file; the cache path holds nothing of it.
    download->cancel();
    // Must follow cancel(), which removes the partial file: failureOf() asks the cache for a kept
    // part before it looks at its own reasons.
    cache_.noteKeptPart(identifier);
    // Logged before drop(), which destroys the download described here. No signal is emitted here;
    // the result tells the caller.
    qCInfo(lcFlasher).noquote() << "cancelled " + download->description();
    drop(*download);
    qCInfo(lcFlasher).noquote() << "downloads " + describe();
    return true;
}

void DownloadManager::track(std::unique_ptr<platform::URLDownload> download) {
    downloads_.push_back(std::move(download));
}

// The list owns what the pointer refers to, so it is valid only until drop() removes that
// download.
platform::URLDownload *DownloadManager::downloadFor(const QString &identifier) const {
    for (const auto &download : downloads_) {
        if (download->url() == identifier)
            return download.get();
    }
    return nullptr;
}

void DownloadManager::forgetFailure(const QString &identifier) {
    failures_.remove(identifier);
    refused_.remove(identifier);
}

std::optional<QString> DownloadManager::failureOf(const QString &identifier) const {
    // A kept part comes before a stored reason: a download that broke off with a network error
    // shows how far it came, not the error.
    if (const std::optional<platform::KeptPart> part = cache_.keptPart(identifier))
        return interruptedText(*part);
    const auto found = failures_.constFind(identifier);
    if (found == failures_.constEnd())
        return std::nullopt;
    return *found;
}

QString DownloadManager::interruptedText(const platform::KeptPart &part) {
    return tr("interrupted at %1 of %2 — Load resumes")
        .arg(sizeText(part.received), sizeText(part.total));
}

QString DownloadManager::describe() const {
    QStringList items;
    for (const auto &download : downloads_)
        items << download->description();
    return QLatin1Char('(') + items.join(QLatin1String(", ")) + QLatin1Char(')');
}

void DownloadManager::drop(const platform::URLDownload &download) {
    // Compared by address, so that exactly the reporting object goes. Erasing it destroys it, and
    // the caller's reference is dead afterwards.
    const auto found = std::find_if(downloads_.begin(), downloads_.end(),
                                    [&](const auto &entry) { return entry.get() == &download; });
    if (found != downloads_.end())
        downloads_.erase(found);
}

void DownloadManager::refuseLater(const QString &identifier, const QString &reason) {
    qCInfo(lcFlasher).noquote() << "refused " + identifier + ": " + reason;
    // The manager is the context of the queued call, so the call is discarded if the manager is
    // destroyed first. Both records are made before the signal, so a receiver can already ask
    // failureOf() and refusedByPolicy().
    QMetaObject::invokeMethod(
        this,
        [this, identifier, reason] {
            failures_.insert(identifier, reason);
            refused_.insert(identifier);
            emit failed(identifier, reason);
        },
        Qt::QueuedConnection);
}

void DownloadManager::importFile(const QString &chosen) {
    // The import calls back from the event loop even when it ends in its constructor, so its entry
    // is in the list before the callback searches for it.
    imports_.push_back(std::make_unique<FileImport>(
        chosen, cache_, services_, [this](FileImport &import, const Import &result) {
            const auto found =
                std::find_if(imports_.begin(), imports_.end(),
                             [&](const auto &entry) { return entry.get() == &import; });
            // Out of the list first: a receiver may start another.
            const std::unique_ptr<FileImport> done = std::move(*found);
            // The moved entry is null by now. With it gone importing() is false during the signal
            // if this was the last import, while `done` keeps the import itself alive until the
            // receivers have returned.
            imports_.erase(found);
            emit imported(result);
        }));
}

QString DownloadManager::mismatchText(const QString &name, const checksums::Expected &checksum,
                                      const QByteArray &actual) {
    // All four values are put in by one call, which replaces the markers in a single pass: an
    // image named "a%2.img" keeps its name as it is.
    return tr("SHA-256 of %1 does not match %2: expected %3, got %4")
        .arg(name, checksum.source, QString::fromLatin1(checksum.sha256),
             QString::fromLatin1(actual));
}

void DownloadManager::downloadDidReceiveDataOfLength(platform::URLDownload &download, quint64) {
    emit progressed(download.url());
}

void DownloadManager::downloadDidFinish(platform::URLDownload &download) {
    qCInfo(lcFlasher).noquote() << "download finished " + download.description();
    const QString identifier = download.url();
    const QString path = cache_.pathOf(identifier);
    // A plain download is not of this class and gives a null pointer here, which counts as no
    // mark.
    const auto *verified = dynamic_cast<const ChecksumDownload *>(&download);
    if (const std::optional<platform::VerifiedMark> mark =
            verified ? verified->mark() : std::nullopt) {
        qCInfo(lcFlasher).noquote()
            << "verified " + identifier + " against " + signature_text::verifiedAgainst(*mark);
        cache_.marks().record(path, *mark);
    } else {
        // A mark left by an earlier file at this path would otherwise vouch for the new one.
        cache_.marks().forget(path);
    }
    cache_.noteKeptPart(identifier);
    // Destroys the object that is making this call, so only the copied identifier is used from
    // here on. Dropping first also lets a receiver find the package no longer downloading.
    drop(download);
    emit finished(identifier);
}

void DownloadManager::downloadDidFailWithError(platform::URLDownload &download,
                                               const QString &error) {
    qCInfo(lcFlasher).noquote() << "download error " + error + " for " + download.description();
    const QString identifier = download.url();
    // The row says "Failed" with the reason until the package is loaded
    // again or uncached.
    failures_.insert(identifier, error);
    // The download has to be asked before drop() ends it.
    const auto *checked = dynamic_cast<const ChecksumDownload *>(&download);
    if (checked && checked->refusedByPolicy())
        refused_.insert(identifier);
    cache_.noteKeptPart(identifier);
    drop(download);
    emit failed(identifier, error);
}

void DownloadManager::downloadDidFailVerification(platform::URLDownload &download,
                                                  const QByteArray &actual) {
    // A failed download like any other, with the digests as its reason.
    const auto *verified = dynamic_cast<const ChecksumDownload *>(&download);
    // The expected digest is known only to a checked download that found one; otherwise the
    // general text has to do.
    const QString text = verified && verified->checksum()
                             ? mismatchText(package::lastPathComponent(download.url()),
                                            *verified->checksum(), actual)
                             : tr("SHA-256 mismatch");
    qCWarning(lcFlasher).noquote() << text;
    // The text is stored, the download dropped and `failed` emitted there, so a mismatch needs no
    // handling of its own.
    downloadDidFailWithError(download, text);
}
