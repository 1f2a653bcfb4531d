// The umockdev side of a testbed, shared by the phones on it.
#pragma once

#include "descriptors.h"
#include "phone.h"
#include "sysfs_device.h"
#include "timeline.h"

#include <umockdev.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>

namespace qsim {

class Testbed::Impl {
  public:
    static constexpr unsigned kBus = 1; // the one bus of the testbed

    Impl();
    ~Impl();
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    // Stop serving: frees the umockdev testbed and its folder.
    void shutdown();
    // The next free device number after the last one given, wrapping; and its release.
    unsigned allocate_devnum();
    void release_devnum(unsigned devnum);
    // "/dev/bus/usb/001/NNN"
    static std::string node_path(unsigned devnum);
    // Serve a node's usbfs calls with a handler (before the node becomes visible).
    void attach(const std::string &devnode, UMockdevIoctlBase *handler);
    // Make the node visible to scans, owned by root or by whoever runs this; and hide it again.
    void write_node(const std::string &devnode, const Bytes &content, unsigned mode,
                    bool root_owned);
    void remove_node(const std::string &devnode);
    // Add the device and its interfaces to sysfs with udev's "add" events, then after
    // `bind_delay` its "bind" events, as the kernel and udev send them.
    void publish(const SysfsDevice &device, std::chrono::milliseconds bind_delay);
    // Take them away: the interfaces' "remove" events, the device's "unbind", and after
    // `remove_delay` its "remove". The events of one path follow each other in order:
    // a device published again on its path waits for the "remove".
    void withdraw(const SysfsDevice &device, std::chrono::milliseconds remove_delay);
    // Wait until every udev event due so far is sent; false after the time-out.
    bool settle(std::chrono::milliseconds timeout);
    // Let every account read the testbed and follow its events.
    void open_to_every_account();
    const std::string &root() const { return root_; }
    // The next free port of the root hub.
    unsigned allocate_port();

  private:
    std::string host_path(const std::string &devnode) const;
    void add_entry(const SysfsEntry &entry);
    void send_event(const SysfsEntry &entry, const std::string &action);
    void remove_entry(const SysfsEntry &entry);
    // The steps of publish() and withdraw(), each with mutex_ held.
    void add(const SysfsDevice &device);
    void bind(const SysfsDevice &device);
    void unbind(const SysfsDevice &device);

    std::mutex mutex_;
    Timeline timeline_{mutex_}; // udev's later events; every step holds mutex_
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *hub_ = nullptr;
    std::string root_;
    std::set<unsigned> in_use_;    // device numbers of the nodes on the bus
    unsigned last_devnum_ = 1;     // 1 is the root hub
    std::set<std::string> served_; // node paths with a handler attached
    unsigned next_port_ = 1;       // root hub port of the next phone
};

} // namespace qsim
