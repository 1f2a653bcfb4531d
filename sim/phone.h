// The emulated Quorvel phone: a USB DFU 1.0 device model served to unmodified
// libusb programs through a umockdev testbed (Linux usbfs behaviour).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qsim {

// The two personalities of the phone; each enumerates with its own descriptors.
enum class Mode { Runtime, Dfu };

// DFU 1.0 device states, with their numbers on the wire.
enum class DfuState : std::uint8_t {
    AppIdle = 0,
    AppDetach = 1,
    DfuIdle = 2,
    DnloadSync = 3,
    DnBusy = 4,
    DnloadIdle = 5,
    ManifestSync = 6,
    Manifest = 7,
    ManifestWaitReset = 8,
    UploadIdle = 9,
    Error = 10,
};

// DFU 1.0 status codes, with their numbers on the wire.
enum class DfuStatus : std::uint8_t {
    Ok = 0x00,
    ErrTarget = 0x01,
    ErrFile = 0x02,
    ErrWrite = 0x03,
    ErrErase = 0x04,
    ErrCheckErased = 0x05,
    ErrProg = 0x06,
    ErrVerify = 0x07,
    ErrAddress = 0x08,
    ErrNotDone = 0x09,
    ErrFirmware = 0x0A,
    ErrVendor = 0x0B,
    ErrUsbr = 0x0C,
    ErrPor = 0x0D,
    ErrUnknown = 0x0E,
    ErrStalledPkt = 0x0F,
};

// DFU 1.0 class request codes (bRequest).
enum class Request : std::uint8_t {
    Detach = 0,
    Dnload = 1,
    Upload = 2,
    GetStatus = 3,
    ClrStatus = 4,
    GetState = 5,
    Abort = 6,
};

// One flash partition, offered as one alternate setting of the DFU interface.
struct Partition {
    std::string name;      // string descriptor of the alternate setting
    std::size_t capacity;  // bytes a download may write
};

// The six partitions of a Quorvel phone: alternate settings 0 "RAM" to 5 "rootfs".
std::vector<Partition> default_partitions();

// A class request that fails on purpose.
struct RequestFault {
    Request request;          // the DFU class request that fails
    unsigned occurrence = 1;  // its 1-based count over the phone's life at which the fault starts
    bool and_later = false;   // fail every later occurrence too
    int error = EPIPE;        // errno of the failed transfer; EPIPE is a stall (DFU 1.0 stall rules apply)
};

// Everything that shapes one phone. Defaults give a healthy phone in run-time mode.
struct PhoneConfig {
    std::uint16_t vendor_id = 0x2b0e;           // idVendor in both modes
    std::uint16_t runtime_product_id = 0x0a01;  // idProduct in run-time mode
    std::uint16_t dfu_product_id = 0x0a02;      // idProduct in DFU mode
    Mode start_mode = Mode::Runtime;            // mode at plug-in
    DfuState runtime_state = DfuState::AppIdle; // run-time state at every start: AppIdle, or Error/DfuIdle as faults
    std::vector<Partition> partitions = default_partitions(); // alternate settings in DFU mode
    std::uint8_t interface_number = 0;          // bInterfaceNumber of the DFU interface (non-zero: differs from its position)

    std::uint16_t transfer_size = 4096;         // wTransferSize of the functional descriptor (0 or above 4096 are faults)
    std::uint16_t detach_timeout_ms = 1000;     // wDetachTimeOut: the longest wait for a reset after DETACH
    std::uint32_t poll_timeout_ms = 0;          // bwPollTimeout reported in every GETSTATUS reply
    bool manifestation_tolerant = true;         // bitManifestationTolerant; false ends a download in dfuMANIFEST-WAIT-RESET
    std::chrono::milliseconds busy_time{0};     // time spent in dfuDNBUSY per block
    std::chrono::milliseconds manifest_time{0}; // time spent in dfuMANIFEST
    bool upload_full_capacity = false;          // upload the whole capacity (padded with 0xFF) instead of the bytes last written

    std::chrono::milliseconds reset_time{10};          // how long USBDEVFS_RESET takes to answer
    std::chrono::milliseconds reenumeration_time{30};  // from leaving the bus until the new node appears
    bool reset_replugs = false; // a mode-changing reset answers 0 and the phone then re-plugs, instead of -ENODEV

    // Faults.
    std::vector<RequestFault> request_faults;   // class requests that fail at a given occurrence
    std::optional<unsigned> error_status_at_block; // 0-based block of a download whose GETSTATUS reports error_status
    DfuStatus error_status = DfuStatus::ErrWrite;  // the status reported for error_status_at_block
    bool stuck_busy = false;                    // every block stays in progress: GETSTATUS keeps reporting dfuDNBUSY
    std::optional<unsigned> vanish_at_block;    // 0-based block of a download at which the phone drops off the bus
    bool manifest_fails = false;                // manifestation ends in dfuERROR (errVERIFY), nothing is committed
    bool no_strings = false;                    // descriptors carry no string indexes; string requests stall
    bool strings_fail = false;                  // string indexes present, but every string request stalls
    bool functional_descriptor_fails = false;   // GET_DESCRIPTOR for type 0x21 stalls
    bool stays_runtime_after_reset = false;     // DETACH is accepted but a reset leaves the phone in run-time mode
    int reset_errno = 0;                        // non-zero: USBDEVFS_RESET fails with this errno and nothing happens
};

// One request that reached the phone through usbfs.
struct LogEntry {
    enum class Kind { Control, Claim, Release, SetInterface, SetConfiguration, Reset, GetDriver };
    Kind kind = Kind::Control;       // which usbfs operation
    unsigned devnum = 0;             // device number of the node it came through
    unsigned handle = 0;             // id of the open handle (one per open() of a node)
    std::uint8_t request_type = 0;   // bmRequestType (Control)
    std::uint8_t request = 0;        // bRequest (Control)
    std::uint16_t value = 0;         // wValue (Control)
    std::uint16_t index = 0;         // wIndex (Control)
    std::uint16_t length = 0;        // wLength (Control)
    unsigned interface = 0;          // interface (Claim, Release, SetInterface, GetDriver) or configuration value
    unsigned altsetting = 0;         // alternate setting (SetInterface)
    int result = 0;                  // bytes transferred or 0 on success, -errno on failure
};

class Testbed;

// One emulated phone on the testbed's bus. All members are thread-safe.
class Phone {
  public:
    ~Phone();
    Phone(const Phone &) = delete;
    Phone &operator=(const Phone &) = delete;

    std::vector<LogEntry> log() const;                      // every request so far, oldest first
    void clear_log();                                       // forget the requests so far
    std::vector<std::uint8_t> partition(unsigned alt) const; // committed content of a partition
    void set_partition(unsigned alt, std::vector<std::uint8_t> bytes); // replace a partition's content
    DfuState state() const;                                 // current DFU state (run-time states in run-time mode)
    DfuStatus status() const;                               // current DFU status
    Mode mode() const;                                      // current personality
    unsigned devnum() const;                                // device number, 0 while off the bus
    std::string devnode() const;                            // "/dev/bus/usb/001/NNN", empty while off the bus
    bool wait_present(std::chrono::milliseconds timeout) const; // wait until the phone is on the bus
    void unplug();                                          // pull the cable: the phone leaves the bus for good
    const PhoneConfig &config() const;                      // the configuration it was started with

    class Impl;

  private:
    friend class Testbed;
    explicit Phone(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_; // shared with open handles, which may outlive the phone
};

// A umockdev testbed with a root hub, holding phones. Removes everything when destroyed.
class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed &) = delete;
    Testbed &operator=(const Testbed &) = delete;

    Phone &add_phone(const PhoneConfig &config = {}); // plug in a phone; each gets its own device number
    std::vector<std::string> client_env() const;      // NAME=value entries a child process needs
    const std::string &root_dir() const;              // the testbed folder

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<Phone>> phones_;
};

} // namespace qsim
