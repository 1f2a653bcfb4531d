#include "platform/qt/QtServices.h"

#include "platform/qt/GpgvCheck.h"
#include "platform/qt/PhoneLocks.h"
#include "platform/qt/QtTask.h"
#include "platform/qt/QtURLDownload.h"
#include "platform/qt/QtUdevPhoneWatcher.h"

#include <QNetworkAccessManager>
#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Checksum files list digests, a line per image: a megabyte is thousands.
constexpr qint64 maxChecksumFileSize = qint64(1) << 20;

} // namespace

QtServices::QtServices(Bundle bundle) : bundle_(std::move(bundle)) {}

QtServices::~QtServices() = default;

std::unique_ptr<URLFetch> QtServices::startFetch(const QUrl &url, URLFetchDelegate &delegate) {
    return startPageFetch(url, delegate, fetchLimits_);
}

std::unique_ptr<URLFetch> QtServices::startChecksumFetch(const QUrl &url,
                                                         URLFetchDelegate &delegate) {
    return startPageFetch(url, delegate, smallFileLimits(false), checksumNetwork());
}

// A checksum file or a signature: a file of at most 1 MiB, its bytes kept.
FetchLimits QtServices::smallFileLimits(bool binary) const {
    FetchLimits limits = fetchLimits_;
    limits.maxSize = std::min(limits.maxSize, maxChecksumFileSize);
    limits.file = true;
    limits.keepBytes = true;
    limits.binary = binary;
    return limits;
}

// One manager for checksum files and signatures, as for the downloads: one
// thread and the connections it keeps, rather than a new one for each file.
QNetworkAccessManager *QtServices::checksumNetwork() {
    if (!checksumNetwork_)
        checksumNetwork_ = std::make_unique<QNetworkAccessManager>();
    return checksumNetwork_.get();
}

std::unique_ptr<URLFetch> QtServices::startSignatureFetch(const QUrl &url,
                                                          URLFetchDelegate &delegate) {
    return startPageFetch(url, delegate, smallFileLimits(true), checksumNetwork());
}

std::unique_ptr<SignatureCheck> QtServices::startSignatureCheck(const SignatureRequest &request,
                                                                SignatureCheckDelegate &delegate) {
    SignatureRequest trusted = request;
    trusted.keyrings = keyringFiles(keyringFolders_);
    return std::make_unique<GpgvCheck>(trusted, delegate);
}

std::unique_ptr<URLDownload>
QtServices::startDownload(const QString &identifier, const QUrl &source, const QString &destination,
                          const DownloadCheck &check, URLDownloadDelegate &delegate) {
    if (!downloadNetwork_)
        downloadNetwork_ = std::make_unique<QNetworkAccessManager>();
    return std::make_unique<QtURLDownload>(*downloadNetwork_, identifier, source, destination,
                                           check, delegate, downloadTimeout_);
}

std::unique_ptr<Task> QtServices::newTask(TaskDelegate &delegate) {
    return std::make_unique<QtTask>(delegate);
}

PhoneClaim QtServices::claimPhone(const QString &port) {
    return platform::claimPhone(phoneLockFolder(), port);
}

std::unique_ptr<PhoneWatcher> QtServices::newPhoneWatcher() {
    return std::make_unique<QtUdevPhoneWatcher>(udevRuntimeDir_);
}

QString QtServices::pathForAuxiliaryExecutable(const QString &name) const {
    return bundle_.pathForAuxiliaryExecutable(name);
}

QString QtServices::resourcePath() const {
    return bundle_.resourcePath();
}

} // namespace platform
