// The walk over the DFU alternate settings of the USB device tree that libusb built.
#pragma once

#include <cstdint>
#include <usb.h>

// One DFU-capable (device, configuration position, interface, alternate setting).
struct dfu_if {
    uint16_t vendor;
    uint16_t product;
    uint8_t configuration; // position in the device's configuration list
    uint8_t interface;     // bInterfaceNumber
    uint8_t altsetting;    // bAlternateSetting
    uint32_t flags;
    struct usb_device *dev;     // borrowed from libusb's tree
    usb_dev_handle *dev_handle; // open handle on dev, or null
    const char *port_path;      // "-p": the kernel's name of the device's USB port, or null
};

constexpr uint32_t DIF_DFU_MODE = 0x0001; // interface protocol 2: DFU mode, else run-time mode
constexpr uint32_t DIF_VENDOR_GIVEN = 0x0100;
constexpr uint32_t DIF_PRODUCT_GIVEN = 0x0200;
constexpr uint32_t DIF_CONFIG_GIVEN = 0x0400;
constexpr uint32_t DIF_INTERFACE_GIVEN = 0x0800;
constexpr uint32_t DIF_ALT_GIVEN = 0x1000;
constexpr uint32_t DIF_PATH_GIVEN = 0x2000;

// A handler gets each DFU alternate setting; a non-zero result stops the walk.
using dfu_if_handler = int (*)(dfu_if *dif, void *v);

// Visits every DFU alternate setting of dev. Returns 0 when the walk was not stopped,
// 1 at the first match when handler is null, else the handler's first non-zero result.
// A handle that the walk opened to read names is closed when it ends.
int find_dfu_if(struct usb_device *dev, dfu_if_handler handler, void *v);

// Copies the first DFU alternate setting of dif->dev into dif, keeping dif->dev_handle.
int get_first_dfu_if(dfu_if *dif);

// Handler: prints the "Found" line of the alternate setting.
int print_dfu_if(dfu_if *dif, void *v);
// Handler: returns altsetting + 1 when the alternate setting's name equals the string v.
int alt_by_name(dfu_if *dif, void *v);

int count_dfu_interfaces(struct usb_device *dev);

// Whether text is a USB port path as the kernel names it in sysfs: BUS-PORT[.PORT...].
bool is_port_path(const char *text);

// Both look at the devices of every bus that pass the "-d" and "-p" filters of dif (null: no
// filter).
int get_first_dfu_device(dfu_if *dif);
int count_dfu_devices(dfu_if *dif);
