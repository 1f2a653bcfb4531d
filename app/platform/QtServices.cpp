#include "platform/QtServices.h"

#include "platform/QtURLDownload.h"

#include <QNetworkAccessManager>
#include <utility>

namespace platform {

QtServices::QtServices(QString bundleRoot) : bundleRoot_(std::move(bundleRoot)) {}

QtServices::~QtServices() = default;

FetchResult QtServices::fetchPage(const QUrl &url) {
    return fetchPageSynchronously(url, fetchLimits_);
}

std::unique_ptr<URLDownload> QtServices::startDownload(const QString &identifier,
                                                       const QUrl &source,
                                                       const QString &destination,
                                                       URLDownloadDelegate &delegate) {
    if (!downloadNetwork_)
        downloadNetwork_ = std::make_unique<QNetworkAccessManager>();
    return std::make_unique<QtURLDownload>(*downloadNetwork_, identifier, source, destination,
                                           delegate, downloadTimeout_);
}

// SKELETON: the flash work replaces this with the QProcess task.
std::unique_ptr<Task> QtServices::newTask(TaskDelegate &) {
    return nullptr;
}

// SKELETON: the flash work replaces these with the bundle layout.
QString QtServices::pathForAuxiliaryExecutable(const QString &name) const {
    return bundleRoot_ + QStringLiteral("/libexec/quorvel-flasher/") + name;
}

QString QtServices::resourcePath() const {
    return bundleRoot_ + QStringLiteral("/lib/quorvel-flasher");
}

} // namespace platform
