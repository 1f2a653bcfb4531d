#include "platform/QtServices.h"

#include <utility>

namespace platform {

QtServices::QtServices(QString bundleRoot) : bundleRoot_(std::move(bundleRoot)) {}

// SKELETON: the scan work replaces this with the blocking fetch.
FetchResult QtServices::fetchPage(const QUrl &) {
    return {std::nullopt, QStringLiteral("not built yet")};
}

// SKELETON: the downloads work replaces this with the streamed download.
std::unique_ptr<URLDownload> QtServices::startDownload(const QString &, const QUrl &,
                                                       const QString &, URLDownloadDelegate &) {
    return nullptr;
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
