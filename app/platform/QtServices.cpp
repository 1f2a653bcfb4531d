#include "platform/QtServices.h"

#include "platform/QtTask.h"
#include "platform/QtURLDownload.h"
#include "platform/QtUdevPhoneWatcher.h"

#include <QNetworkAccessManager>
#include <utility>

namespace platform {

QtServices::QtServices(Bundle bundle) : bundle_(std::move(bundle)) {}

// Defined here because the header only declares QNetworkAccessManager, and unique_ptr needs the
// complete type to delete it.
QtServices::~QtServices() = default;

std::unique_ptr<URLFetch> QtServices::startFetch(const QUrl &url, URLFetchDelegate &delegate) {
    return startPageFetch(url, delegate, fetchLimits_);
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

std::unique_ptr<Task> QtServices::newTask(TaskDelegate &delegate) {
    return std::make_unique<QtTask>(delegate);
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
