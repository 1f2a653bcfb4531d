// Downloads into the cache, their cancelling, the removal of cached images and
// the import of local files, with the callbacks of the running downloads.
#include "gui/AppController.h"

#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/partitions.h"
#include "rules/sha256.h"

#include <algorithm>

namespace {

// The product's name, the same in every language.
const QString alertTitle = QStringLiteral("Quorvel Flasher");

// Progress reloads are strictly more than this many seconds apart.
constexpr double progressInterval = 0.2;

QString describe(const std::vector<std::unique_ptr<platform::URLDownload>> &downloads) {
    QStringList items;
    for (const auto &download : downloads)
        items << download->description();
    return QLatin1Char('(') + items.join(QLatin1String(", ")) + QLatin1Char(')');
}

} // namespace

void AppController::load() {
    const std::optional<QString> package = selectedPackage();
    if (!package || !package::isCacheable(*package) || cached(*package) || downloading(*package))
        return;
    failures_.remove(*package);
    const QUrl url = package::downloadUrl(*package);
    std::vector<ChecksumDownload::Source> sources = checksumSources(*package);
    std::unique_ptr<platform::URLDownload> download;
    if (sources.empty())
        download = services_.startDownload(*package, url, cachePath(*package), std::nullopt, *this);
    else
        download = std::make_unique<ChecksumDownload>(*package, url, cachePath(*package),
                                                      std::move(sources), checksumFiles_, services_,
                                                      *this);
    qCInfo(lcFlasher).noquote() << "url=" + url.toString();
    qCInfo(lcFlasher).noquote() << "request=GET " + url.toString();
    downloads.push_back(std::move(download));
    qCInfo(lcFlasher).noquote() << "downloads=" + describe(downloads);
    filter();
}

void AppController::remove() {
    const std::optional<QString> package = selectedPackage();
    if (!package)
        return;
    // A running download is cancelled without asking; it removes its own
    // partial file, and the cache path holds nothing of it.
    if (platform::URLDownload *download = downloadFor(*package)) {
        download->cancel();
        qCInfo(lcFlasher).noquote() << "cancelled " + download->description();
        dropDownload(*download);
        qCInfo(lcFlasher).noquote() << "downloads " + describe(downloads);
        filter();
        return;
    }
    if (!cached(*package))
        return;
    const QString question = tr("Do you really want to delete %1 from the cache?");
    if (desktop_.runAlertPanel(alertTitle, question.arg(*package), tr("Ok"), tr("Cancel")) != 1)
        return;
    session_.cache().remove(*package);
    failures_.remove(*package);
    filter();
}

void AppController::add() {
    const QString chosen = desktop_.runOpenPanel(partitions::patterns());
    if (chosen.isEmpty())
        return;
    const QString identifier = QStringLiteral("file://") + package::lastPathComponent(chosen);
    const QString path = cachePath(identifier);
    const bool cacheable = package::isCacheable(identifier);
    QString reason; // why the copy failed
    if (cacheable && platform::fileExists(path)) {
        desktop_.runAlertPanel(alertTitle, tr("Already exists in cache: %1").arg(chosen), tr("Ok"),
                               QString());
    } else if (!cacheable || !platform::copyFile(chosen, path, reason)) {
        desktop_.runAlertPanel(alertTitle, tr("Can't add %1").arg(chosen), tr("Ok"), QString(),
                               reason);
    } else if (verifyImport(chosen, path)) {
        packages.append(identifier);
    }
    filter();
}

void AppController::downloadDidReceiveDataOfLength(platform::URLDownload &, quint64) {
    if (last_ && std::chrono::duration<double>(clock_() - *last_).count() <= progressInterval)
        return;
    table->reloadData();
    last_ = clock_();
}

bool AppController::verifyImport(const QString &chosen, const QString &path) {
    const std::optional<checksums::Expected> checksum = localChecksumFor(chosen);
    if (!checksum) {
        session_.cache().marks().forget(path);
        return true;
    }
    const QByteArray actual = sha256OfFile(path).value_or(QByteArray());
    if (actual == checksum->sha256) {
        session_.cache().marks().record(path, actual, checksum->source);
        return true;
    }
    platform::removeFile(path);
    const QString text = mismatchText(package::lastPathComponent(chosen), *checksum, actual);
    qCWarning(lcFlasher).noquote() << text;
    logView->appendText(text + QLatin1Char('\n'));
    logView->scrollToEnd();
    desktop_.runAlertPanel(alertTitle, tr("Can't add %1").arg(chosen), tr("Ok"), QString(), text);
    return false;
}

void AppController::downloadDidFinish(platform::URLDownload &download) {
    qCInfo(lcFlasher).noquote() << "download finished " + download.description();
    const QString path = cachePath(download.url());
    const auto *verified = dynamic_cast<const ChecksumDownload *>(&download);
    const std::optional<checksums::Expected> checksum =
        verified ? verified->checksum() : std::nullopt;
    if (checksum) {
        qCInfo(lcFlasher).noquote()
            << "verified " + download.url() + " against " + checksum->source;
        session_.cache().marks().record(path, checksum->sha256, checksum->source);
    } else {
        session_.cache().marks().forget(path);
    }
    dropDownload(download);
    filter();
}

void AppController::downloadDidFailWithError(platform::URLDownload &download,
                                             const QString &error) {
    qCInfo(lcFlasher).noquote() << "download error " + error + " for " + download.description();
    // The row says "Failed" with the reason until the package is loaded
    // again or uncached; the log view says it once.
    failures_.insert(download.url(), error);
    logView->appendText(tr("Download of %1 failed: %2").arg(download.url(), error) +
                        QLatin1Char('\n'));
    logView->scrollToEnd();
    dropDownload(download);
    filter();
}

void AppController::dropDownload(const platform::URLDownload &download) {
    const auto found = std::find_if(downloads.begin(), downloads.end(),
                                    [&](const auto &entry) { return entry.get() == &download; });
    if (found != downloads.end())
        downloads.erase(found);
}
