// The services on Qt: pages and downloads over QNetworkAccessManager, child
// processes on QProcess, phone locks in the user's runtime folder, and the
// bundle laid out under one root folder (bin/, libexec/quorvel-flasher/,
// lib/quorvel-flasher/).
#pragma once

#include "platform/Services.h"
#include "platform/qt/Bundle.h"
#include "platform/qt/Keyrings.h"
#include "platform/qt/QtURLFetch.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace platform {

class QtServices : public Services {
  public:
    explicit QtServices(Bundle bundle);
    ~QtServices() override;

    std::unique_ptr<URLFetch> startFetch(const QUrl &url, URLFetchDelegate &delegate) override;
    std::unique_ptr<URLFetch> startChecksumFetch(const QUrl &url,
                                                 URLFetchDelegate &delegate) override;
    std::unique_ptr<URLFetch> startSignatureFetch(const QUrl &url,
                                                  URLFetchDelegate &delegate) override;
    std::unique_ptr<SignatureCheck> startSignatureCheck(const SignatureRequest &request,
                                                        SignatureCheckDelegate &delegate) override;
    std::unique_ptr<URLDownload> startDownload(const QString &identifier, const QUrl &source,
                                               const QString &destination,
                                               const DownloadCheck &check,
                                               URLDownloadDelegate &delegate) override;
    std::unique_ptr<Task> newTask(TaskDelegate &delegate) override;
    PhoneClaim claimPhone(const QString &port) override;
    std::unique_ptr<PhoneWatcher> newPhoneWatcher() override;
    QString pathForAuxiliaryExecutable(const QString &name) const override;
    QString resourcePath() const override;

    // How long a download may go without data before it fails.
    void setDownloadTimeout(std::chrono::milliseconds timeout) { downloadTimeout_ = timeout; }
    // The time-out and size limit of page fetches; tests shorten them.
    void setFetchLimits(const FetchLimits &limits) { fetchLimits_ = limits; }
    // The folders of the trusted keyrings; tests put them elsewhere.
    void setKeyringFolders(const KeyringFolders &folders) { keyringFolders_ = folders; }
    KeyringFolders keyringFolders() const override { return keyringFolders_; }
    // Where udev keeps its run-time folder, whose presence says that udev runs.
    void setUdevRuntimeDir(const QString &dir) { udevRuntimeDir_ = dir; }

  protected:
    Bundle bundle_;

  private:
    QNetworkAccessManager *checksumNetwork();
    FetchLimits smallFileLimits(bool binary) const;

    std::unique_ptr<QNetworkAccessManager> downloadNetwork_; // made at the first download
    std::unique_ptr<QNetworkAccessManager> checksumNetwork_; // made at the first checksum fetch
    std::chrono::milliseconds downloadTimeout_{60000};
    FetchLimits fetchLimits_;
    KeyringFolders keyringFolders_ = defaultKeyringFolders();
    QString udevRuntimeDir_ = QStringLiteral("/run/udev");
};

} // namespace platform
