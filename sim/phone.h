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
    std::string name;     // string descriptor of the alternate setting
    std::size_t capacity; // bytes a download may write
};

// The six partitions of a Quorvel phone: alternate settings 0 "RAM" to 5 "rootfs".
std::vector<Partition> default_partitions();

// A class request that fails on purpose.
struct RequestFault {
    // The DFU class request that fails.
    Request request;
    // Its 1-based count over the phone's life at which the fault starts.
    unsigned occurrence = 1;
    // Fail every later occurrence too.
    bool and_later = false;
    // errno of the failed transfer; EPIPE is a stall, and DFU 1.0's stall rules apply.
    int error = EPIPE;
};

// Everything that shapes one phone. Defaults give a healthy phone in run-time mode.
struct PhoneConfig {
    // idVendor in both modes, idProduct in each mode.
    std::uint16_t vendor_id = 0x2b0e;
    std::uint16_t runtime_product_id = 0x0a01;
    std::uint16_t dfu_product_id = 0x0a02;
    // Mode at plug-in.
    Mode start_mode = Mode::Runtime;
    // Run-time state at every start in run-time mode: AppIdle, or Error/DfuIdle as faults.
    DfuState runtime_state = DfuState::AppIdle;
    // The alternate settings of the DFU interface in DFU mode.
    std::vector<Partition> partitions = default_partitions();
    // bInterfaceNumber of the DFU interface; non-zero differs from its position (a fault).
    std::uint8_t interface_number = 0;

    // wTransferSize of the functional descriptor; 0 or above 4096 are faults.
    std::uint16_t transfer_size = 4096;
    // wDetachTimeOut: the longest wait for a reset after DETACH.
    std::uint16_t detach_timeout_ms = 1000;
    // bwPollTimeout of every GETSTATUS reply; a reply entering dfuDNBUSY or dfuMANIFEST
    // reports at least busy_time or manifest_time.
    std::uint32_t poll_timeout_ms = 0;
    // bitManifestationTolerant; false ends a download in dfuMANIFEST-WAIT-RESET.
    bool manifestation_tolerant = true;
    // Time spent in dfuDNBUSY per block, and in dfuMANIFEST.
    std::chrono::milliseconds busy_time{0};
    std::chrono::milliseconds manifest_time{0};
    // Upload the whole capacity (padded with 0xFF) instead of the bytes last written.
    bool upload_full_capacity = false;

    // How long USBDEVFS_RESET takes to answer.
    std::chrono::milliseconds reset_time{10};
    // From leaving the bus until the new node appears.
    std::chrono::milliseconds reenumeration_time{30};
    // A mode-changing reset answers 0 and the phone then re-plugs, instead of -ENODEV.
    bool reset_replugs = false;

    // Faults.
    // Class requests that fail at a given occurrence.
    std::vector<RequestFault> request_faults;
    // 0-based block of a download whose GETSTATUS reports error_status (dfuERROR).
    std::optional<unsigned> error_status_at_block;
    DfuStatus error_status = DfuStatus::ErrWrite;
    // Every block stays in progress: GETSTATUS keeps reporting dfuDNBUSY.
    bool stuck_busy = false;
    // 0-based block of a download whose DNLOAD fails with ESHUTDOWN as the phone leaves the bus.
    std::optional<unsigned> vanish_at_block;
    // Manifestation ends in dfuERROR (errVERIFY); nothing is committed.
    bool manifest_fails = false;
    // GETSTATUS replies added to manifestation, alternating dfuMANIFEST-SYNC and dfuMANIFEST.
    unsigned manifest_extra_replies = 0;
    // Manifestation never ends: the extra replies go on for ever.
    bool stuck_manifest = false;
    // DFU mode starts in dfuIDLE with this error status, which DFU 1.0 allows only in dfuERROR.
    std::optional<DfuStatus> idle_error_status;
    // CLRSTATUS in dfuIDLE is accepted but leaves idle_error_status; otherwise it clears it.
    bool idle_error_sticks = false;
    // 1-based GETSTATUS from which every reply carries only short_status_length (0 to 5) bytes.
    std::optional<unsigned> short_status_from;
    std::uint16_t short_status_length = 3;
    // The descriptors carry no string indexes, and string requests stall.
    bool no_strings = false;
    // String indexes are present, but every string request stalls.
    bool strings_fail = false;
    // GET_DESCRIPTOR for type 0x21 stalls.
    bool functional_descriptor_fails = false;
    // DETACH is accepted, but a reset leaves the phone in run-time mode.
    bool stays_runtime_after_reset = false;
    // Non-zero: USBDEVFS_RESET fails with this errno and nothing happens.
    int reset_errno = 0;
};

// One request that reached the phone through usbfs.
struct LogEntry {
    enum class Kind { Control, Claim, Release, SetInterface, SetConfiguration, Reset, GetDriver };
    // Which usbfs operation.
    Kind kind = Kind::Control;
    // Device number of the node it came through, and the id of the open handle
    // (one per open() of a node).
    unsigned devnum = 0;
    unsigned handle = 0;
    // The setup packet (Control only).
    std::uint8_t request_type = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    // Interface (Claim, Release, SetInterface, GetDriver) or configuration value.
    unsigned interface = 0;
    // Alternate setting (SetInterface).
    unsigned altsetting = 0;
    // Bytes transferred or 0 on success, -errno on failure.
    int result = 0;
};

class Testbed;

// One emulated phone on the testbed's bus. All members are thread-safe.
class Phone {
  public:
    ~Phone();
    Phone(const Phone &) = delete;
    Phone &operator=(const Phone &) = delete;

    // Every request so far, oldest first; clear_log() forgets them.
    std::vector<LogEntry> log() const;
    void clear_log();
    // The committed content of a partition, and replacing it.
    std::vector<std::uint8_t> partition(unsigned alt) const;
    void set_partition(unsigned alt, std::vector<std::uint8_t> bytes);
    // Current DFU state (run-time states in run-time mode), status and personality.
    DfuState state() const;
    DfuStatus status() const;
    Mode mode() const;
    // Device number, 0 while off the bus; the node path, empty while off the bus.
    unsigned devnum() const;
    std::string devnode() const;
    // Wait until the phone is on the bus (after a re-enumeration); false after the time-out.
    bool wait_present(std::chrono::milliseconds timeout) const;
    // Pull the cable: the phone leaves the bus for good.
    void unplug();
    // The configuration it was started with.
    const PhoneConfig &config() const;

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

    // Plug in a phone; each gets its own device number.
    Phone &add_phone(const PhoneConfig &config = {});
    // NAME=value entries a child process needs to see the phones.
    std::vector<std::string> client_env() const;
    // The testbed folder.
    const std::string &root_dir() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<Phone>> phones_;
};

} // namespace qsim
