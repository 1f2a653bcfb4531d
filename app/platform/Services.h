// What the core asks of the outside world besides the desktop: pages,
// downloads, child processes, phone locks and the paths of its own bundle. One
// interface, so that tests can hand the session scripted pieces.
#pragma once

#include "platform/PhoneLock.h"
#include "platform/PhoneWatcher.h"
#include "platform/SignatureCheck.h"
#include "platform/Task.h"
#include "platform/URLDownload.h"
#include "platform/URLFetch.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace platform {

class Services {
  public:
    virtual ~Services() = default;
    // Starts fetching the page at `url` as UTF-8 text; the fetch reports to
    // `delegate` from the event loop.
    virtual std::unique_ptr<URLFetch> startFetch(const QUrl &url, URLFetchDelegate &delegate) = 0;
    // Starts fetching a checksum file as startFetch() fetches a page, but of
    // at most 1 MiB, and failing unless its HTTP status is 2xx.
    virtual std::unique_ptr<URLFetch> startChecksumFetch(const QUrl &url,
                                                         URLFetchDelegate &delegate) = 0;
    // Starts fetching a signature file with the limits of a checksum file; its
    // bytes come as they are (FetchResult::bytes), never decoded as text.
    virtual std::unique_ptr<URLFetch> startSignatureFetch(const QUrl &url,
                                                          URLFetchDelegate &delegate) = 0;
    // Starts checking the signature of `request` (whose keyrings are left
    // empty) against the keyrings trusted at this moment; the check reports to
    // `delegate` from the event loop.
    virtual std::unique_ptr<SignatureCheck>
    startSignatureCheck(const SignatureRequest &request, SignatureCheckDelegate &delegate) = 0;
    // The folders of the trusted keyrings.
    virtual KeyringFolders keyringFolders() const = 0;
    // Starts downloading `source` into the file `destination` for the package
    // `identifier`; the file appears there only when the download has
    // finished, only when the body has the digest `check` gives, and, for a
    // held body, only once it is kept. The download reports to `delegate`
    // from the event loop.
    virtual std::unique_ptr<URLDownload>
    startDownload(const QString &identifier, const QUrl &source, const QString &destination,
                  const DownloadCheck &check, URLDownloadDelegate &delegate) = 0;
    // A child process, not started yet, that reports to `delegate`.
    virtual std::unique_ptr<Task> newTask(TaskDelegate &delegate) = 0;
    // Claims the phone on `port`, or every phone when `port` is empty, for a
    // job, without waiting: the lock, or who holds the phone, or why no claim
    // can be made.
    virtual PhoneClaim claimPhone(const QString &port) = 0;
    // A watcher of the phones attached, reporting from the event loop.
    virtual std::unique_ptr<PhoneWatcher> newPhoneWatcher() = 0;
    // The path of the bundle's auxiliary executable `name`, and the bundle's
    // resource folder.
    virtual QString pathForAuxiliaryExecutable(const QString &name) const = 0;
    virtual QString resourcePath() const = 0;
};

} // namespace platform
