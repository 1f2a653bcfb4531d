// The phone's DFU 1.0 behaviour: state machine, partitions and injected
// faults. Pure logic: time comes in as an argument, nothing here blocks.
#pragma once

#include "descriptors.h"
#include "phone_config.h"

#include <array>
#include <chrono>

namespace qsim {

using Clock = std::chrono::steady_clock;

// The outcome of one DFU class request.
struct DfuReply {
    int result = 0;      // bytes transferred (or 0); -errno on failure
    Bytes data;          // data for the host on device-to-host requests
    bool vanish = false; // the phone drops off the bus with this request
};

// What a USB reset does to the phone.
enum class ResetEffect { SameDescriptors, ModeChanged };

class DfuMachine {
  public:
    explicit DfuMachine(const PhoneConfig &config);

    // A class request addressed to the DFU interface. device_to_host is bit 7 of bmRequestType.
    DfuReply request(std::uint8_t code, bool device_to_host, std::uint16_t value,
                     const std::uint8_t *data, std::uint16_t length, Clock::time_point now);
    ResetEffect usb_reset(Clock::time_point now); // bus reset, per DFU 1.0
    void select_alt(unsigned alt);                // SET_INTERFACE picked this alternate setting
    // Power comes back on in this mode (DFU mode: the boot loader, as with a key held down).
    void power_on(Mode mode);

    Mode mode() const { return mode_; }
    DfuState state(Clock::time_point now); // after the timed transitions due by now
    DfuStatus status() const { return status_; }
    unsigned alt() const { return alt_; }

    const Bytes &partition(unsigned alt) const;
    void set_partition(unsigned alt, Bytes bytes);

  private:
    void advance(Clock::time_point now);
    bool fault_hits(std::uint8_t code, int &error);
    DfuReply stall();
    DfuReply runtime_request(Request request, std::uint16_t value, Clock::time_point now);
    DfuReply dfu_request(Request request, std::uint16_t value, const std::uint8_t *data,
                         std::uint16_t length, Clock::time_point now);
    DfuReply get_status(Clock::time_point now);
    DfuReply download(std::uint16_t value, const std::uint8_t *data, std::uint16_t length);
    DfuReply upload(std::uint16_t value, std::uint16_t length);
    bool block_number_ok(std::uint16_t value);
    void enter_error(DfuStatus status);
    bool another_manifest_phase() const;
    void finish_manifestation();
    bool status_reply_is_short() const;
    void clear_transfer();
    void enter_runtime();
    void enter_dfu(DfuState state);

    const PhoneConfig config_;
    std::vector<Bytes> partitions_;
    std::array<unsigned, 7> request_counts_{};

    Mode mode_ = Mode::Runtime;
    DfuState state_ = DfuState::AppIdle;
    DfuStatus status_ = DfuStatus::Ok;
    unsigned alt_ = 0;
    Clock::time_point deadline_{};           // end of appDETACH, dfuDNBUSY or dfuMANIFEST
    bool block_done_ = false;                // dfuDNLOAD-SYNC: the last block has been written
    bool manifest_done_ = false;             // dfuMANIFEST-SYNC: manifestation has ended
    unsigned manifest_phases_ = 0;           // dfuMANIFEST phases of the current manifestation
    bool firmware_valid_ = true;             // what a reset in DFU mode boots into
    std::optional<DfuStatus> pending_error_; // reported by the next GETSTATUS of the block
    std::uint16_t next_block_ = 0;           // wValue expected next in a transfer
    unsigned blocks_ = 0;                    // blocks received in the current download
    Bytes staged_;                           // download data, committed at manifestation
    unsigned staged_alt_ = 0;                // partition the staged data goes to
    std::size_t upload_offset_ = 0;          // bytes uploaded so far
};

} // namespace qsim
