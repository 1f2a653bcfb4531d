/*
 * Reads one stored setting as text, opening the settings anew on each call, so that a missing key
 * stays distinct from an empty value.
 */
#include "platform/UserDefaults.h"

#include "Info.h"

#include <QSettings>

namespace platform {

std::optional<QString> objectForKey(const QString &key) {
    const QSettings settings(info::organisation, info::application);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace platform
