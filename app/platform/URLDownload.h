// A running download of a package into the cache, and the delegate it reports
// to on the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

class URLDownload;

// What a download checks before its file takes the destination's name.
struct DownloadCheck {
    std::optional<QByteArray> sha256; // the digest the body must have, 64 lower-case hex digits
    // Whether the whole body, hashed as it arrives, waits in the temporary
    // file (downloadDidArrive) until keep() or cancel(), so that the file
    // can be checked before it is kept.
    bool hold = false;
};

// The download calls one of these from the event loop, never from inside the
// call that started it. The delegate may destroy the download in any of the
// last three.
class URLDownloadDelegate {
  public:
    virtual ~URLDownloadDelegate() = default;
    // More data has arrived and has been written.
    virtual void downloadDidReceiveDataOfLength(URLDownload &download, quint64 length) = 0;
    // For a download that holds its body: the whole body is in
    // temporaryPath(), with the digest asked for; `sha256` is its digest.
    // It waits there until the download is told to keep() it or cancel().
    // A delegate that asked for no hold keeps it at once.
    virtual void downloadDidArrive(URLDownload &download, const QByteArray &sha256);
    // The whole file is at its destination.
    virtual void downloadDidFinish(URLDownload &download) = 0;
    // The download ended without its file; nothing is left at the destination.
    virtual void downloadDidFailWithError(URLDownload &download, const QString &error) = 0;
    // The whole body arrived, but its SHA-256 (`actual`, 64 lower-case hex
    // digits) is not the one the download was started with; nothing is left
    // at the destination.
    virtual void downloadDidFailVerification(URLDownload &download, const QByteArray &actual) = 0;
};

// The data goes into a temporary file beside the destination, which takes the
// destination's name only when the download has finished. Destroying a
// running download stops it; its data stays for the next download of the
// same file to resume where the server allows it.
class URLDownload {
  public:
    virtual ~URLDownload() = default;
    // The package identifier the download was started for, exactly as given.
    virtual QString url() const = 0;
    // The file that holds the data received so far, while the download runs.
    virtual QString temporaryPath() const = 0;
    // One line for the log: what is downloaded from where.
    virtual QString description() const = 0;
    // The byte where the data continues a part that an earlier download
    // left, once the server has agreed to send the rest; 0 while the data
    // starts at the first byte.
    virtual qint64 resumedFrom() const { return 0; }
    // Stops the download; no callback follows, and no file is left behind,
    // nothing to resume either.
    virtual void cancel() = 0;
    // For a held body that has arrived: gives it the destination's name;
    // downloadDidFinish, or downloadDidFailWithError when that fails, follows
    // from the event loop. Nothing for any other download.
    virtual void keep() {}
};

inline void URLDownloadDelegate::downloadDidArrive(URLDownload &download, const QByteArray &) {
    download.keep();
}

} // namespace platform
