// A small libusb 0.1 client for testing the emulated phone: it runs the
// commands given on its command line in order and prints one line per result.
//
//   list                         every device, interface and alternate setting, with names
//   open VID:PID                 open the first such device; later commands use this handle
//   use N                        go back to the N-th handle opened (from 0)
//   claim IF | release IF | setalt ALT | reset
//   control TYPE REQ VALUE INDEX LENGTH [HEX]   one control transfer (numbers in hex;
//                                 HEX, the data, follows host-to-device requests with LENGTH > 0)
//   descriptor TYPE INDEX LENGTH usb_get_descriptor
//   string INDEX                 usb_get_string_simple
//   rescan                       usb_find_devices, prints the number of changes
//   sleep MS
//   download ALT FILE SIZE       a DFU download of FILE in blocks of SIZE, then manifestation
//   upload ALT FILE SIZE         a DFU upload into FILE in blocks of SIZE
//
// Exit status: 0 when every command ran (whatever the results), 2 for a bad command line.
#include <usb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every handle opened, with its device; commands use the current one.
struct Opened {
    struct usb_device *device;
    usb_dev_handle *handle;
};
std::vector<Opened> opened;
usb_dev_handle *current = nullptr;
struct usb_device *current_device = nullptr;

unsigned long number(const char *text) { return std::strtoul(text, nullptr, 16); }

std::string hex(const char *data, int size) {
    std::string out;
    char byte[3];
    for (int i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
        out += byte;
    }
    return out;
}

std::string name_of(usb_dev_handle *handle, int index) {
    if (index == 0 || !handle)
        return "-";
    char name[65] = {};
    return usb_get_string_simple(handle, index, name, 64) < 0 ? "?" : name;
}

void list_device(usb_bus *bus, struct usb_device *dev) {
    const usb_device_descriptor &d = dev->descriptor;
    usb_dev_handle *handle = usb_open(dev);
    std::printf("device %s/%s devnum=%u id=%04x:%04x class=%02x configs=%u product=%s\n",
                bus->dirname, dev->filename, dev->devnum, d.idVendor, d.idProduct,
                d.bDeviceClass, d.bNumConfigurations, name_of(handle, d.iProduct).c_str());
    for (int c = 0; dev->config && c < d.bNumConfigurations; ++c) {
        const usb_config_descriptor &config = dev->config[c];
        for (int i = 0; i < config.bNumInterfaces; ++i) {
            const usb_interface &iface = config.interface[i];
            for (int a = 0; a < iface.num_altsetting; ++a) {
                const usb_interface_descriptor &alt = iface.altsetting[a];
                std::printf("  interface %u alt %u class=%02x/%02x/%02x name=%s extra=%s\n",
                            alt.bInterfaceNumber, alt.bAlternateSetting, alt.bInterfaceClass,
                            alt.bInterfaceSubClass, alt.bInterfaceProtocol,
                            name_of(handle, alt.iInterface).c_str(),
                            hex(reinterpret_cast<const char *>(alt.extra), alt.extralen).c_str());
            }
        }
    }
    if (handle)
        usb_close(handle);
}

void list() {
    for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next)
            list_device(bus, dev);
}

struct usb_device *find(unsigned vendor, unsigned product) {
    for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next)
            if (dev->descriptor.idVendor == vendor && dev->descriptor.idProduct == product)
                return dev;
    return nullptr;
}

// The interface number of the device's DFU interface.
int dfu_interface(struct usb_device *dev) {
    const usb_interface_descriptor &alt = dev->config[0].interface[0].altsetting[0];
    return alt.bInterfaceNumber;
}

int control(int type, int request, int value, int length, char *data) {
    return usb_control_msg(current, type, request, value, dfu_interface(current_device), data,
                           length, 5000);
}

// GETSTATUS until the state is no longer one of the two given, honouring bwPollTimeout.
int wait_status(int busy_a, int busy_b, char status[6]) {
    for (;;) {
        const int rc = control(0xA1, 3, 0, 6, status);
        if (rc < 0)
            return rc;
        const int state = static_cast<unsigned char>(status[4]);
        if (state != busy_a && state != busy_b)
            return state;
        const int poll = static_cast<unsigned char>(status[1]) |
                         static_cast<unsigned char>(status[2]) << 8 |
                         static_cast<unsigned char>(status[3]) << 16;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll));
    }
}

void download(int alt, const char *path, int size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rc = usb_claim_interface(current, dfu_interface(current_device));
    if (rc == 0)
        rc = usb_set_altinterface(current, alt);
    char status[6] = {};
    std::size_t sent = 0;
    for (int block = 0; rc >= 0 && sent < image.size(); ++block) {
        const int count = static_cast<int>(std::min<std::size_t>(size, image.size() - sent));
        rc = control(0x21, 1, block & 0xFFFF, count, image.data() + sent);
        if (rc >= 0)
            rc = wait_status(3, 4, status);
        if (rc >= 0 && (rc != 5 || status[0] != 0))
            rc = -1000 - rc;
        sent += static_cast<std::size_t>(count);
    }
    if (rc >= 0)
        rc = control(0x21, 1, 0, 0, nullptr);
    if (rc >= 0)
        rc = wait_status(6, 7, status);
    std::printf("download: rc=%d sent=%zu state=%d status=%d\n", rc, sent,
                static_cast<unsigned char>(status[4]), static_cast<unsigned char>(status[0]));
}

void upload(int alt, const char *path, int size) {
    int rc = usb_claim_interface(current, dfu_interface(current_device));
    if (rc == 0)
        rc = usb_set_altinterface(current, alt);
    std::vector<char> image;
    std::vector<char> block(static_cast<std::size_t>(size));
    for (int n = 0; rc >= 0; ++n) {
        rc = control(0xA1, 2, n & 0xFFFF, size, block.data());
        if (rc > 0)
            image.insert(image.end(), block.begin(), block.begin() + rc);
        if (rc >= 0 && rc < size)
            break;
    }
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    std::printf("upload: rc=%d received=%zu\n", rc < 0 ? rc : 0, image.size());
}

bool run(std::vector<std::string> &args, std::size_t &i) {
    const std::string cmd = args[i++];
    auto arg = [&]() -> const char * { return i < args.size() ? args[i++].c_str() : nullptr; };
    if (cmd == "list") {
        list();
    } else if (cmd == "rescan") {
        std::printf("rescan: changes=%d\n", usb_find_devices());
    } else if (cmd == "sleep") {
        const char *ms = arg();
        if (!ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(ms, nullptr, 10)));
    } else if (cmd == "open") {
        const char *id = arg();
        if (!id || !std::strchr(id, ':'))
            return false;
        current_device = find(number(id), number(std::strchr(id, ':') + 1));
        current = current_device ? usb_open(current_device) : nullptr;
        if (current)
            opened.push_back({current_device, current});
        std::printf("open: %s devnum=%u\n", current ? "ok" : "none",
                    current_device ? current_device->devnum : 0);
    } else if (cmd == "use") {
        const char *n = arg();
        if (!n || std::strtoul(n, nullptr, 10) >= opened.size())
            return false;
        current_device = opened[std::strtoul(n, nullptr, 10)].device;
        current = opened[std::strtoul(n, nullptr, 10)].handle;
        std::printf("use: ok\n");
    } else if (!current) {
        std::fprintf(stderr, "%s: no device open\n", cmd.c_str());
        return false;
    } else if (cmd == "claim" || cmd == "release" || cmd == "setalt") {
        const char *n = arg();
        if (!n)
            return false;
        const int value = static_cast<int>(std::strtol(n, nullptr, 10));
        const int rc = cmd == "claim"     ? usb_claim_interface(current, value)
                       : cmd == "release" ? usb_release_interface(current, value)
                                          : usb_set_altinterface(current, value);
        std::printf("%s: rc=%d\n", cmd.c_str(), rc);
    } else if (cmd == "reset") {
        std::printf("reset: rc=%d\n", usb_reset(current));
    } else if (cmd == "control") {
        const char *f[5];
        for (auto &field : f)
            if (!(field = arg()))
                return false;
        const int length = static_cast<int>(number(f[4]));
        std::vector<char> data(static_cast<std::size_t>(length) + 1);
        const bool out = (number(f[0]) & 0x80) == 0;
        if (out && length > 0) {
            const char *bytes = arg();
            if (!bytes)
                return false;
            for (std::size_t b = 0; bytes[b] && bytes[b + 1] && b / 2 < data.size(); b += 2)
                data[b / 2] = static_cast<char>(std::strtoul(std::string(bytes + b, 2).c_str(), nullptr, 16));
        }
        const int rc = usb_control_msg(current, static_cast<int>(number(f[0])),
                                       static_cast<int>(number(f[1])), static_cast<int>(number(f[2])),
                                       static_cast<int>(number(f[3])), data.data(), length, 5000);
        std::printf("control: rc=%d data=%s\n", rc, out ? "" : hex(data.data(), rc > 0 ? rc : 0).c_str());
    } else if (cmd == "descriptor") {
        const char *f[3];
        for (auto &field : f)
            if (!(field = arg()))
                return false;
        std::vector<char> data(number(f[2]) + 1);
        const int rc = usb_get_descriptor(current, static_cast<unsigned char>(number(f[0])),
                                          static_cast<unsigned char>(number(f[1])), data.data(),
                                          static_cast<int>(number(f[2])));
        std::printf("descriptor: rc=%d data=%s\n", rc, hex(data.data(), rc > 0 ? rc : 0).c_str());
    } else if (cmd == "string") {
        const char *n = arg();
        if (!n)
            return false;
        char text[256] = {};
        const int rc = usb_get_string_simple(current, static_cast<int>(std::strtol(n, nullptr, 10)),
                                             text, sizeof text);
        std::printf("string: rc=%d text=%s\n", rc, rc >= 0 ? text : "");
    } else if (cmd == "download" || cmd == "upload") {
        const char *alt = arg();
        const char *path = arg();
        const char *size = arg();
        if (!size)
            return false;
        const int a = static_cast<int>(std::strtol(alt, nullptr, 10));
        const int s = static_cast<int>(std::strtol(size, nullptr, 10));
        if (cmd == "download")
            download(a, path, s);
        else
            upload(a, path, s);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (std::size_t i = 0; i < args.size();) {
        const std::string cmd = args[i];
        if (!run(args, i)) {
            std::fprintf(stderr, "bad command: %s\n", cmd.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
