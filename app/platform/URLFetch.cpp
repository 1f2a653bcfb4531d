/*
 * Delivers an already known result from the event loop, through a queued call that is dropped when
 * its context object is destroyed, and parses URLs strictly.
 */
#include "platform/URLFetch.h"

#include <utility>

namespace platform {

FinishedFetch::FinishedFetch(FetchResult result, URLFetchDelegate &delegate)
    : result_(std::move(result)), delegate_(delegate), context_(std::make_unique<QObject>()) {
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            // Comes before the callback because the delegate may destroy this fetch there, after
            // which no member may be touched.
            context_.reset();
            delegate_.fetchDidFinish(*this, result_);
        },
        Qt::QueuedConnection);
}

QUrl URLWithString(const QString &text) {
    return QUrl(text, QUrl::StrictMode);
}

} // namespace platform
