// Pure rules of the phone watcher: which udev interface list makes a phone
// and in which mode, what each udev event does to the phones known, and the
// order of the phones shown.
#pragma once

#include "rules/attached_phone.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace phones {

// The phones known, by their sysfs paths.
using Known = std::map<QString, AttachedPhone>;

// Takes one udev event of a USB device into `known`, `seen` being what the event shows
// of the device (nothing when it is no phone). "remove" takes the device away, and so
// does "unbind", which real udev sends first, already without the interface list. Any
// other action ("add", "bind", "change") takes the device in as seen, or away when it is
// no phone. True when `known` changed: the "bind" that follows "add" mostly does not.
bool applyEvent(Known &known, const QString &action, const QString &syspath,
                const std::optional<AttachedPhone> &seen);

// The mode of a device from udev's ID_USB_INTERFACES (":CCSSPP:" per
// interface): flashing mode when it has a DFU-mode interface, normal mode with
// only a run-time DFU interface, nothing when it has no DFU interface.
std::optional<AttachedPhone::Mode> modeOfInterfaces(const QString &interfaces);

// Sorts phones by port path, comparing each number as a number ("1-2" before
// "1-10").
void sortByPort(std::vector<AttachedPhone> &phones);

} // namespace phones
