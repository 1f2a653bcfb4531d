#include "sysfs_device.h"

#include <cstdio>

namespace qsim {

const char *const kHostController = "platform/dummy_hcd.0";

namespace {

constexpr unsigned kUsbDeviceMajor = 189;
constexpr std::uint8_t kConfigurationType = 0x02;
constexpr std::uint8_t kInterfaceType = 0x04;
constexpr std::size_t kDeviceLength = 18;
constexpr std::uint8_t kHubClass = 0x09;

// The order follows bytes 2 to 7 of an interface descriptor, because interface_descriptors fills
// the struct by position.
struct InterfaceFields {
    std::uint8_t number, alt, endpoints, cls, subclass, protocol;
};

// Descriptors store 16-bit values low byte first: 0x34 0x12 reads as 0x1234. Both bytes must be
// present, otherwise the result is 0.
unsigned word(const Bytes &b, std::size_t at) {
    return b.size() > at + 1 ? static_cast<unsigned>(b[at] | b[at + 1] << 8) : 0;
}

unsigned byte(const Bytes &b, std::size_t at) {
    return b.size() > at ? b[at] : 0;
}

// Patterns may use up to three unsigned conversions; snprintf ignores arguments the pattern
// doesn't use and cuts the text at 63 characters.
std::string format(const char *pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Every interface descriptor of the configuration that follows the device descriptor.
std::vector<InterfaceFields> interface_descriptors(const Bytes &file) {
    std::vector<InterfaceFields> found;
    // Each descriptor begins with its length and type, so adding the length reaches the next one:
    // a 9-byte descriptor at 18 leads to 27. A length below 2 ends the walk, since a zero would
    // keep it on the same spot forever.
    for (std::size_t at = kDeviceLength; at + 1 < file.size() && file[at] >= 2; at += file[at]) {
        // An interface descriptor is 9 bytes long; one cut off by the end of the file is skipped.
        if (file[at + 1] == kInterfaceType && at + 8 < file.size())
            found.push_back({file[at + 2], file[at + 3], file[at + 4], file[at + 5], file[at + 6],
                             file[at + 7]});
    }
    return found;
}

std::string class_triple(const InterfaceFields &i) {
    return format("%02x%02x%02x", i.cls, i.subclass, i.protocol);
}

// The kernel's "devpath" attribute: the port path without its bus, "0" for a root hub.
std::string devpath_of(const std::string &port_path) {
    // "1-2.3" gives "2.3", while "usb1" has no dash and gives "0".
    const std::size_t dash = port_path.find('-');
    return dash == std::string::npos ? "0" : port_path.substr(dash + 1);
}

// The root hub sits directly below the host controller. Port path "1-2" on bus 1 sits below
// ".../usb1", and "1-2.3" below ".../usb1/1-2", the hub it is plugged into.
std::string parent_path(unsigned bus, const std::string &port_path) {
    const std::string root = std::string(kHostController) + "/usb" + std::to_string(bus);
    if (port_path.rfind("usb", 0) == 0)
        return kHostController;
    const std::size_t dot = port_path.rfind('.');
    return dot == std::string::npos ? root : root + "/" + port_path.substr(0, dot);
}

SysfsEntry interface_entry(const SysfsEntry &device, unsigned bus, const std::string &port_path,
                           unsigned configuration, const InterfaceFields &i, unsigned vendor,
                           unsigned product, unsigned release) {
    // A root hub's interfaces are named after port 0 of its bus.
    const std::string prefix =
        port_path.rfind("usb", 0) == 0 ? std::to_string(bus) + "-0" : port_path;
    const std::string name =
        prefix + ":" + std::to_string(configuration) + "." + std::to_string(i.number);
    SysfsEntry entry;
    entry.path = device.path + "/" + name;
    entry.attributes = {{"bInterfaceNumber", format("%02x\n", i.number)},
                        {"bAlternateSetting", format("%2u\n", i.alt)},
                        {"bNumEndpoints", format("%02x\n", i.endpoints)},
                        {"bInterfaceClass", format("%02x\n", i.cls)},
                        {"bInterfaceSubClass", format("%02x\n", i.subclass)},
                        {"bInterfaceProtocol", format("%02x\n", i.protocol)}};
    entry.properties = {{"DEVTYPE", "usb_interface"},
                        {"PRODUCT", format("%x/%x/%x", vendor, product, release)},
                        {"INTERFACE", format("%u/%u/%u", i.cls, i.subclass, i.protocol)}};
    // Of these interfaces only a hub's has a kernel driver; the others are usbfs's once claimed.
    if (i.cls == kHubClass)
        entry.driver = "hub";
    return entry;
}

} // namespace

Fields event_properties(const SysfsEntry &entry, const std::string &action) {
    Fields fields = entry.properties;
    if (action == "bind" && !entry.driver.empty())
        fields.emplace_back("DRIVER", entry.driver);
    if (action == "add" || action == "bind")
        fields.insert(fields.end(), entry.udev_properties.begin(), entry.udev_properties.end());
    return fields;
}

std::string usb_interfaces_property(const Bytes &usbfs_file) {
    std::string value = ":";
    for (const InterfaceFields &i : interface_descriptors(usbfs_file)) {
        const std::string entry = class_triple(i) + ":";
        // The search includes the colons on both sides, so only a whole triple counts as a
        // duplicate. The initial ":" gives the first triple its left colon too.
        if (value.find(":" + entry) == std::string::npos)
            value += entry;
    }
    return value;
}

SysfsDevice sysfs_device(const Bytes &usbfs_file, unsigned bus, unsigned devnum,
                         const std::string &port_path, const std::string &serial) {
    const Bytes &f = usbfs_file;
    const unsigned vendor = word(f, 8), product = word(f, 10), release = word(f, 12);
    const unsigned minor = (bus - 1) * 128 + devnum - 1;
    const bool has_config = byte(f, kDeviceLength + 1) == kConfigurationType;
    const unsigned configuration = has_config ? byte(f, kDeviceLength + 5) : 0;

    SysfsDevice d;
    d.descriptors = usbfs_file;
    d.device.path = parent_path(bus, port_path) + "/" + port_path;
    d.device.attributes = {{"busnum", format("%u\n", bus)},
                           {"devnum", format("%u\n", devnum)},
                           {"devpath", devpath_of(port_path) + "\n"},
                           {"idVendor", format("%04x\n", vendor)},
                           {"idProduct", format("%04x\n", product)},
                           {"bcdDevice", format("%04x\n", release)},
                           {"bDeviceClass", format("%02x\n", byte(f, 4))},
                           {"bDeviceSubClass", format("%02x\n", byte(f, 5))},
                           {"bDeviceProtocol", format("%02x\n", byte(f, 6))},
                           {"bNumConfigurations", format("%u\n", byte(f, 17))},
                           {"bConfigurationValue", format("%u\n", configuration)},
                           {"bNumInterfaces", format("%2u\n", byte(f, kDeviceLength + 4))},
                           {"speed", "480\n"},
                           {"authorized", "1\n"},
                           {"dev", format("%u:%u\n", kUsbDeviceMajor, minor)}};
    const std::string node = format("bus/usb/%03u/%03u", bus, devnum);
    d.device.properties = {{"DEVTYPE", "usb_device"},
                           {"DEVNAME", "/dev/" + node},
                           {"MAJOR", std::to_string(kUsbDeviceMajor)},
                           {"MINOR", std::to_string(minor)},
                           {"PRODUCT", format("%x/%x/%x", vendor, product, release)},
                           {"TYPE", format("%u/%u/%u", byte(f, 4), byte(f, 5), byte(f, 6))},
                           {"BUSNUM", format("%03u", bus)},
                           {"DEVNUM", format("%03u", devnum)}};
    d.device.udev_properties = {{"ID_BUS", "usb"},
                                {"ID_VENDOR_ID", format("%04x", vendor)},
                                {"ID_MODEL_ID", format("%04x", product)},
                                {"ID_REVISION", format("%04x", release)},
                                {"ID_USB_INTERFACES", usb_interfaces_property(usbfs_file)}};
    if (!serial.empty()) {
        d.device.attributes.push_back({"serial", serial + "\n"});
        d.device.udev_properties.push_back({"ID_SERIAL_SHORT", serial});
    }
    d.device.driver = "usb";
    for (const InterfaceFields &i : interface_descriptors(f))
        if (i.alt == 0)
            d.interfaces.push_back(interface_entry(d.device, bus, port_path, configuration, i,
                                                   vendor, product, release));
    return d;
}

} // namespace qsim
