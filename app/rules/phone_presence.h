// Pure rules of the phone watcher: which udev interface list makes a phone
// and in which mode, and the order of the phones shown.
#pragma once

#include "platform/PhoneWatcher.h"

#include <QString>
#include <optional>
#include <vector>

namespace phones {

// The mode of a device from udev's ID_USB_INTERFACES (":CCSSPP:" per
// interface): flashing mode when it has a DFU-mode interface, normal mode with
// only a run-time DFU interface, nothing when it has no DFU interface.
std::optional<platform::AttachedPhone::Mode> modeOfInterfaces(const QString &interfaces);

// Sorts phones by port path, comparing each number as a number ("1-2" before
// "1-10").
void sortByPort(std::vector<platform::AttachedPhone> &phones);

} // namespace phones
