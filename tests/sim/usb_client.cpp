// A small libusb 0.1 client for testing the emulated phone: it runs the
// commands given on its command line in order and prints one line per result.
// Numbers are hexadecimal unless said otherwise; "rc" is libusb's result.
//
//   list                         every device (with its product and serial number strings),
//                                interface and alternate setting, with names
//   open VID:PID                 open the first such device; later commands use this handle
//   use N                        make the N-th handle opened (decimal, from 0) current again
//   claim IF | release IF | setalt ALT | reset        (decimal arguments)
//   control TYPE REQ VALUE INDEX LENGTH [DATA]        one control transfer; DATA (hex bytes)
//                                follows host-to-device requests with LENGTH > 0
//   descriptor TYPE INDEX LENGTH usb_get_descriptor
//   string INDEX                 usb_get_string_simple (decimal index)
//   rescan                       usb_find_devices: the number of changes
//   sleep MS                     (decimal)
//   wait                         print "waiting" and read one line from standard input
//   download ALT FILE SIZE       DFU download in blocks of SIZE, then manifestation; prints
//                                rc (the last state, or a negative error), the bytes accepted,
//                                and the state and status of the last status reply
//   upload ALT FILE SIZE         DFU upload into FILE in blocks of SIZE (decimal)
//
// Exit status: 0 when every command ran (whatever the results), 2 for a bad command line.
#include <usb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTimeoutMs = 5000;
constexpr int kGetStatus = 3;
constexpr int kDnload = 1;
constexpr int kUpload = 2;
constexpr int kClassOut = 0x21;
constexpr int kClassIn = 0xA1;

// The words of the command line, taken one at a time.
class Words {
  public:
    Words(int argc, char **argv) : words_(argv + 1, argv + argc) {}
    bool done() const { return next_ >= words_.size(); }
    const char *take() { return done() ? nullptr : words_[next_++].c_str(); }

  private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// Every handle opened, with its device; commands use the current one.
struct Opened {
    struct usb_device *device = nullptr;
    usb_dev_handle *handle = nullptr;
};
std::vector<Opened> opened;
Opened current;

unsigned long hex_number(const char *text) {
    return std::strtoul(text, nullptr, 16);
}
long decimal(const char *text) {
    return std::strtol(text, nullptr, 10);
}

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
    std::printf("device %s/%s devnum=%u id=%04x:%04x class=%02x configs=%u product=%s serial=%s\n",
                bus->dirname, dev->filename, dev->devnum, d.idVendor, d.idProduct, d.bDeviceClass,
                d.bNumConfigurations, name_of(handle, d.iProduct).c_str(),
                name_of(handle, d.iSerialNumber).c_str());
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

struct usb_device *find(unsigned vendor, unsigned product) {
    for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next)
            if (dev->descriptor.idVendor == vendor && dev->descriptor.idProduct == product)
                return dev;
    return nullptr;
}

int dfu_interface() {
    return current.device->config[0].interface[0].altsetting[0].bInterfaceNumber;
}

int dfu_request(int type, int request, int value, int length, char *data) {
    return usb_control_msg(current.handle, type, request, value, dfu_interface(), data, length,
                           kTimeoutMs);
}

int select_alt(int alt) {
    const int rc = usb_claim_interface(current.handle, dfu_interface());
    return rc < 0 ? rc : usb_set_altinterface(current.handle, alt);
}

// GETSTATUS until the state is neither of the two given, honouring bwPollTimeout.
// Returns the state, or a negative error.
int wait_status(int busy_a, int busy_b, char status[6]) {
    for (;;) {
        const int rc = dfu_request(kClassIn, kGetStatus, 0, 6, status);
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

// Each command takes its arguments from the words; false for a bad command line.
bool list(Words &) {
    for (usb_bus *bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device *dev = bus->devices; dev; dev = dev->next)
            list_device(bus, dev);
    return true;
}

bool rescan(Words &) {
    std::printf("rescan: changes=%d\n", usb_find_devices());
    return true;
}

bool pause(Words &w) {
    const char *ms = w.take();
    if (ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(decimal(ms)));
    return ms != nullptr;
}

bool wait_for_input(Words &) {
    std::printf("waiting\n");
    std::fflush(stdout);
    char line[256];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

bool open(Words &w) {
    const char *id = w.take();
    if (!id || !std::strchr(id, ':'))
        return false;
    current.device = find(hex_number(id), hex_number(std::strchr(id, ':') + 1));
    current.handle = current.device ? usb_open(current.device) : nullptr;
    if (current.handle)
        opened.push_back(current);
    std::printf("open: %s devnum=%u\n", current.handle ? "ok" : "none",
                current.device ? current.device->devnum : 0);
    return true;
}

bool use(Words &w) {
    const char *n = w.take();
    if (!n || static_cast<std::size_t>(decimal(n)) >= opened.size())
        return false;
    current = opened[static_cast<std::size_t>(decimal(n))];
    std::printf("use: ok\n");
    return true;
}

bool interface_call(const char *name, int (*call)(usb_dev_handle *, int), Words &w) {
    const char *n = w.take();
    if (n)
        std::printf("%s: rc=%d\n", name, call(current.handle, static_cast<int>(decimal(n))));
    return n != nullptr;
}

bool claim(Words &w) {
    return interface_call("claim", usb_claim_interface, w);
}
bool release(Words &w) {
    return interface_call("release", usb_release_interface, w);
}
bool setalt(Words &w) {
    return interface_call("setalt", usb_set_altinterface, w);
}

bool reset(Words &) {
    std::printf("reset: rc=%d\n", usb_reset(current.handle));
    return true;
}

bool control(Words &w) {
    const char *f[5];
    for (auto &field : f)
        if (!(field = w.take()))
            return false;
    const int type = static_cast<int>(hex_number(f[0]));
    const int length = static_cast<int>(hex_number(f[4]));
    const bool out = (type & 0x80) == 0;
    std::vector<char> data(static_cast<std::size_t>(length) + 1);
    if (out && length > 0) {
        const char *bytes = w.take();
        if (!bytes)
            return false;
        for (std::size_t b = 0; bytes[b] && bytes[b + 1] && b / 2 < data.size(); b += 2)
            data[b / 2] = static_cast<char>(hex_number(std::string(bytes + b, 2).c_str()));
    }
    const int rc =
        usb_control_msg(current.handle, type, static_cast<int>(hex_number(f[1])),
                        static_cast<int>(hex_number(f[2])), static_cast<int>(hex_number(f[3])),
                        data.data(), length, kTimeoutMs);
    std::printf("control: rc=%d data=%s\n", rc,
                out ? "" : hex(data.data(), std::max(rc, 0)).c_str());
    return true;
}

bool descriptor(Words &w) {
    const char *f[3];
    for (auto &field : f)
        if (!(field = w.take()))
            return false;
    const int length = static_cast<int>(hex_number(f[2]));
    std::vector<char> data(static_cast<std::size_t>(length) + 1);
    const int rc =
        usb_get_descriptor(current.handle, static_cast<unsigned char>(hex_number(f[0])),
                           static_cast<unsigned char>(hex_number(f[1])), data.data(), length);
    std::printf("descriptor: rc=%d data=%s\n", rc, hex(data.data(), std::max(rc, 0)).c_str());
    return true;
}

bool string(Words &w) {
    const char *n = w.take();
    if (!n)
        return false;
    char text[256] = {};
    const int rc =
        usb_get_string_simple(current.handle, static_cast<int>(decimal(n)), text, sizeof text);
    std::printf("string: rc=%d text=%s\n", rc, rc >= 0 ? text : "");
    return true;
}

bool transfer_args(Words &w, int &alt, const char *&path, int &size) {
    const char *a = w.take();
    path = w.take();
    const char *s = w.take();
    if (!s)
        return false;
    alt = static_cast<int>(decimal(a));
    size = static_cast<int>(decimal(s));
    return size > 0;
}

bool download(Words &w) {
    int alt = 0;
    int size = 0;
    const char *path = nullptr;
    if (!transfer_args(w, alt, path, size))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char status[6] = {};
    std::size_t sent = 0;
    int rc = select_alt(alt);
    for (int block = 0; rc >= 0 && sent < image.size(); ++block) {
        const int count = static_cast<int>(std::min<std::size_t>(size, image.size() - sent));
        rc = dfu_request(kClassOut, kDnload, block & 0xFFFF, count, image.data() + sent);
        if (rc < 0)
            break;
        sent += static_cast<std::size_t>(count);
        rc = wait_status(3, 4, status); // dfuDNLOAD-SYNC, dfuDNBUSY
        if (rc != 5 || status[0] != 0)
            break; // not dfuDNLOAD-IDLE with status OK: the state tells what happened
    }
    if (rc == 5 && sent == image.size())
        rc = dfu_request(kClassOut, kDnload, 0, 0, nullptr);
    if (rc >= 0 && sent == image.size())
        rc = wait_status(6, 7, status); // dfuMANIFEST-SYNC, dfuMANIFEST
    std::printf("download: rc=%d sent=%zu state=%d status=%d\n", rc, sent,
                static_cast<unsigned char>(status[4]), static_cast<unsigned char>(status[0]));
    return true;
}

bool upload(Words &w) {
    int alt = 0;
    int size = 0;
    const char *path = nullptr;
    if (!transfer_args(w, alt, path, size))
        return false;
    std::vector<char> image;
    std::vector<char> block(static_cast<std::size_t>(size));
    int rc = select_alt(alt);
    for (int n = 0; rc >= 0; ++n) {
        rc = dfu_request(kClassIn, kUpload, n & 0xFFFF, size, block.data());
        if (rc > 0)
            image.insert(image.end(), block.begin(), block.begin() + rc);
        if (rc >= 0 && rc < size)
            break;
    }
    std::ofstream(path, std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    std::printf("upload: rc=%d received=%zu\n", std::min(rc, 0), image.size());
    return true;
}

struct Command {
    bool (*run)(Words &);
    bool needs_device;
};

const std::map<std::string, Command> kCommands = {
    {"list", {list, false}},      {"rescan", {rescan, false}},
    {"sleep", {pause, false}},    {"wait", {wait_for_input, false}},
    {"open", {open, false}},      {"use", {use, false}},
    {"claim", {claim, true}},     {"release", {release, true}},
    {"setalt", {setalt, true}},   {"reset", {reset, true}},
    {"control", {control, true}}, {"descriptor", {descriptor, true}},
    {"string", {string, true}},   {"download", {download, true}},
    {"upload", {upload, true}},
};

} // namespace

int main(int argc, char **argv) {
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (Words words(argc, argv); !words.done();) {
        const std::string name = words.take();
        const auto command = kCommands.find(name);
        if (command == kCommands.end() || (command->second.needs_device && !current.handle) ||
            !command->second.run(words)) {
            std::fprintf(stderr, "bad command or no device open: %s\n", name.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
