// The application's diagnostic log: Qt logging under the category
// "quorvel.flasher", never shown in the window.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFlasher)
