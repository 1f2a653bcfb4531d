// What shapes an emulated phone, and the DFU 1.0 values it speaks on the wire.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // 0 answers the request without acting on it.
    int error = EPIPE;
};

// How long the phone takes on the bus.
struct Timing {
    // USBDEVFS_RESET answers after this.
    std::chrono::milliseconds reset_time{10};
    // From the start of a reset that changes the mode until the phone is back on the bus.
    std::chrono::milliseconds return_time{40};
    // Every control transfer (SET_INTERFACE included) answers after this.
    std::chrono::milliseconds control_latency{0};
    // udev's "bind" of the phone follows its "add" after this (35 to 180 ms measured), and
    // its "remove" follows its "unbind" after this (12 to 25 ms).
    std::chrono::milliseconds bind_delay{35};
    std::chrono::milliseconds remove_delay{12};

    // The default: quick enough for unit tests, udev's pace at its quickest.
    static Timing fast();
    // What a Linux host sees of a real phone: a reset of about 0.28 s, the phone back in its
    // new mode after about 0.75 s, a millisecond per control transfer, udev's "bind" 0.1 s
    // after its "add" and its "remove" 20 ms after its "unbind".
    static Timing realistic();
};

// Everything that shapes one phone. Defaults give a healthy DFU 1.0 phone in run-time mode.
// The options marked "non-conforming" make it do what a DFU 1.0 device cannot.
struct PhoneConfig {
    // idVendor in both modes, idProduct in each mode.
    std::uint16_t vendor_id = 0x2b0e;
    // The serial number string (unless no_strings), as sysfs and udev publish it.
    std::string serial = "QV0001";
    std::uint16_t runtime_product_id = 0x0a01;
    std::uint16_t dfu_product_id = 0x0a02;
    // Mode at plug-in.
    Mode start_mode = Mode::Runtime;
    // Run-time state at every start in run-time mode: AppIdle; Error, or DfuIdle
    // (non-conforming), as faults.
    DfuState runtime_state = DfuState::AppIdle;
    // bStatus while the run-time state is Error.
    DfuStatus runtime_error_status = DfuStatus::ErrUnknown;
    // DFU state at plug-in in DFU mode: DfuIdle; DnloadIdle (a download that another host
    // left unfinished) or Error (errFIRMWARE: no valid firmware). Both mean the firmware is
    // not valid until a download completes.
    DfuState dfu_start_state = DfuState::DfuIdle;
    // The alternate settings of the DFU interface in DFU mode.
    std::vector<Partition> partitions = default_partitions();
    // bInterfaceNumber of the DFU interface; non-zero differs from its position (a fault).
    std::uint8_t interface_number = 0;
    // In run-time mode interface 0 is a vendor-specific function and the DFU run-time
    // interface is interface 1, as on real phones. DFU mode is unchanged.
    bool composite_runtime = false;

    // wTransferSize of the functional descriptor. A longer DNLOAD stalls; a longer UPLOAD gets
    // at most this many bytes. 0 or above 4096 are faults.
    std::uint16_t transfer_size = 4096;
    // wDetachTimeOut: the longest wait for a reset after DETACH.
    std::uint16_t detach_timeout_ms = 1000;
    // bwPollTimeout of every GETSTATUS reply; a reply entering dfuDNBUSY or dfuMANIFEST
    // reports at least busy_time or manifest_time.
    std::uint32_t poll_timeout_ms = 0;
    // bitManifestationTolerant; false ends a download in dfuMANIFEST-WAIT-RESET.
    bool manifestation_tolerant = true;
    // Time spent in dfuDNBUSY per block, and in each phase of dfuMANIFEST.
    std::chrono::milliseconds busy_time{0};
    std::chrono::milliseconds manifest_time{0};
    // Upload the whole capacity (padded with 0xFF) instead of the bytes last written.
    bool upload_full_capacity = false;
    // bitCanUpload; without it every UPLOAD stalls.
    bool can_upload = true;

    // How long resets, returns to the bus and control transfers take.
    Timing timing;
    // A reset that changes the mode takes the phone off the bus for good (a boot loader
    // that hangs).
    bool never_returns = false;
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
    // A committed image has the byte at this offset inverted, while the download succeeds.
    std::optional<std::size_t> corrupt_write_offset;
    // A manifestation-tolerant phone manifests in this many extra phases: each status
    // request in dfuMANIFEST-SYNC starts another dfuMANIFEST until the last one ends.
    unsigned manifest_extra_replies = 0;
    // Manifestation never ends: a tolerant phone starts phase after phase for ever.
    bool stuck_manifest = false;
    // DFU mode starts in dfuIDLE with this error status (non-conforming: DFU 1.0 reports an
    // error status in dfuERROR only). CLRSTATUS there stalls, as in every state but dfuERROR.
    std::optional<DfuStatus> idle_error_status;
    // Non-conforming: CLRSTATUS in dfuIDLE is accepted, and clears the status there.
    bool lenient_clrstatus = false;
    // With lenient_clrstatus the accepted CLRSTATUS leaves idle_error_status in place.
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
    // Permissions of the device node, as udev sets them: 0664 by default (its owner may write).
    unsigned node_mode = 0664;
    // The node belongs to root:root, as udev makes it (the emulator must run as root);
    // otherwise to whoever runs the emulator.
    bool root_owned_node = false;
};

} // namespace qsim
