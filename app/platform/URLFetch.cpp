#include "platform/URLFetch.h"

namespace platform {

QUrl URLWithString(const QString &text) {
    return QUrl(text, QUrl::StrictMode);
}

} // namespace platform
