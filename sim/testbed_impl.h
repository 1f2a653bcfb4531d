// The umockdev side of a testbed, shared by the phones on it.
#pragma once

#include "descriptors.h"
#include "phone.h"
#include "sysfs_device.h"

#include <umockdev.h>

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
    // Make the node visible to scans, and hide it again.
    void write_node(const std::string &devnode, const Bytes &content, unsigned mode);
    void remove_node(const std::string &devnode);
    // Add the device and its interfaces to sysfs, sending udev "add" events as the kernel
    // and udev do; and take them away again with "remove" events, interfaces first.
    void publish(const SysfsDevice &device);
    void withdraw(const SysfsDevice &device);
    const std::string &root() const { return root_; }
    // The next free port of the root hub.
    unsigned allocate_port();

  private:
    std::string host_path(const std::string &devnode) const;
    void add_entry(const SysfsEntry &entry);
    void remove_entry(const SysfsEntry &entry);

    std::mutex mutex_;
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *hub_ = nullptr;
    std::string root_;
    std::set<unsigned> in_use_;    // device numbers of the nodes on the bus
    unsigned last_devnum_ = 1;     // 1 is the root hub
    std::set<std::string> served_; // node paths with a handler attached
    unsigned next_port_ = 1;       // root hub port of the next phone
};

} // namespace qsim
