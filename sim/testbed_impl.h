// The umockdev side of a testbed, shared by the phones on it.
#pragma once

#include "descriptors.h"
#include "phone.h"

#include <umockdev.h>

#include <mutex>
#include <set>
#include <string>

namespace qsim {

class Testbed::Impl {
  public:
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
    void write_node(const std::string &devnode, const Bytes &content);
    void remove_node(const std::string &devnode);
    const std::string &root() const { return root_; }

  private:
    std::string host_path(const std::string &devnode) const;

    std::mutex mutex_;
    UMockdevTestbed *testbed_ = nullptr;
    UMockdevIoctlBase *hub_ = nullptr;
    std::string root_;
    std::set<unsigned> in_use_;    // device numbers of the nodes on the bus
    unsigned last_devnum_ = 1;     // 1 is the root hub
    std::set<std::string> served_; // node paths with a handler attached
};

} // namespace qsim
