// The answer of a synchronous page fetch.
#pragma once

#include <QString>
#include <optional>

namespace platform {

struct FetchResult {
    std::optional<QString> text; // the page as text, none when the fetch failed
    QString error;               // why it failed; may be empty
};

} // namespace platform
