// What Linux and udev publish about a USB device in sysfs: the attributes the
// kernel writes, the properties the kernel and udev's rules give it, and one
// child per interface; and the properties each of its udev events carries.
// Pure: built from the bytes usbfs read() returns.
#pragma once

#include "descriptors.h"

#include <string>
#include <utility>
#include <vector>

namespace qsim {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One sysfs device: its path below /sys/devices, text attributes, properties, driver.
struct SysfsEntry {
    std::string path; // e.g. "platform/dummy_hcd.0/usb1/1-1"
    Fields attributes;
    Fields properties;      // the kernel's uevent variables, DRIVER aside
    Fields udev_properties; // what udev's rules add (ID_...)
    std::string driver;     // the kernel driver that binds it, empty for none
};

struct SysfsDevice {
    SysfsEntry device;
    Bytes descriptors;                  // the binary "descriptors" attribute
    std::vector<SysfsEntry> interfaces; // "1-1:1.0", ... in interface order
};

// The host controller the emulated bus hangs off, below /sys/devices.
extern const char *const kHostController;

// A device on bus `bus` with number `devnum`. `port_path` is the kernel's name for it,
// "BUS-PORT[.PORT...]", or "usbBUS" for the root hub. A device with a serial
// number string has it as the attribute "serial" and udev's ID_SERIAL_SHORT.
SysfsDevice sysfs_device(const Bytes &usbfs_file, unsigned bus, unsigned devnum,
                         const std::string &port_path, const std::string &serial = {});

// The properties an event carries, as real udev sends them: the kernel's, DRIVER while a
// driver is bound ("bind"; "add" comes before the driver binds, "unbind" after it has let go),
// and udev's own on "add" and "bind" only. Its uevent file holds them until the next event.
Fields event_properties(const SysfsEntry &entry, const std::string &action);

// udev's ID_USB_INTERFACES: ":CCSSPP:" for each distinct interface class triple, in order.
std::string usb_interfaces_property(const Bytes &usbfs_file);

} // namespace qsim
