// The page fetch on Qt: a GET on a network manager of the fetch's own (or a
// shared one), on the calling thread, read as it arrives while the event loop
// runs. Cancelling or destroying the fetch takes its own manager down with its
// request, its connection and its thread; a shared one stays.
#pragma once

#include "platform/URLFetch.h"
#include "rules/page_decoder.h"

#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

struct FetchLimits {
    // For the whole page, from the request to its last byte.
    std::chrono::milliseconds timeout{60000};
    // The most body bytes, after any decompression, that a page may have.
    qint64 maxSize = qint64(64) << 20;
    // A file rather than a page: the reasons name no page ("larger than
    // 1 MiB") and say where a redirect that is not followed pointed.
    bool file = false;
    // Keep the body's bytes as they came, in FetchResult::bytes.
    bool keepBytes = false;
    // The body is binary: it is kept (keepBytes) but not decoded as text.
    bool binary = false;
};

// Fetches the page at `url` as text, following redirects (never from https to
// http) and decoding gzip and deflate bodies, and then the page's character
// set (PageDecoder: its Content-Type header's, its <meta> declaration's, or
// UTF-8). The fetch fails, with a reason, when the URL is invalid, the
// connection fails or breaks off, the time-out passes, the body is larger
// than the limit (reading stops there), the answer's status is not 2xx
// ("HTTP 404 Not Found": an error page is no listing) or the body is not
// valid text in its character set. Given `network`, the fetch runs on it (it
// must outlive the fetch); otherwise on one of its own.
std::unique_ptr<URLFetch> startPageFetch(const QUrl &url, URLFetchDelegate &delegate,
                                         const FetchLimits &limits = {},
                                         QNetworkAccessManager *network = nullptr);

class QtURLFetch : public URLFetch {
  public:
    // Starts at once; `url` must be valid.
    QtURLFetch(const QUrl &url, URLFetchDelegate &delegate, const FetchLimits &limits,
               QNetworkAccessManager *network = nullptr);
    ~QtURLFetch() override;
    QtURLFetch(const QtURLFetch &) = delete;
    QtURLFetch &operator=(const QtURLFetch &) = delete;

    void cancel() override { stop(); }

  private:
    void checkLength();
    void readBody();
    // The page's decoder, made from the reply's Content-Type once it is known.
    PageDecoder &decoder();
    void failTooLarge();
    // Keeps the first reason and aborts the reply, which then finishes.
    void fail(const QString &reason);
    // The reply has finished: the answer goes out on the next turn of the
    // event loop, once the reply's own signal has returned.
    void replyFinished();
    FetchResult result();
    // Silences the fetch and takes the reply and the manager down.
    void stop();

    URLFetchDelegate &delegate_;
    const FetchLimits limits_;
    // The receiver of every signal and pending call: destroying it cuts them
    // all, which is how the fetch falls silent.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QNetworkAccessManager> manager_; // the fetch's own, unless one was given
    QNetworkReply *reply_ = nullptr;                 // a child of the manager
    qint64 received_ = 0;
    std::optional<PageDecoder> decoder_;
    QString text_;
    QByteArray bytes_; // the body as it came, when the limits keep it
    std::optional<QString> failure_;
};

} // namespace platform
