// The answer of a synchronous page fetch, and the URL made from a text.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

struct FetchResult {
    std::optional<QString> text; // the page as text, none when the fetch failed
    QString error;               // why it failed; may be empty
};

// The URL a text stands for, parsed strictly: a text with characters a URL
// may not hold, such as a blank, gives an invalid URL (it is no URL).
QUrl URLWithString(const QString &text);

} // namespace platform
