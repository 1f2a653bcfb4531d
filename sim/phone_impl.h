// The glue between umockdev's usbfs emulation and the phone model.
#pragma once

#include "testbed_impl.h"
#include "usb_model.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace qsim {

// One appearance of the phone on the bus: a device node with its own number.
// Handles opened on a node that is gone get ENODEV for everything.
struct Node {
    Phone::Impl *phone = nullptr;
    unsigned devnum = 0;
    unsigned generation = 0;
    std::string path;
    UMockdevIoctlBase *handler = nullptr;
    ~Node();
};

// One open() of a node. umockdev may drop it after the testbed is gone, so it
// keeps the phone's state alive.
struct Handle {
    unsigned id = 0;
    std::shared_ptr<Phone::Impl> phone;
    Node *node = nullptr;
    std::size_t read_offset = 0; // read() walks through the descriptors
};

class Phone::Impl : public std::enable_shared_from_this<Phone::Impl> {
  public:
    Impl(Testbed::Impl &bed, const PhoneConfig &config, unsigned port);
    void plug_in(); // first appearance on the bus
    void stop();    // the testbed goes away: never touch it again, answer ENODEV
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    // Test-side accessors; each takes the lock.
    std::vector<LogEntry> log() const;
    void clear_log();
    std::vector<std::uint8_t> partition(unsigned alt) const;
    void set_partition(unsigned alt, std::vector<std::uint8_t> bytes);
    DfuState state();
    DfuStatus status() const;
    Mode mode() const;
    unsigned devnum() const;
    std::string devnode() const;
    bool wait_present(std::chrono::milliseconds timeout) const;
    unsigned open_count() const;
    bool unplug();
    bool plug(Mode mode);
    const std::string &port_path() const { return port_path_; }
    const PhoneConfig &config() const { return config_; }

    // umockdev callbacks, on the testbed's worker thread.
    void connected(Node &node, UMockdevIoctlClient *client);
    void closed(const Handle &handle);
    void ioctl(Handle &handle, UMockdevIoctlClient *client);
    void read(Handle &handle, UMockdevIoctlClient *client);

  private:
    bool alive(const Handle &handle) const;
    void appear();
    void leave_bus();
    void record(LogEntry entry, const Handle &handle);
    void control(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void interface_call(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg,
                        gulong request);
    void set_interface(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void get_driver(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void connect_info(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void reset(Handle &handle, UMockdevIoctlClient *client);

    Testbed::Impl &bed_;
    const PhoneConfig config_;
    const std::string port_path_;          // sysfs name, "1-PORT"
    std::optional<SysfsDevice> published_; // what sysfs shows while on the bus
    mutable std::mutex mutex_;
    mutable std::condition_variable presence_;
    UsbModel usb_;
    std::vector<LogEntry> log_;
    std::vector<std::unique_ptr<Node>> nodes_;
    unsigned devnum_ = 0;     // 0 while off the bus
    unsigned generation_ = 0; // counts appearances on the bus
    unsigned next_handle_ = 1;
    bool unplugged_ = false;
    bool stopped_ = false;
};

} // namespace qsim
