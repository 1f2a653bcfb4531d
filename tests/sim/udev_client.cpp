// A small libudev client for testing what the emulated phone shows in sysfs and sends as
// udev events. One line per USB device or event:
//
//   list         every device of subsystem usb, in syspath order
//   monitor N    print "ready", then N events of usb devices (subsystem usb, devtype
//                usb_device) as they come, each ending in "at=MS", the milliseconds since
//                "ready"; gives up after 10 s without one
//
// A line: ACTION SYSNAME DEVTYPE key=value..., with the udev properties DEVNAME, BUSNUM,
// DEVNUM, DRIVER, ID_VENDOR_ID, ID_MODEL_ID, ID_USB_INTERFACES that the device or the
// event carries. A listed device's line goes on with the sysfs attributes busnum, devnum,
// devpath, idVendor, idProduct, bInterfaceClass, bInterfaceSubClass, bInterfaceProtocol
// where the device has them, then "node=MODE" (octal) and "owner=UID:GID" when its node
// exists. An event's line does not: libudev reads them from sysfs when asked, so a
// listener that reads an event late finds them as a later event left them, or gone.
#include <libudev.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/stat.h>

namespace {

const char *const kProperties[] = {"DEVNAME",      "BUSNUM",      "DEVNUM",           "DRIVER",
                                   "ID_VENDOR_ID", "ID_MODEL_ID", "ID_USB_INTERFACES"};
const char *const kAttributes[] = {"busnum",
                                   "devnum",
                                   "devpath",
                                   "idVendor",
                                   "idProduct",
                                   "bInterfaceClass",
                                   "bInterfaceSubClass",
                                   "bInterfaceProtocol"};

// ACTION SYSNAME DEVTYPE and the udev properties: what a device's event carries.
std::string described(udev_device *device, const char *action) {
    const char *devtype = udev_device_get_devtype(device);
    std::string line = std::string(action) + " " + udev_device_get_sysname(device) + " " +
                       (devtype ? devtype : "-");
    for (const char *name : kProperties)
        if (const char *value = udev_device_get_property_value(device, name))
            line += std::string(" ") + name + "=" + value;
    return line;
}

// The sysfs attributes and the node as they are at the time of reading.
std::string sysfs_state(udev_device *device) {
    std::string state;
    for (const char *name : kAttributes)
        if (const char *value = udev_device_get_sysattr_value(device, name))
            state += std::string(" ") + name + "=" + value;
    struct stat st;
    const char *node = udev_device_get_devnode(device);
    if (node && stat(node, &st) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        state += std::string(" node=") + mode + " owner=" + std::to_string(st.st_uid) + ":" +
                 std::to_string(st.st_gid);
    }
    return state;
}

void print_line(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int list(udev *u) {
    udev_enumerate *e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "usb");
    udev_enumerate_scan_devices(e);
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device *device = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (device) {
            print_line(described(device, "present") + sysfs_state(device));
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(e);
    return 0;
}

int monitor(udev *u, int count) {
    udev_monitor *m = udev_monitor_new_from_netlink(u, "udev");
    if (!m || udev_monitor_filter_add_match_subsystem_devtype(m, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(m) < 0) {
        std::fprintf(stderr, "cannot monitor udev events\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pollfd fd = {udev_monitor_get_fd(m), POLLIN, 0};
    while (count > 0 && poll(&fd, 1, 10000) > 0) {
        if (udev_device *device = udev_monitor_receive_device(m)) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            print_line(described(device, udev_device_get_action(device)) +
                       " at=" + std::to_string(ms.count()));
            udev_device_unref(device);
            --count;
        }
    }
    udev_monitor_unref(m);
    return count == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    udev *u = udev_new();
    int status = 2;
    if (argc == 2 && std::strcmp(argv[1], "list") == 0)
        status = list(u);
    else if (argc == 3 && std::strcmp(argv[1], "monitor") == 0)
        status = monitor(u, std::atoi(argv[2]));
    else
        std::fprintf(stderr, "usage: qsim-udev-client list | monitor N\n");
    udev_unref(u);
    return status;
}
