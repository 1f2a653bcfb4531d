// The emulated Quorvel phone: a USB DFU 1.0 device model served to unmodified
// libusb programs through a umockdev testbed (Linux usbfs behaviour).
#pragma once

#include "phone_config.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qsim {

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

// The library that a process preloads to live in a testbed, and whether this one does.
extern const char *const kPreload;
bool under_preload();
// umockdev sends udev events only from a process under its preload, as a test
// program under umockdev-wrapper is: starts this program again under it, unless
// it runs under it already. Exits when that fails.
void run_under_preload(char **argv);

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
    // How often a node of the phone was opened.
    unsigned open_count() const;
    // Wait until the phone is on the bus (after a re-enumeration); false after the time-out.
    bool wait_present(std::chrono::milliseconds timeout) const;
    // Pull the cable: the phone leaves the bus until plug(). False if it was unplugged.
    bool unplug();
    // Plug the cable in again: the phone starts afresh in `mode`, keeping its partitions.
    // False unless it was unplugged.
    bool plug(Mode mode);
    // Its port path as sysfs names it, "1-1" for the first phone of a testbed.
    const std::string &port_path() const;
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
    // Like "udevadm settle": waits until every udev event due so far is sent (a "bind" follows
    // its "add", a "remove" its "unbind", after a while). False after the time-out.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Lets processes of every account see the phones and follow their events, as every
    // account may read sysfs and listen to udev. Device nodes keep their owner and mode.
    void open_to_every_account();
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
