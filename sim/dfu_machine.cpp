/*
 * Simulates the DFU 1.0 state machine of a phone, including configurable misbehaviour. Every
 * control request first applies the timed transitions that are due, then passes fault injection
 * and a direction check, and finally goes to the handler for the current mode. Downloaded blocks
 * collect in a staging buffer and reach a partition only when manifestation finishes. GETSTATUS
 * drives the download forward, since the sync states move on only when the host asks for status.
 * Time comes in as an argument, so the machine itself never waits.
 */
#include "dfu_machine.h"

#include <algorithm>

namespace qsim {
namespace {

constexpr std::uint8_t kErasedByte = 0xFF;

// Upload, GetStatus and GetState return data; request() stalls one whose direction bit disagrees
// with this.
bool is_device_to_host(Request request) {
    return request == Request::Upload || request == Request::GetStatus ||
           request == Request::GetState;
}

DfuReply done(int result = 0) {
    DfuReply reply;
    reply.result = result;
    return reply;
}

// Errors travel as negative errno values in result; successful replies carry a byte count or 0.
DfuReply failed(int error) {
    return done(-error);
}

} // namespace

DfuMachine::DfuMachine(const PhoneConfig &config)
    : config_(config), partitions_(config.partitions.size()) {
    if (config.start_mode == Mode::Runtime) {
        enter_runtime();
    } else {
        enter_dfu(config.dfu_start_state);
        // Any other starting state, such as dfuDNLOAD-IDLE, means an unfinished download, so a bus
        // reset will keep the phone in DFU mode.
        firmware_valid_ = config.dfu_start_state == DfuState::DfuIdle;
    }
}

// Forgets the transfer in progress and the alternate setting.
void DfuMachine::clear_transfer() {
    // Partition contents, firmware_valid_ and the request counts are left as they are, so they
    // survive resets and power cycles.
    alt_ = 0;
    staged_.clear();
    staged_alt_ = 0;
    pending_error_.reset();
    upload_offset_ = 0;
    blocks_ = 0;
    next_block_ = 0;
}

void DfuMachine::power_on(Mode mode) {
    // Run-time mode is entered as asked, whether or not the firmware is valid; validity only
    // decides the state in which DFU mode starts.
    if (mode == Mode::Runtime)
        enter_runtime();
    else
        enter_dfu(firmware_valid_ ? DfuState::DfuIdle : DfuState::Error);
}

void DfuMachine::enter_runtime() {
    mode_ = Mode::Runtime;
    state_ = config_.runtime_state;
    status_ = state_ == DfuState::Error ? config_.runtime_error_status : DfuStatus::Ok;
    clear_transfer();
}

// DFU mode in dfuIDLE, in dfuERROR for want of valid firmware, or in the middle of a
// download that an earlier host left after its first block.
void DfuMachine::enter_dfu(DfuState state) {
    mode_ = Mode::Dfu;
    state_ = state;
    status_ = DfuStatus::Ok;
    if (state == DfuState::Error)
        status_ = DfuStatus::ErrFirmware;
    else if (state == DfuState::DfuIdle && config_.idle_error_status)
        status_ = *config_.idle_error_status;
    // Has to precede the block counters below, which it zeroes.
    clear_transfer();
    if (state == DfuState::DnloadIdle) {
        // Block 0 counts as received, so the new host would have to continue with block 1.
        blocks_ = 1;
        next_block_ = 1;
    }
}

const Bytes &DfuMachine::partition(unsigned alt) const {
    return partitions_.at(alt);
}

void DfuMachine::set_partition(unsigned alt, Bytes bytes) {
    // Content beyond the partition's capacity is cut off.
    if (bytes.size() > config_.partitions.at(alt).capacity)
        bytes.resize(config_.partitions.at(alt).capacity);
    partitions_.at(alt) = std::move(bytes);
}

void DfuMachine::select_alt(unsigned alt) {
    // Takes effect at the next transfer: a download keeps the setting it captured with its first
    // block.
    alt_ = alt;
}

DfuState DfuMachine::state(Clock::time_point now) {
    advance(now);
    return state_;
}

// Timed transitions: the detach window closes, a block finishes, a manifestation phase ends.
void DfuMachine::advance(Clock::time_point now) {
    // A deadline left over from an earlier state does no harm, because only the three states below
    // react to it. A deadline equal to now has expired.
    if (now < deadline_)
        return;
    if (state_ == DfuState::AppDetach) {
        state_ = DfuState::AppIdle;
    } else if (state_ == DfuState::DnBusy) {
        // The host must ask for status once more to reach dfuDNLOAD-IDLE. With stuck_busy the
        // block never counts as done, so that request sends the phone back to dfuDNBUSY.
        state_ = DfuState::DnloadSync;
        block_done_ = !config_.stuck_busy;
    } else if (state_ == DfuState::Manifest) {
        if (another_manifest_phase())
            state_ = DfuState::ManifestSync;
        else
            finish_manifestation();
    }
}

// Whether a tolerant phone goes on manifesting after the phase that just ended.
bool DfuMachine::another_manifest_phase() const {
    // The phase count includes the one that just ended. With manifest_extra_replies at 2, phases 1
    // and 2 lead to another and phase 3 finishes. A phone that is not tolerant has a single phase.
    return config_.manifestation_tolerant &&
           (config_.stuck_manifest || manifest_phases_ <= config_.manifest_extra_replies);
}

void DfuMachine::finish_manifestation() {
    if (config_.manifest_fails) {
        // The staged image is dropped and the partition keeps its old content, but firmware_valid_
        // stays false since the download began.
        enter_error(DfuStatus::ErrVerify);
        return;
    }
    // Flipping every bit guarantees a changed byte, for example 0x12 to 0xED. An offset past the
    // end of the image changes nothing.
    if (config_.corrupt_write_offset && *config_.corrupt_write_offset < staged_.size())
        staged_[*config_.corrupt_write_offset] ^= 0xFF;
    // The image replaces the whole partition content, so nothing of a longer predecessor remains
    // after it.
    partitions_.at(staged_alt_) = std::move(staged_);
    staged_.clear();
    firmware_valid_ = true;
    if (config_.manifestation_tolerant) {
        // The next GETSTATUS sees manifest_done_ and moves on to dfuIDLE. A phone that is not
        // tolerant waits for a reset instead.
        state_ = DfuState::ManifestSync;
        manifest_done_ = true;
    } else {
        state_ = DfuState::ManifestWaitReset;
    }
}

bool DfuMachine::fault_hits(std::uint8_t code, int &error) {
    // Counts every request with a known code, even one that is stalled afterwards. The caller must
    // have refused larger codes, since the code is the index.
    const unsigned count = ++request_counts_.at(code);
    for (const RequestFault &fault : config_.request_faults) {
        if (static_cast<std::uint8_t>(fault.request) != code)
            continue;
        // With an occurrence of 3, only the third request of that kind fails; and_later extends
        // this to the fourth and beyond.
        if (count == fault.occurrence || (fault.and_later && count > fault.occurrence)) {
            error = fault.error;
            return true;
        }
    }
    return false;
}

void DfuMachine::enter_error(DfuStatus status) {
    state_ = DfuState::Error;
    status_ = status;
    staged_.clear();
    pending_error_.reset();
}

// A request the current state does not allow: stall, with DFU 1.0's state change.
DfuReply DfuMachine::stall() {
    if (mode_ == Mode::Runtime) {
        // A stalled request closes the detach window, so a reset after it no longer leads to DFU
        // mode.
        if (state_ == DfuState::AppDetach)
            state_ = DfuState::AppIdle;
    } else if (state_ != DfuState::ManifestWaitReset) {
        enter_error(DfuStatus::ErrStalledPkt);
    }
    return failed(EPIPE);
}

DfuReply DfuMachine::request(std::uint8_t code, bool device_to_host, std::uint16_t value,
                             const std::uint8_t *data, std::uint16_t length,
                             Clock::time_point now) {
    // Must come first, so that the request is judged against the state the phone has reached by
    // now.
    advance(now);
    if (code > static_cast<std::uint8_t>(Request::Abort))
        return stall();
    int error = 0;
    // An injected EPIPE changes state just as a real stall does. Other errors return before the
    // request is handled, as if it had never reached the phone.
    if (fault_hits(code, error))
        return error == EPIPE ? stall() : failed(error);
    const auto request = static_cast<Request>(code);
    if (device_to_host != is_device_to_host(request))
        return stall();
    if (mode_ == Mode::Runtime)
        return runtime_request(request, value, now);
    return dfu_request(request, value, data, length, now);
}

DfuReply DfuMachine::runtime_request(Request request, std::uint16_t value, Clock::time_point now) {
    switch (request) {
    case Request::GetStatus:
        return get_status(now);
    case Request::GetState:
        return DfuReply{1, {static_cast<std::uint8_t>(state_)}, false};
    case Request::Detach:
        if (state_ != DfuState::AppIdle)
            return stall();
        state_ = DfuState::AppDetach;
        // The shorter time wins: a request for 1000 ms against a configured 250 ms opens the
        // window for 250 ms.
        deadline_ = now + std::chrono::milliseconds(std::min(value, config_.detach_timeout_ms));
        return done();
    case Request::ClrStatus:
        if (state_ != DfuState::Error)
            return stall();
        state_ = DfuState::AppIdle;
        status_ = DfuStatus::Ok;
        return done();
    default:
        return stall();
    }
}

DfuReply DfuMachine::dfu_request(Request request, std::uint16_t value, const std::uint8_t *data,
                                 std::uint16_t length, Clock::time_point now) {
    // While busy or manifesting the phone answers nothing.
    if (state_ == DfuState::DnBusy || state_ == DfuState::Manifest)
        return stall();
    if (request == Request::GetStatus)
        return get_status(now);
    if (request == Request::GetState)
        return DfuReply{1, {static_cast<std::uint8_t>(state_)}, false};
    // A block longer than the functional descriptor allows is refused, and so is an upload
    // from a phone that does not offer it.
    if (request == Request::Dnload && length > config_.transfer_size)
        return stall();
    if (request == Request::Upload && !config_.can_upload)
        return stall();

    switch (state_) {
    case DfuState::DfuIdle:
        if (request == Request::Dnload && length > 0) {
            staged_.clear();
            // Fixes the target partition for the whole download.
            staged_alt_ = alt_;
            blocks_ = 0;
            // The first block may carry any number; the following ones must count up from it.
            next_block_ = value;
            return download(value, data, length);
        }
        if (request == Request::Upload && length > 0) {
            upload_offset_ = 0;
            next_block_ = value;
            return upload(value, length);
        }
        if (request == Request::Abort)
            return done();
        // CLRSTATUS is normally refused in dfuIDLE. A lenient phone accepts it, and with
        // idle_error_sticks it does so without clearing the status.
        if (request == Request::ClrStatus && config_.lenient_clrstatus) {
            if (!config_.idle_error_sticks)
                status_ = DfuStatus::Ok;
            return done();
        }
        break;
    case DfuState::DnloadIdle:
        if (request == Request::Dnload && length > 0)
            return download(value, data, length);
        // A zero-length DNLOAD ends the download, and its block number is not checked.
        // Manifestation itself starts with the next GETSTATUS.
        if (request == Request::Dnload) {
            state_ = DfuState::ManifestSync;
            manifest_done_ = false;
            manifest_phases_ = 0;
            return done();
        }
        if (request == Request::Abort) {
            // The partition still holds its old content, yet firmware_valid_ stays false, so a
            // reset leads to dfuERROR.
            staged_.clear();
            state_ = DfuState::DfuIdle;
            return done();
        }
        break;
    case DfuState::UploadIdle:
        if (request == Request::Upload && length > 0)
            return upload(value, length);
        if (request == Request::Abort) {
            state_ = DfuState::DfuIdle;
            return done();
        }
        break;
    case DfuState::Error:
        // Any other request that gets this far stalls, which replaces the original error status
        // with errSTALLEDPKT.
        if (request == Request::ClrStatus) {
            state_ = DfuState::DfuIdle;
            status_ = DfuStatus::Ok;
            return done();
        }
        break;
    // The sync states end up here: a host that sends the next block without asking for status
    // first gets a stall and loses the download.
    default:
        break;
    }
    return stall();
}

bool DfuMachine::block_number_ok(std::uint16_t value) {
    if (value != next_block_)
        return false;
    // The number wraps, so block 65535 is followed by block 0.
    next_block_ = static_cast<std::uint16_t>(value + 1);
    return true;
}

// Writing starts with the first block: from then on the firmware is not valid until a
// manifestation has committed a whole image.
DfuReply DfuMachine::download(std::uint16_t value, const std::uint8_t *data, std::uint16_t length) {
    if (!block_number_ok(value))
        return stall();
    firmware_valid_ = false;
    // Counts blocks from 0 within this download, whatever wBlockNum the host started with; the
    // fault settings refer to this count.
    const unsigned block = blocks_++;
    if (config_.vanish_at_block && *config_.vanish_at_block == block) {
        DfuReply reply = failed(ESHUTDOWN);
        reply.vanish = true;
        return reply;
    }
    // The transfer itself still succeeds; the host learns of a pending error from the next
    // GETSTATUS. Filling the partition exactly is allowed: with a capacity of 4096 and 4000 bytes
    // staged, 96 more fit and 97 give errADDRESS.
    if (config_.error_status_at_block && *config_.error_status_at_block == block)
        pending_error_ = config_.error_status;
    else if (staged_.size() + length > config_.partitions.at(staged_alt_).capacity)
        pending_error_ = DfuStatus::ErrAddress;
    else
        staged_.insert(staged_.end(), data, data + length);
    state_ = DfuState::DnloadSync;
    // Without a busy time the next GETSTATUS goes straight to dfuDNLOAD-IDLE.
    block_done_ = config_.busy_time.count() == 0 && !config_.stuck_busy;
    return done(length);
}

// A request for more than wTransferSize gets at most wTransferSize bytes; a block shorter
// than that ends the upload.
DfuReply DfuMachine::upload(std::uint16_t value, std::uint16_t length) {
    if (!block_number_ok(value))
        return stall();
    const std::size_t limit = std::min(length, config_.transfer_size);
    const Bytes &content = partitions_.at(alt_);
    const std::size_t size =
        config_.upload_full_capacity ? config_.partitions.at(alt_).capacity : content.size();
    // The inner min keeps the unsigned subtraction from wrapping. With 5000 bytes and blocks of
    // 2048, the replies hold 2048, 2048 and 904 bytes, and the last ends the upload. With 4096
    // bytes, a third, empty reply ends it.
    const std::size_t count = std::min(size - std::min(upload_offset_, size), limit);
    DfuReply reply;
    reply.data.resize(count, kErasedByte);
    // The reply is already filled with the erased value, so an upload of the full capacity reads
    // 0xFF beyond the stored content.
    if (upload_offset_ < content.size()) {
        const std::size_t from_content = std::min(count, content.size() - upload_offset_);
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(upload_offset_), from_content,
                    reply.data.begin());
    }
    reply.result = static_cast<int>(count);
    upload_offset_ += count;
    // A transfer size of 0 makes both values 0, which the first test would not take as the end.
    state_ = count < limit || limit == 0 ? DfuState::DfuIdle : DfuState::UploadIdle;
    return reply;
}

// GETSTATUS: the reply names the state the phone enters after sending it, and
// bwPollTimeout covers the time it will then be busy.
DfuReply DfuMachine::get_status(Clock::time_point now) {
    std::chrono::milliseconds busy{0};
    if (state_ == DfuState::DnloadSync) {
        // Checked before block_done_, so a failed block is reported at once, without a busy phase.
        if (pending_error_) {
            enter_error(*pending_error_);
        } else if (block_done_) {
            state_ = DfuState::DnloadIdle;
        } else {
            state_ = DfuState::DnBusy;
            busy = config_.busy_time;
            // Until then a request that reaches dfu_request stalls, and the stall discards the
            // download, so the host has to wait out the poll timeout.
            deadline_ = now + busy;
        }
    } else if (state_ == DfuState::ManifestSync) {
        if (manifest_done_) {
            state_ = DfuState::DfuIdle;
        } else {
            ++manifest_phases_;
            state_ = DfuState::Manifest;
            busy = config_.manifest_time;
            deadline_ = now + busy;
        }
    }
    // The configured timeout is a minimum. It is sent as three bytes, low byte first: 70000 ms
    // becomes 70 11 01 in hexadecimal.
    const auto poll =
        std::max<std::uint32_t>(config_.poll_timeout_ms, static_cast<std::uint32_t>(busy.count()));
    DfuReply reply;
    reply.data = {static_cast<std::uint8_t>(status_),
                  static_cast<std::uint8_t>(poll & 0xFF),
                  static_cast<std::uint8_t>((poll >> 8) & 0xFF),
                  static_cast<std::uint8_t>((poll >> 16) & 0xFF),
                  static_cast<std::uint8_t>(state_),
                  0};
    // The state change above stands even if the host receives a truncated reply.
    if (status_reply_is_short())
        reply.data.resize(config_.short_status_length);
    reply.result = static_cast<int>(reply.data.size());
    return reply;
}

bool DfuMachine::status_reply_is_short() const {
    // fault_hits has already counted the current request, so the limit applies from that very
    // GETSTATUS on.
    const unsigned count = request_counts_.at(static_cast<std::uint8_t>(Request::GetStatus));
    return config_.short_status_from && count >= *config_.short_status_from;
}

// A reset after DETACH enters DFU mode. A reset in DFU mode boots the firmware when it is
// valid; otherwise the phone stays in DFU mode and reports errFIRMWARE.
ResetEffect DfuMachine::usb_reset(Clock::time_point now) {
    // An expired detach window closes here first, so a late reset simply restarts run-time mode.
    advance(now);
    if (mode_ == Mode::Runtime) {
        const bool detached = state_ == DfuState::AppDetach;
        if (detached && !config_.stays_runtime_after_reset) {
            enter_dfu(DfuState::DfuIdle);
            return ResetEffect::ModeChanged;
        }
        enter_runtime();
        return ResetEffect::SameDescriptors;
    }
    // Firmware is invalid from the first downloaded block until an image is committed, which keeps
    // an interrupted phone reachable for another download.
    if (!firmware_valid_) {
        enter_dfu(DfuState::Error);
        return ResetEffect::SameDescriptors;
    }
    enter_runtime();
    return ResetEffect::ModeChanged;
}

} // namespace qsim
