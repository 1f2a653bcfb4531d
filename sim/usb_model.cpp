/*
 * Answers the usbfs calls made on one emulated phone, with 0 or a byte count on success and a
 * negative errno on failure. A control request first passes the recipient check, which may claim
 * an interface; standard requests are then answered from the built descriptors, and class requests
 * for the DFU interface go to dfu_. claims_ records which handle holds each interface. The
 * descriptors depend on the DFU mode, so they must be rebuilt whenever the mode changes, as reset
 * and power_on do.
 */
#include "usb_model.h"

#include <algorithm>
#include <cerrno>

namespace qsim {
namespace {

constexpr std::uint16_t kPageSize = 4096;
constexpr unsigned kMaxInterfaces = 32; // usbfs keeps claims in one 32-bit word
// The request type byte holds the direction in bit 7, the type in bits 5 and 6 and the recipient
// in bits 0 to 4: 0xA1 is an IN class request to an interface.
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeStandard = 0x00;
constexpr std::uint8_t kTypeClass = 0x20;
constexpr std::uint8_t kRecipientMask = 0x1F;
constexpr std::uint8_t kRecipientInterface = 0x01;
constexpr std::uint8_t kRecipientEndpoint = 0x02;
constexpr std::uint8_t kGetStatus = 0x00;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kGetConfiguration = 0x08;
constexpr std::uint8_t kGetInterface = 0x0A;
constexpr std::uint8_t kDeviceDescriptor = 0x01;
constexpr std::uint8_t kConfigurationDescriptor = 0x02;
constexpr std::uint8_t kStringDescriptor = 0x03;

// A device refuses a control request by stalling, which usbfs reports as EPIPE.
ControlResult stalled() {
    return ControlResult{-EPIPE, {}, false};
}

// The host may ask for less than there is: 18 bytes of data with length 8 give 8 bytes and result
// 8. Shorter data is returned whole, without padding.
ControlResult reply(const Bytes &data, std::uint16_t length) {
    ControlResult r;
    r.data.assign(data.begin(), data.begin() + std::min<std::size_t>(data.size(), length));
    r.result = static_cast<int>(r.data.size());
    return r;
}

} // namespace

UsbModel::UsbModel(const PhoneConfig &config) : config_(config), dfu_(config) {
    rebuild_descriptors();
}

// Keeps file_ in step with descriptors_: the device descriptor with the configuration right behind
// it, the layout sysfs_device expects.
void UsbModel::rebuild_descriptors() {
    descriptors_ = build_descriptors(config_, dfu_.mode());
    file_ = descriptors_.device;
    file_.insert(file_.end(), descriptors_.configuration.begin(), descriptors_.configuration.end());
}

// The range check comes before the cast, which would otherwise turn interface 256 into 0.
bool UsbModel::has_interface(unsigned interface) const {
    return interface <= 0xFF &&
           descriptors_.interfaces.count(static_cast<std::uint8_t>(interface)) != 0;
}

// The interface must exist; set_interface calls this only after claim has checked it.
unsigned UsbModel::alt_count(unsigned interface) const {
    return descriptors_.interfaces.at(static_cast<std::uint8_t>(interface));
}

// Claiming again on the same handle succeeds and changes nothing; a claim held by another handle
// gives -EBUSY.
int UsbModel::claim(unsigned handle, unsigned interface) {
    if (interface >= kMaxInterfaces)
        return -EINVAL;
    if (!has_interface(interface))
        return -ENOENT;
    auto it = claims_.find(interface);
    if (it != claims_.end())
        return it->second == handle ? 0 : -EBUSY;
    claims_[interface] = handle;
    return 0;
}

int UsbModel::release(unsigned handle, unsigned interface) {
    if (interface >= kMaxInterfaces)
        return -EINVAL;
    if (!has_interface(interface))
        return -ENOENT;
    auto it = claims_.find(interface);
    // Only the holder can release, so another handle's claim stays in place.
    if (it == claims_.end() || it->second != handle)
        return -EINVAL;
    claims_.erase(it);
    return 0;
}

// The kernel claims an interface on the handle's behalf when a request uses it unclaimed.
int UsbModel::check_interface(unsigned handle, unsigned interface) {
    if (interface >= kMaxInterfaces)
        return -EINVAL;
    // This claim outlasts the request: other handles get -EBUSY until release, close, reset or
    // power_on drops it.
    return claim(handle, interface);
}

int UsbModel::set_interface(unsigned handle, unsigned interface, unsigned alt) {
    if (int rc = check_interface(handle, interface); rc < 0)
        return rc;
    if (alt >= alt_count(interface))
        return -EINVAL;
    // Only the DFU interface remembers its setting. Others accept a valid number, but
    // GET_INTERFACE keeps answering 0 for them.
    if (interface == descriptors_.dfu_interface)
        dfu_.select_alt(alt);
    return 0;
}

int UsbModel::set_configuration(int value) {
    // Any claim blocks the change, even one held by the calling handle.
    if (!claims_.empty())
        return -EBUSY;
    // The phone has the single configuration 1, the value GET_CONFIGURATION also reports.
    if (value != 1)
        return -EINVAL;
    dfu_.select_alt(0);
    return 0;
}

// An interface has a driver only while some handle claims it; otherwise name is left untouched.
int UsbModel::driver(unsigned interface, std::string &name) const {
    if (!has_interface(interface) || claims_.count(interface) == 0)
        return -ENODATA;
    name = "usbfs";
    return 0;
}

ResetEffect UsbModel::reset(Clock::time_point now) {
    claims_.clear();
    dfu_.select_alt(0);
    const ResetEffect effect = dfu_.usb_reset(now);
    // The interfaces and the DFU interface number come from the descriptors, so a new mode needs
    // them rebuilt before the next request.
    if (effect == ResetEffect::ModeChanged)
        rebuild_descriptors();
    return effect;
}

void UsbModel::power_on(Mode mode) {
    claims_.clear();
    dfu_.select_alt(0);
    dfu_.power_on(mode);
    rebuild_descriptors();
}

void UsbModel::close(unsigned handle) {
    // erase returns the next element, which keeps the loop valid while it drops this handle's
    // claims.
    for (auto it = claims_.begin(); it != claims_.end();)
        it = it->second == handle ? claims_.erase(it) : std::next(it);
}

int UsbModel::check_recipient(unsigned handle, const Setup &setup) {
    // The low byte of the index is the interface number or the endpoint address, depending on the
    // recipient.
    const unsigned index = setup.index & 0xFF;
    switch (setup.request_type & kRecipientMask) {
    case kRecipientInterface:
        return check_interface(handle, index);
    case kRecipientEndpoint:
        // Masking the direction bit lets 0x00 and 0x80 pass, while 0x81 gives -ENOENT.
        return (index & ~kDirectionIn) == 0 ? 0 : -ENOENT; // the phone has endpoint 0 only
    default:
        return 0;
    }
}

ControlResult UsbModel::control(unsigned handle, const Setup &setup, const std::uint8_t *out,
                                Clock::time_point now) {
    if (int rc = check_recipient(handle, setup); rc < 0)
        return ControlResult{rc, {}, false};
    // A length of 4096 is still accepted. The recipient check has already run, so a refused
    // request can leave its interface claimed.
    if (setup.length > kPageSize)
        return ControlResult{-EINVAL, {}, false};

    const std::uint8_t type = setup.request_type & kTypeMask;
    if (type == kTypeStandard)
        return standard_request(setup);
    // Class requests are the DFU interface's; another function knows none of them.
    if (type != kTypeClass || (setup.request_type & kRecipientMask) != kRecipientInterface ||
        (setup.index & 0xFF) != descriptors_.dfu_interface)
        return stalled();
    const bool in = (setup.request_type & kDirectionIn) != 0;
    const DfuReply r = dfu_.request(setup.request, in, setup.value, out, setup.length, now);
    // Only a successful IN request returns data, and its result is the byte count after the cut to
    // the requested length. Otherwise the DFU result passes through as it is.
    ControlResult result =
        in && r.result >= 0 ? reply(r.data, setup.length) : ControlResult{r.result, {}, false};
    // Copied last because both branches above build a new result without it.
    result.vanish = r.vanish;
    return result;
}

ControlResult UsbModel::standard_request(const Setup &setup) {
    // OUT standard requests stall here; set_configuration and set_interface are the calls that
    // change those settings.
    if ((setup.request_type & kDirectionIn) == 0)
        return stalled();
    switch (setup.request) {
    case kGetDescriptor:
        return get_descriptor(setup);
    case kGetStatus:
        return reply({0, 0}, setup.length);
    case kGetConfiguration:
        return reply({1}, setup.length);
    case kGetInterface:
        if ((setup.request_type & kRecipientMask) != kRecipientInterface ||
            !has_interface(setup.index & 0xFF))
            return stalled();
        return reply({static_cast<std::uint8_t>(
                         (setup.index & 0xFF) == descriptors_.dfu_interface ? dfu_.alt() : 0)},
                     setup.length);
    default:
        return stalled();
    }
}

ControlResult UsbModel::get_descriptor(const Setup &setup) const {
    // The value carries the descriptor type in its high byte and the index in its low byte: 0x0302
    // asks for string 2.
    const std::uint8_t type = setup.value >> 8;
    const std::uint8_t index = setup.value & 0xFF;
    switch (type) {
    case kDeviceDescriptor:
        return reply(descriptors_.device, setup.length);
    case kConfigurationDescriptor:
        return index == 0 ? reply(descriptors_.configuration, setup.length) : stalled();
    case kStringDescriptor:
        // Index 0 is the language list, so strings[0] is never sent, but it must exist for index 0
        // to pass this check.
        if (config_.strings_fail || index >= descriptors_.strings.size())
            return stalled();
        return reply(index == 0 ? language_descriptor()
                                : string_descriptor(descriptors_.strings[index]),
                     setup.length);
    case kFunctionalDescriptorType:
        return config_.functional_descriptor_fails ? stalled()
                                                   : reply(descriptors_.functional, setup.length);
    default:
        return stalled();
    }
}

} // namespace qsim
