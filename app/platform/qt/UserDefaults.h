// The user's defaults: a persistent string map under the application's
// identity, kept across runs. It holds the flash history. Reads come from
// memory; every write goes to disk at once.
#pragma once

#include <QSettings>
#include <QString>
#include <optional>

namespace platform {

class UserDefaults {
  public:
    UserDefaults();
    // The string stored under `key`, or nothing.
    std::optional<QString> objectForKey(const QString &key) const;
    // Stores `value` under `key`, replacing what was there.
    void setObjectForKey(const QString &value, const QString &key);

  private:
    QSettings settings_;
};

} // namespace platform
