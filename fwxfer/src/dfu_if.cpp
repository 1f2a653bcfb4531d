#include "dfu_if.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t USB_CLASS_APPLICATION_SPECIFIC = 0xfe;
constexpr uint8_t USB_SUBCLASS_DFU = 0x01;
constexpr uint8_t USB_PROTOCOL_DFU_MODE = 0x02;

constexpr int NAME_LENGTH = 64;
// A hub chain is at most seven tiers deep, the root hub included.
constexpr int MAX_PORTS = 6;

bool is_dfu(const usb_interface_descriptor &desc) {
    return desc.bInterfaceClass == USB_CLASS_APPLICATION_SPECIFIC &&
           desc.bInterfaceSubClass == USB_SUBCLASS_DFU;
}

// The descriptor at the record's positions, or null when one of them does not exist.
const usb_interface_descriptor *find_altsetting_descriptor(const dfu_if *dif) {
    const struct usb_device *dev = dif->dev;
    if (dev->config == nullptr || dif->configuration >= dev->descriptor.bNumConfigurations) {
        return nullptr;
    }
    const usb_config_descriptor &config = dev->config[dif->configuration];
    if (config.interface == nullptr || dif->interface >= config.bNumInterfaces) {
        return nullptr;
    }
    const usb_interface &intf = config.interface[dif->interface];
    if (intf.altsetting == nullptr || dif->altsetting >= intf.num_altsetting) {
        return nullptr;
    }
    return &intf.altsetting[dif->altsetting];
}

// Reads the name of the alternate setting into name, which holds "UNDEFINED" otherwise.
// Opens the device into the record when needed. Returns the string read's result, or -1
// when the alternate setting has no name or the device cannot be opened.
int get_altsetting_name(dfu_if *dif, char (&name)[NAME_LENGTH + 1]) {
    memset(name, 0, sizeof name);
    strcpy(name, "UNDEFINED");
    const usb_interface_descriptor *desc = find_altsetting_descriptor(dif);
    int if_name_str_idx = desc ? desc->iInterface : 0;
    if (if_name_str_idx == 0) {
        return -1;
    }
    if (dif->dev_handle == nullptr) {
        dif->dev_handle = usb_open(dif->dev);
    }
    if (dif->dev_handle == nullptr) {
        return -1;
    }
    return usb_get_string_simple(dif->dev_handle, if_name_str_idx, name, NAME_LENGTH);
}

int _get_first_cb(dfu_if *dif, void *v) {
    auto *first = static_cast<dfu_if *>(v);
    usb_dev_handle *kept = first->dev_handle;
    *first = *dif;
    first->dev_handle = kept;
    return 1;
}

int _count_cb(dfu_if *, void *v) {
    ++*static_cast<int *>(v);
    return 0;
}

// A decimal number from 1 to 255 without a leading zero; *text moves past it.
bool take_number(const char *&text) {
    if (*text < '1' || *text > '9') {
        return false;
    }
    char *end;
    unsigned long value = strtoul(text, &end, 10);
    text = end;
    return value <= 255;
}

// The first unsigned number in a sysfs attribute file, or 0.
unsigned long read_attribute(const std::string &path) {
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long value = 0;
    if (fscanf(file, "%lu", &value) != 1) {
        value = 0;
    }
    fclose(file);
    return value;
}

// libusb names a device by its bus folder and node in usbfs, whose names are the bus and
// device numbers; sysfs gives those numbers for the device on a port path.
bool on_port(const struct usb_device *dev, const char *port_path) {
    const std::string dir = std::string("/sys/bus/usb/devices/") + port_path + "/";
    const unsigned long busnum = read_attribute(dir + "busnum");
    const unsigned long devnum = read_attribute(dir + "devnum");
    return busnum != 0 && devnum != 0 && busnum == strtoul(dev->bus->dirname, nullptr, 10) &&
           devnum == strtoul(dev->filename, nullptr, 10);
}

bool passes_filter(const struct usb_device *dev, const dfu_if *dif) {
    if (dif == nullptr) {
        return true;
    }
    if ((dif->flags & DIF_PATH_GIVEN) && !on_port(dev, dif->port_path)) {
        return false;
    }
    if ((dif->flags & (DIF_VENDOR_GIVEN | DIF_PRODUCT_GIVEN)) == 0) {
        return true;
    }
    return dev->descriptor.idVendor == dif->vendor && dev->descriptor.idProduct == dif->product;
}

bool is_candidate(struct usb_device *dev, const dfu_if *dif) {
    return passes_filter(dev, dif) && count_dfu_interfaces(dev) > 0;
}

// The walk of find_dfu_if(), with the record that every handler call gets.
int visit_dfu_ifs(struct usb_device *dev, dfu_if_handler handler, void *v, dfu_if &walk) {
    for (int c = 0; c < dev->descriptor.bNumConfigurations; ++c) {
        if (dev->config == nullptr) {
            continue;
        }
        const usb_config_descriptor &config = dev->config[c];
        for (int i = 0; i < config.bNumInterfaces; ++i) {
            if (config.interface == nullptr) {
                continue;
            }
            const usb_interface &intf = config.interface[i];
            if (intf.altsetting == nullptr) {
                continue;
            }
            for (int a = 0; a < intf.num_altsetting; ++a) {
                const usb_interface_descriptor &desc = intf.altsetting[a];
                if (!is_dfu(desc)) {
                    continue;
                }
                walk.dev = dev;
                walk.vendor = dev->descriptor.idVendor;
                walk.product = dev->descriptor.idProduct;
                walk.configuration = static_cast<uint8_t>(c);
                walk.interface = desc.bInterfaceNumber;
                walk.altsetting = desc.bAlternateSetting;
                if (desc.bInterfaceProtocol == USB_PROTOCOL_DFU_MODE) {
                    walk.flags |= DIF_DFU_MODE;
                } else {
                    walk.flags &= ~DIF_DFU_MODE;
                }
                if (handler == nullptr) {
                    return 1;
                }
                int result = handler(&walk, v);
                if (result != 0) {
                    return result;
                }
            }
        }
    }
    return 0;
}

} // namespace

int find_dfu_if(struct usb_device *dev, dfu_if_handler handler, void *v) {
    dfu_if walk = {};
    int result = visit_dfu_ifs(dev, handler, v, walk);
    // A name lookup may have opened the device into the walk record, which nobody else sees.
    if (walk.dev_handle != nullptr) {
        usb_close(walk.dev_handle);
    }
    return result;
}

int get_first_dfu_if(dfu_if *dif) {
    return find_dfu_if(dif->dev, _get_first_cb, dif);
}

int print_dfu_if(dfu_if *dif, void *) {
    char name[NAME_LENGTH + 1];
    get_altsetting_name(dif, name);
    printf("Found %s: [0x%04x:0x%04x] devnum=%u, cfg=%u, intf=%u, alt=%u, name=\"%s\"\n",
           (dif->flags & DIF_DFU_MODE) ? "DFU" : "Runtime", dif->dev->descriptor.idVendor,
           dif->dev->descriptor.idProduct, dif->dev->devnum, dif->configuration, dif->interface,
           dif->altsetting, name);
    return 0;
}

int alt_by_name(dfu_if *dif, void *v) {
    char name[NAME_LENGTH + 1];
    if (get_altsetting_name(dif, name) < 0) {
        return 0;
    }
    if (strcmp(name, static_cast<const char *>(v)) != 0) {
        return 0;
    }
    return dif->altsetting + 1;
}

bool is_port_path(const char *text) {
    if (!take_number(text) || *text++ != '-') {
        return false;
    }
    for (int ports = 1; take_number(text); ++ports) {
        if (*text == '\0') {
            return ports <= MAX_PORTS;
        }
        if (*text++ != '.') {
            return false;
        }
    }
    return false;
}

int count_dfu_interfaces(struct usb_device *dev) {
    int num_found = 0;
    find_dfu_if(dev, _count_cb, &num_found);
    return num_found;
}

int get_first_dfu_device(dfu_if *dif) {
    for (usb_bus *bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
            if (is_candidate(dev, dif)) {
                dif->dev = dev;
                return 1;
            }
        }
    }
    return 0;
}

int count_dfu_devices(dfu_if *dif) {
    int count = 0;
    for (usb_bus *bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
            if (is_candidate(dev, dif)) {
                ++count;
            }
        }
    }
    return count;
}
