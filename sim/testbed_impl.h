// The umockdev side of a testbed, shared by the phones on it.
#pragma once

#include "descriptors.h"
#include "phone.h"

#include <umockdev.h>

#include <mutex>
#include <string>

namespace qsim {

class Testbed::Impl {
  public:
    Impl();
    ~Impl();
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    void shutdown();            // stop serving: frees the umockdev testbed and its folder
    unsigned allocate_devnum(); // the next unused device number on the bus
    static std::string node_path(unsigned devnum); // "/dev/bus/usb/001/NNN"
    void attach(const std::string &devnode,
                UMockdevIoctlBase *handler);                           // serve a node's usbfs calls
    void write_node(const std::string &devnode, const Bytes &content); // make the node visible
    void remove_node(const std::string &devnode);                      // hide the node from scans
    const std::string &root() const { return root_; }

  private:
    std::string host_path(const std::string &devnode) const;

    std::mutex mutex_;
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *hub_ = nullptr;
    std::string root_;
    unsigned next_devnum_ = 2; // 1 is the root hub
};

} // namespace qsim
