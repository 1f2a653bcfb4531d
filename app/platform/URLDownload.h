// A running download of a package into the cache, and the delegate it reports
// to on the main thread.
#pragma once

#include <QString>

namespace platform {

class URLDownload;

class URLDownloadDelegate {
  public:
    virtual ~URLDownloadDelegate() = default;
    // More data has arrived and has been written.
    virtual void downloadDidReceiveDataOfLength(URLDownload &download, quint64 length) = 0;
    // The whole file is at its destination.
    virtual void downloadDidFinish(URLDownload &download) = 0;
    // The download ended without its file; nothing is left at the destination.
    virtual void downloadDidFailWithError(URLDownload &download, const QString &error) = 0;
};

class URLDownload {
  public:
    virtual ~URLDownload() = default;
    // The package identifier the download was started for, exactly as given.
    virtual QString url() const = 0;
    // Stops the download; no callback follows, and no file is left behind.
    virtual void cancel() = 0;
};

} // namespace platform
