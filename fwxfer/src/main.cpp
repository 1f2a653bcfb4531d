// fwxfer: reads one alternate setting of a DFU 1.0 device into a file, or writes a file into it.

#include "chunkio.h"
#include "dfu.h"
#include "dfu_if.h"
#include "download_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::steady_clock;

enum mode { MODE_NONE = 0, MODE_UPLOAD = 1, MODE_DOWNLOAD = 2 };

// The DFU functional descriptor, decoded from its little-endian wire form.
struct usb_dfu_func_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bmAttributes;
    uint16_t wDetachTimeOut;
    uint16_t wTransferSize;
    uint16_t bcdDFUVersion;
};

constexpr unsigned char USB_DT_DFU = 0x21;
// bitCanUpload of the functional descriptor's bmAttributes.
constexpr uint8_t DFU_CAN_UPLOAD = 0x02;
constexpr int DFU_FUNC_DESCRIPTOR_LENGTH = 9;
constexpr unsigned short DETACH_TIMEOUT = 1000;
constexpr uint32_t MAX_TRANSFER_SIZE = 65535;
// Aborts and clears the set-up tries before it gives up on a device that does not settle.
constexpr int MAX_STATUS_ATTEMPTS = 10;
// After the run-time path's reset: the wait before the first rescan, the pause between later
// ones, and how long after the reset a device may take to come back in DFU mode.
constexpr std::chrono::seconds FIRST_RESCAN_DELAY{2};
constexpr std::chrono::milliseconds RESCAN_INTERVAL{250};
constexpr std::chrono::seconds RETURN_LIMIT{10};

// What the command line asked for, besides the device selection.
struct run_options {
    uint32_t transfer_size = 0;
    enum mode mode = MODE_NONE;
    const char *filename = nullptr;
    const char *alt_name = nullptr;
    int final_reset = 0;
    uint64_t upload_limit = CHUNKIO_NO_LIMIT;
};

// clang-format off
const struct option opts[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"verbose", no_argument, nullptr, 'v'},
    {"list", no_argument, nullptr, 'l'},
    {"device", required_argument, nullptr, 'd'},
    {"path", required_argument, nullptr, 'p'},
    {"configuration", required_argument, nullptr, 'c'},
    {"cfg", required_argument, nullptr, 'c'},
    {"interface", required_argument, nullptr, 'i'},
    {"intf", required_argument, nullptr, 'i'},
    {"altsetting", required_argument, nullptr, 'a'},
    {"alt", required_argument, nullptr, 'a'},
    {"transfer-size", required_argument, nullptr, 't'},
    {"upload", required_argument, nullptr, 'U'},
    {"size", required_argument, nullptr, 'n'},
    {"download", required_argument, nullptr, 'D'},
    {"reset", no_argument, nullptr, 'R'},
    {nullptr, 0, nullptr, 0},
};
// clang-format on

void vwarn(const char *format, va_list args) {
    fflush(stdout);
    vfprintf(stderr, format, args);
}

// Prints the message on standard error after what is pending on standard output.
__attribute__((format(printf, 1, 2))) void warn(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vwarn(format, args);
    va_end(args);
}

// Prints the message as warn() does, then exits.
[[noreturn]] __attribute__((format(printf, 2, 3))) void fail(int status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vwarn(format, args);
    va_end(args);
    exit(status);
}

void help() {
    puts("Usage: fwxfer [options] ...\n"
         "  -h --help\t\t\tPrint this help message\n"
         "  -V --version\t\t\tPrint the version number\n"
         "  -l --list\t\t\tList the currently attached DFU capable USB devices\n"
         "  -d --device vendor:product\tSpecify Vendor/Product ID of DFU device\n"
         "  -p --path bus-port[.port]\tSpecify the USB port path of DFU device\n"
         "  -c --cfg config_nr\t\tSpecify the Configuration of DFU device\n"
         "  -i --intf intf_nr\t\tSpecify the DFU Interface number\n"
         "  -a --alt alt\t\t\tSpecify the Altsetting of the DFU Interface\n"
         "\t\t\t\tby name or by number\n"
         "  -t --transfer-size\t\tSpecify the number of bytes per USB Transfer\n"
         "  -U --upload file\t\tRead firmware from device into <file>\n"
         "  -n --size bytes\t\tWith -U, read at most <bytes> bytes\n"
         "  -D --download file\t\tWrite firmware from <file> into device\n"
         "  -R --reset\t\t\tIssue USB Reset signalling once we're finished");
}

[[noreturn]] void usage_error() {
    help();
    exit(2);
}

[[noreturn]] void list_dfu_devices() {
    for (usb_bus *bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device *dev = bus->devices; dev != nullptr; dev = dev->next) {
            find_dfu_if(dev, print_dfu_if, nullptr);
        }
    }
    exit(0);
}

// "-d vendor:product", both in hexadecimal.
void parse_vendor_product(const char *arg, dfu_if &dif) {
    const char *colon = strchr(arg, ':');
    if (colon == nullptr || colon[1] == '\0') {
        fail(2, "unable to parse `%s'\n", arg);
    }
    unsigned long vendor = strtoul(arg, nullptr, 16);
    unsigned long product = strtoul(colon + 1, nullptr, 16);
    if (vendor > 0xffff || product > 0xffff) {
        fail(2, "unable to parse `%s'\n", arg);
    }
    dif.vendor = static_cast<uint16_t>(vendor);
    dif.product = static_cast<uint16_t>(product);
    dif.flags |= DIF_VENDOR_GIVEN | DIF_PRODUCT_GIVEN;
}

// "-n": a decimal byte count.
uint64_t parse_upload_limit(const char *arg) {
    char *end;
    errno = 0;
    unsigned long long value = strtoull(arg, &end, 10);
    if (!isdigit(static_cast<unsigned char>(*arg)) || *end != '\0' || errno != 0) {
        fail(2, "unable to parse `%s' as a number of bytes\n", arg);
    }
    return value;
}

// "-p bus-port[.port...]", the device's name in sysfs.
void parse_port_path(const char *arg, dfu_if &dif) {
    if (!is_port_path(arg)) {
        fail(2, "unable to parse `%s'\n", arg);
    }
    dif.port_path = arg;
    dif.flags |= DIF_PATH_GIVEN;
}

// "-a" takes a number (any base strtoul knows) or, when it is not one, a name. A number above
// 255 is refused: an alternate setting has 8 bits, and its low bits name another partition.
void parse_altsetting(char *arg, dfu_if &dif, run_options &run) {
    char *end;
    unsigned long number = strtoul(arg, &end, 0);
    if (*end == '\0' && number > UINT8_MAX) {
        fail(2, "alternate setting `%s' out of range (0 to 255)\n", arg);
    }
    dif.altsetting = static_cast<uint8_t>(number);
    // The last "-a" decides, so a number after a name drops the name.
    run.alt_name = *end != '\0' ? arg : nullptr;
    dif.flags |= DIF_ALT_GIVEN;
}

void parse_options(int argc, char **argv, dfu_if &dif, run_options &run) {
    for (;;) {
        int option_index = 0;
        int c = getopt_long(argc, argv, "hVvld:p:c:i:a:t:U:D:Rn:", opts, &option_index);
        if (c == -1) {
            return;
        }
        switch (c) {
        case 'h':
            help();
            exit(0);
        case 'V':
        case 'v':
            break;
        case 'l':
            list_dfu_devices();
        case 'd':
            parse_vendor_product(optarg, dif);
            break;
        case 'p':
            parse_port_path(optarg, dif);
            break;
        case 'c':
            dif.configuration = static_cast<uint8_t>(atoi(optarg));
            dif.flags |= DIF_CONFIG_GIVEN;
            break;
        case 'i':
            dif.interface = static_cast<uint8_t>(atoi(optarg));
            dif.flags |= DIF_INTERFACE_GIVEN;
            break;
        case 'a':
            parse_altsetting(optarg, dif, run);
            break;
        case 't':
            run.transfer_size = static_cast<uint32_t>(atoi(optarg));
            break;
        case 'U':
            run.filename = optarg;
            run.mode = MODE_UPLOAD;
            break;
        case 'D':
            run.filename = optarg;
            run.mode = MODE_DOWNLOAD;
            break;
        case 'R':
            run.final_reset = 1;
            break;
        case 'n':
            run.upload_limit = parse_upload_limit(optarg);
            break;
        default:
            usage_error();
        }
    }
}

// More than one candidate ends the run with `status`.
void fail_if_several(int count, int status) {
    if (count > 1) {
        fail(status, "More than one DFU capable USB device found, you might try `--list' "
                     "and then disconnect all but one device\n");
    }
}

// Opens the one candidate that count_dfu_devices() found.
void open_candidate(dfu_if &dif) {
    get_first_dfu_device(&dif);
    dif.dev_handle = usb_open(dif.dev);
    if (dif.dev_handle == nullptr) {
        fail(1, "Cannot open device: %s\n", usb_strerror());
    }
}

// Picks the single DFU device that fits the "-d" filter and opens it.
void open_device(dfu_if &dif) {
    int count = count_dfu_devices(&dif);
    if (count == 0) {
        fail(1, "No DFU capable USB device found\n");
    }
    fail_if_several(count, 3);
    printf("Opening USB Device 0x%04x:0x%04x...\n", dif.vendor, dif.product);
    open_candidate(dif);
}

void print_state(const dfu_status &status) {
    printf("state = %s, status = %d\n", dfu_state_to_string(status.bState), status.bStatus);
}

dfu_status read_status(const dfu_if &dif) {
    dfu_status status;
    printf("Determining device status: ");
    if (dfu_get_status(dif.dev_handle, dif.interface, &status) < 0) {
        fail(1, "error get_status: %s\n", dfu_strerror());
    }
    print_state(status);
    return status;
}

void clear_error(const dfu_if &dif) {
    puts("dfuERROR, clearing status");
    if (dfu_clear_status(dif.dev_handle, dif.interface) < 0) {
        fail(1, "error clear_status: %s\n", dfu_strerror());
    }
}

// Asks a device in run-time mode to enter DFU mode, then lets go of it. Returns when the USB
// reset was sent, or nothing when the device was only cleared.
std::optional<steady_clock::time_point> switch_to_dfu_mode(dfu_if &_rt_dif) {
    puts("Claiming USB DFU Runtime Interface...");
    if (usb_claim_interface(_rt_dif.dev_handle, _rt_dif.interface) < 0) {
        fail(1, "Cannot claim interface: %s\n", usb_strerror());
    }
    std::optional<steady_clock::time_point> reset_at;
    dfu_status status = read_status(_rt_dif);
    switch (status.bState) {
    case STATE_APP_IDLE:
    case STATE_APP_DETACH:
        puts("Device really in Runtime Mode, send DFU detach request...");
        if (dfu_detach(_rt_dif.dev_handle, _rt_dif.interface, DETACH_TIMEOUT) < 0) {
            fail(1, "error detaching: %s\n", dfu_strerror());
        }
        puts("Resetting USB...");
        if (int rc = usb_reset(_rt_dif.dev_handle); rc < 0 && rc != -ENODEV) {
            warn("error resetting after detach: %s\n", usb_strerror());
        }
        reset_at = steady_clock::now();
        std::this_thread::sleep_for(FIRST_RESCAN_DELAY);
        break;
    case STATE_DFU_ERROR:
        clear_error(_rt_dif);
        break;
    default:
        fail(1, "IMPOSSIBLE: Runtime device already in DFU state ?!?\n");
    }
    // The DFU-mode handle must be able to claim the interface: without a reset the device
    // keeps its number, and the kernel lets only one handle hold an interface.
    usb_release_interface(_rt_dif.dev_handle, _rt_dif.interface);
    usb_close(_rt_dif.dev_handle);
    _rt_dif.dev_handle = nullptr;
    return reset_at;
}

// Rescans the buses for the device in DFU mode. After a reset, a device that is not back yet
// is looked for every 250 ms until 10 s after the reset.
void find_device_again(dfu_if &dif, std::optional<steady_clock::time_point> reset_at) {
    if (usb_find_devices() < 2) {
        puts("not at least 2 device changes found ?!?");
    }
    int count = count_dfu_devices(&dif);
    while (count == 0 && reset_at && steady_clock::now() < *reset_at + RETURN_LIMIT) {
        std::this_thread::sleep_for(RESCAN_INTERVAL);
        usb_find_devices();
        count = count_dfu_devices(&dif);
    }
    if (count == 0) {
        fail(1, "Lost device after RESET?\n");
    }
    fail_if_several(count, 1);
    puts("Opening USB Device...");
    open_candidate(dif);
}

// Whether the device's first DFU alternate setting is in DFU mode.
bool in_dfu_mode(const dfu_if &dif) {
    dfu_if first = dif;
    return get_first_dfu_if(&first) != 0 && (first.flags & DIF_DFU_MODE) != 0;
}

// Brings the device into DFU mode unless its first DFU alternate setting is in DFU mode already.
void ensure_dfu_mode(dfu_if &dif) {
    dfu_if _rt_dif = dif;
    if (get_first_dfu_if(&_rt_dif) == 0) {
        fail(1, "No DFU interface found on the opened device\n");
    }
    if (_rt_dif.flags & DIF_DFU_MODE) {
        return;
    }
    std::optional<steady_clock::time_point> reset_at = switch_to_dfu_mode(_rt_dif);
    dif.dev_handle = nullptr;
    find_device_again(dif, reset_at);
}

// Chooses the alternate setting, claims the interface and selects the alternate setting.
void set_up_interface(dfu_if &dif, const char *alt_name) {
    if (alt_name != nullptr) {
        int result = find_dfu_if(dif.dev, alt_by_name, const_cast<char *>(alt_name));
        if (result == 0) {
            fail(1, "No such Alternate Setting: \"%s\"\n", alt_name);
        }
        dif.altsetting = static_cast<uint8_t>(result - 1);
    }
    // The record holds the user's positions; the line names the mode the device is in.
    if (in_dfu_mode(dif)) {
        dif.flags |= DIF_DFU_MODE;
    }
    print_dfu_if(&dif, nullptr);
    if (count_dfu_interfaces(dif.dev) == 1) {
        get_first_dfu_if(&dif);
    }
    puts("Claiming USB DFU Interface...");
    if (usb_claim_interface(dif.dev_handle, dif.interface) < 0) {
        fail(1, "Cannot claim interface: %s\n", usb_strerror());
    }
    puts("Setting Alternate Setting ...");
    if (usb_set_altinterface(dif.dev_handle, dif.altsetting) < 0) {
        fail(1, "Cannot set alternate interface: %s\n", usb_strerror());
    }
}

// Aborts unfinished transfers and clears errors until the device is idle.
// Returns the last status reply.
dfu_status wait_for_idle(const dfu_if &dif) {
    for (int attempts = 0;; ++attempts) {
        dfu_status status = read_status(dif);
        bool settles = status.bState == STATE_DFU_DOWNLOAD_IDLE ||
                       status.bState == STATE_DFU_UPLOAD_IDLE || status.bState == STATE_DFU_ERROR;
        if (settles && attempts == MAX_STATUS_ATTEMPTS) {
            fail(1, "Device still in state %s after %d attempts to abort or clear it\n",
                 dfu_state_to_string(status.bState), MAX_STATUS_ATTEMPTS);
        }
        switch (status.bState) {
        case STATE_APP_IDLE:
        case STATE_APP_DETACH:
            fail(1, "Device still in Runtime Mode!\n");
        case STATE_DFU_IDLE:
            puts("dfuIDLE, continuing");
            return status;
        case STATE_DFU_DOWNLOAD_IDLE:
        case STATE_DFU_UPLOAD_IDLE:
            puts("aborting previous incomplete transfer");
            if (dfu_abort(dif.dev_handle, dif.interface) < 0) {
                fail(1, "can't send DFU_ABORT: %s\n", dfu_strerror());
            }
            break;
        case STATE_DFU_ERROR:
            clear_error(dif);
            break;
        default:
            return status;
        }
    }
}

usb_dfu_func_descriptor read_func_descriptor(const dfu_if &dif) {
    // A DFU 1.0 descriptor has only 7 bytes; what the device does not send stays 0.
    unsigned char raw[DFU_FUNC_DESCRIPTOR_LENGTH] = {};
    if (usb_get_descriptor(dif.dev_handle, USB_DT_DFU, dif.interface, raw, sizeof raw) < 0) {
        fail(1, "Error obtaining DFU functional descriptor: %s\n", usb_strerror());
    }
    usb_dfu_func_descriptor func_dfu;
    func_dfu.bLength = raw[0];
    func_dfu.bDescriptorType = raw[1];
    func_dfu.bmAttributes = raw[2];
    func_dfu.wDetachTimeOut = static_cast<uint16_t>(raw[3] | raw[4] << 8);
    func_dfu.wTransferSize = static_cast<uint16_t>(raw[5] | raw[6] << 8);
    func_dfu.bcdDFUVersion = static_cast<uint16_t>(raw[7] | raw[8] << 8);
    return func_dfu;
}

// The bytes per block: "-t", else the device's own size. Never above the device's size: it
// takes no longer block, and an upload would take its shorter reply for the end of the data.
// Never above the page size either: the kernel refuses larger control transfers.
int choose_transfer_size(const usb_dfu_func_descriptor &func_dfu, uint32_t transfer_size,
                         int page_size) {
    const auto page = static_cast<uint32_t>(page_size);
    const uint32_t device_size = func_dfu.wTransferSize;
    if (transfer_size == 0) {
        transfer_size = std::min(device_size, page);
    }
    if (transfer_size == 0 || transfer_size > MAX_TRANSFER_SIZE) {
        fail(1, "Invalid transfer size %u: it must be between 1 and %u\n", transfer_size,
             MAX_TRANSFER_SIZE);
    }
    if (device_size != 0 && device_size <= page && transfer_size > device_size) {
        printf("Transfer size %u limited to the device's transfer size %u\n", transfer_size,
               device_size);
        transfer_size = device_size;
    } else if (transfer_size > page) {
        printf("Transfer size %u limited to the page size %u\n", transfer_size, page);
        transfer_size = page;
    }
    printf("Transfer Size = 0x%04x\n", transfer_size);
    return static_cast<int>(transfer_size);
}

// Warns about an error status left from the set-up and clears it once.
void check_status(const dfu_if &dif, dfu_status status) {
    if (status.bStatus == DFU_STATUS_OK) {
        return;
    }
    printf("WARNING: DFU Status: '%s'\n", dfu_status_to_string(status.bStatus));
    dfu_clear_status(dif.dev_handle, dif.interface);
    dfu_get_status(dif.dev_handle, dif.interface, &status);
    if (status.bStatus != DFU_STATUS_OK) {
        fail(1, "Error: %d\n", status.bStatus);
    }
}

// image is the file to download, null for an upload.
void transfer(const dfu_if &dif, const run_options &run, int transfer_size,
              const download_file *image) {
    int64_t result = run.mode == MODE_UPLOAD
                         ? chunkio_do_upload(dif.dev_handle, dif.interface, transfer_size,
                                             run.filename, run.upload_limit)
                         : chunkio_do_dnload(dif.dev_handle, dif.interface, transfer_size, *image);
    if (result < 0) {
        fflush(stdout);
        exit(1);
    }
}

// Sends the device back to its run-time mode. Failures are reported but do not fail the run.
void final_reset(const dfu_if &dif) {
    // DFU 1.0 takes DETACH in appIDLE only, so a device in DFU mode stalls it (-EPIPE): that
    // is the expected answer here, and only another failure is worth a word.
    if (int rc = dfu_detach(dif.dev_handle, dif.interface, DETACH_TIMEOUT);
        rc < 0 && rc != -EPIPE) {
        warn("can't detach: %s\n", dfu_strerror());
    }
    puts("Resetting USB to switch back to runtime mode");
    if (int rc = usb_reset(dif.dev_handle); rc < 0 && rc != -ENODEV) {
        warn("error resetting after download: %s\n", usb_strerror());
    }
}

// The device does not offer uploads: nothing is read, and with "-R" it still goes back to its
// run-time mode. The reason comes last, so that it is the run's last line.
[[noreturn]] void refuse_upload(const dfu_if &dif, const run_options &run) {
    if (run.final_reset) {
        final_reset(dif);
    }
    fail(4, "The device cannot be read: its DFU functional descriptor does not offer uploads "
            "(bitCanUpload is clear)\n");
}

} // namespace

int main(int argc, char **argv) {
    const int page_size = getpagesize();
    // A transfer that has begun must end, whoever reads our output: once the reader of a pipe
    // has gone, writes to it fail (and are of no further interest) instead of killing us, and
    // a hang-up of the terminal does not stop us either.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    // Line by line, so that a reader of a pipe sees the progress as it happens.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    puts("fwxfer - (C) 2026 the Quorvel Flasher project\n"
         "This is free software under the MIT licence and comes with no warranty.\n");

    dfu_if _dif = {};
    usb_init();
    usb_find_busses();
    usb_find_devices();
    run_options run;

    parse_options(argc, argv, _dif, run);
    if (run.mode == MODE_NONE) {
        warn("You need to specify one of -D or -U\n");
        usage_error();
    }
    if (run.mode != MODE_UPLOAD && run.upload_limit != CHUNKIO_NO_LIMIT) {
        fail(2, "-n applies to -U only\n");
    }

    std::optional<download_file> image;
    if (run.mode == MODE_DOWNLOAD) {
        image.emplace(run.filename);
        if (!image->problem().empty()) {
            fail(1, "%s\n", image->problem().c_str());
        }
    }

    dfu_init(DFU_TRANSFER_TIMEOUT);
    open_device(_dif);
    ensure_dfu_mode(_dif);
    set_up_interface(_dif, run.alt_name);
    dfu_status status = wait_for_idle(_dif);
    const usb_dfu_func_descriptor func_dfu = read_func_descriptor(_dif);
    int transfer_size = choose_transfer_size(func_dfu, run.transfer_size, page_size);
    check_status(_dif, status);
    if (run.mode == MODE_UPLOAD && !(func_dfu.bmAttributes & DFU_CAN_UPLOAD)) {
        refuse_upload(_dif, run);
    }
    transfer(_dif, run, transfer_size, image ? &*image : nullptr);
    if (run.final_reset) {
        final_reset(_dif);
    }
    exit(0);
}
