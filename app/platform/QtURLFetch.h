// The synchronous page fetch on Qt. The request runs on a worker thread with
// its own network manager and event loop while the calling thread waits, so
// that nothing else of the caller's runs meanwhile: no timer, no download
// callback, no pipe read.
#pragma once

#include "platform/URLFetch.h"

#include <QUrl>
#include <QtGlobal>
#include <chrono>

namespace platform {

struct FetchLimits {
    // For the whole page, from the request to its last byte.
    std::chrono::milliseconds timeout{60000};
    // The most body bytes, after any decompression, that a page may have.
    qint64 maxSize = qint64(64) << 20;
};

// Fetches the page at `url` as UTF-8 text, following redirects (never from
// https to http) and decoding gzip and deflate bodies. The HTTP status is not
// looked at: a page that comes with an error status is a page all the same.
// The fetch fails, with a reason, when the URL is invalid, the connection
// fails or breaks off, the time-out passes, the body is larger than the limit
// (reading stops there) or the body is not valid UTF-8.
FetchResult fetchPageSynchronously(const QUrl &url, const FetchLimits &limits = {});

} // namespace platform
