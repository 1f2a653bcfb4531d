// The user's defaults: a persistent string map under the application's
// identity, kept across runs. It holds the flash history.
#pragma once

#include <QString>
#include <optional>

namespace platform {

// The string stored under `key`, or nothing.
std::optional<QString> objectForKey(const QString &key);

} // namespace platform
