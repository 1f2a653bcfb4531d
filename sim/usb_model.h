// The phone as Linux usbfs presents it to one or more open handles: control
// transfers with the kernel's checks, interface claims, alternate settings
// and resets. Pure logic; the umockdev glue lives in phone.cpp.
#pragma once

#include "descriptors.h"
#include "dfu_machine.h"

#include <map>
#include <string>

namespace qsim {

// The setup packet of a control transfer.
struct Setup {
    std::uint8_t request_type = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

// The outcome of a control transfer.
struct ControlResult {
    int result = 0;      // bytes transferred (or 0); -errno on failure
    Bytes data;          // device-to-host data, at most wLength bytes
    bool vanish = false; // the phone drops off the bus with this transfer
};

class UsbModel {
  public:
    explicit UsbModel(const PhoneConfig &config);

    ControlResult control(unsigned handle, const Setup &setup, const std::uint8_t *out,
                          Clock::time_point now);
    int claim(unsigned handle, unsigned interface);
    int release(unsigned handle, unsigned interface);
    int set_interface(unsigned handle, unsigned interface, unsigned alt);
    int set_configuration(int value);
    int driver(unsigned interface, std::string &name) const;
    ResetEffect reset(Clock::time_point now); // drops every claim, alternate setting 0
    void power_on(Mode mode);                 // plugged in again: a fresh start in this mode
    void close(unsigned handle);              // the handle's file was closed

    const Bytes &usbfs_file() const { return file_; } // what read() on the node returns
    DfuMachine &dfu() { return dfu_; }
    const DfuMachine &dfu() const { return dfu_; }

  private:
    bool has_interface(unsigned interface) const;
    unsigned alt_count(unsigned interface) const;
    int check_interface(unsigned handle, unsigned interface);
    int check_recipient(unsigned handle, const Setup &setup);
    ControlResult standard_request(const Setup &setup);
    ControlResult get_descriptor(const Setup &setup) const;
    void rebuild_descriptors();

    const PhoneConfig config_;
    DfuMachine dfu_;
    DescriptorSet descriptors_;
    Bytes file_;
    std::map<unsigned, unsigned> claims_; // interface number -> handle that claimed it
};

} // namespace qsim
