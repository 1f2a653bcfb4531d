#include "platform/qt/UserDefaults.h"

#include "Info.h"

namespace platform {

UserDefaults::UserDefaults() : settings_(info::organisation, info::application) {}

std::optional<QString> UserDefaults::objectForKey(const QString &key) const {
    const QVariant value = settings_.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void UserDefaults::setObjectForKey(const QString &value, const QString &key) {
    settings_.setValue(key, value);
    // A crash right after a flash must not lose its history entry.
    settings_.sync();
}

} // namespace platform
