#include "phone_impl.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/un.h>
#include <unistd.h>

namespace qsim {

const char *const kPreload = "libumockdev-preload.so.0";

bool under_preload() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, kPreload);
}

// The preload comes before a sanitizer's run-time library, which must be told to allow it.
void run_under_preload(char **argv) {
    if (under_preload())
        return;
    const char *others = std::getenv("LD_PRELOAD");
    std::string preload = kPreload;
    if (others && *others)
        preload += std::string(":") + others;
    std::string asan = "verify_asan_link_order=0";
    if (const char *options = std::getenv("ASAN_OPTIONS"); options && *options)
        asan = std::string(options) + ":" + asan;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "%s: cannot start under %s: %s\n", argv[0], kPreload,
                 std::strerror(errno));
    std::exit(1);
}

namespace {

constexpr unsigned kBus = Testbed::Impl::kBus;
constexpr unsigned kHubDevnum = 1;
constexpr unsigned kLastDevnum = 127;
const char *const kOwnerFile = "qsim-owner";
const char *const kSubsystem = "usb";
constexpr unsigned kHubNodeMode = 0664;

// The start time of a process (clock ticks after boot), empty if it does not
// exist; with the pid it names the process even when pids are reused.
std::string start_time(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos)
        return {};
    std::istringstream fields(text.substr(end_of_name + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return field;
}

const char *const kRemovingPrefix = ".qsim-removing.";

// A testbed claimed for removal by a cleaner that died before it finished.
bool abandoned_removal(const std::string &name) {
    if (name.rfind(kRemovingPrefix, 0) != 0)
        return false;
    const pid_t cleaner = static_cast<pid_t>(std::atol(name.substr(name.rfind('.') + 1).c_str()));
    return cleaner > 0 && start_time(cleaner).empty();
}

// The owner recorded in a testbed folder is gone.
bool owner_gone(const std::filesystem::path &dir) {
    std::ifstream owner(dir / kOwnerFile);
    pid_t pid = 0;
    std::string started;
    if (!(owner >> pid >> started) || pid <= 0)
        return false; // not ours, or still being set up
    return start_time(pid) != started;
}

// A testbed whose owner was killed stays behind; remove those of dead owners.
void remove_stale_testbeds(const std::filesystem::path &tmp) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(tmp, ec)) {
        const std::string name = entry.path().filename().string();
        if (abandoned_removal(name)) {
            std::filesystem::remove_all(entry.path(), ec);
            continue;
        }
        if (name.rfind("umockdev.", 0) != 0 || !owner_gone(entry.path()))
            continue;
        // Renaming first lets exactly one of several cleaners remove it, and the name goes at once.
        const std::filesystem::path doomed =
            tmp / (kRemovingPrefix + name + "." + std::to_string(getpid()));
        std::filesystem::rename(entry.path(), doomed, ec);
        if (!ec)
            std::filesystem::remove_all(doomed, ec);
    }
}

// The root hub answers the scan (device number, descriptors) and nothing else.
struct HubReader {
    std::size_t offset = 0;
};

void hub_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer) {
    g_object_set_data_full(G_OBJECT(client), "qsim-hub", new HubReader,
                           [](gpointer p) { delete static_cast<HubReader *>(p); });
}

gboolean hub_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer) {
    if (umockdev_ioctl_client_get_request(client) != USBDEVFS_CONNECTINFO) {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
    g_autoptr(UMockdevIoctlData) data = umockdev_ioctl_data_resolve(
        umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_connectinfo), nullptr);
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    auto *info = reinterpret_cast<usbdevfs_connectinfo *>(data->data);
    info->devnum = kHubDevnum;
    info->slow = 0;
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

gboolean hub_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer) {
    static const Bytes file = root_hub_file();
    auto *reader = static_cast<HubReader *>(g_object_get_data(G_OBJECT(client), "qsim-hub"));
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(client);
    const std::size_t left = file.size() - std::min(reader->offset, file.size());
    const std::size_t count =
        std::min<std::size_t>(left, static_cast<std::size_t>(buffer->data_len));
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(reader->offset), count, buffer->data);
    reader->offset += count;
    umockdev_ioctl_client_complete(client, static_cast<glong>(count), 0);
    return TRUE;
}

} // namespace

Testbed::Impl::Impl() {
    remove_stale_testbeds(g_get_tmp_dir());
    testbed_ = umockdev_testbed_new();
    // The testbed sets UMOCKDEV_DIR for this process. umockdev reads its own sysfs through
    // libudev to send uevents, which needs the variable in a process under its preload;
    // elsewhere only children get it, through client_env().
    if (!under_preload())
        g_unsetenv("UMOCKDEV_DIR");
    g_autofree gchar *root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root;
    const std::string longest_socket = root_ + "/ioctl" + node_path(kLastDevnum);
    if (longest_socket.size() >= sizeof(sockaddr_un{}.sun_path)) {
        shutdown();
        throw std::runtime_error(
            "temporary folder path too long for the emulated phone's sockets: " + longest_socket);
    }
    std::ofstream(root_ + "/" + kOwnerFile) << getpid() << ' ' << start_time(getpid()) << '\n';

    hub_ = umockdev_ioctl_base_new();
    g_signal_connect(hub_, "client-connected", G_CALLBACK(hub_connected), nullptr);
    g_signal_connect(hub_, "handle-ioctl", G_CALLBACK(hub_ioctl), nullptr);
    g_signal_connect(hub_, "handle-read", G_CALLBACK(hub_read), nullptr);
    attach(node_path(kHubDevnum), hub_);
    write_node(node_path(kHubDevnum), root_hub_file(), kHubNodeMode, false);
    publish(sysfs_device(root_hub_file(), kBus, kHubDevnum, "usb" + std::to_string(kBus)),
            std::chrono::milliseconds(0));
}

Testbed::Impl::~Impl() {
    shutdown();
}

void Testbed::Impl::shutdown() {
    timeline_.stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (testbed_) {
        g_object_unref(testbed_);
        testbed_ = nullptr;
    }
    if (hub_) {
        g_object_unref(hub_);
        hub_ = nullptr;
    }
}

// Like the kernel: the next number after the last one given, wrapping, skipping those in use.
unsigned Testbed::Impl::allocate_devnum() {
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned devnum = last_devnum_;
    for (unsigned tries = kHubDevnum; tries < kLastDevnum; ++tries) {
        devnum = devnum >= kLastDevnum ? kHubDevnum + 1 : devnum + 1;
        if (in_use_.insert(devnum).second) {
            last_devnum_ = devnum;
            return devnum;
        }
    }
    throw std::runtime_error("no free device number left on the emulated bus");
}

void Testbed::Impl::release_devnum(unsigned devnum) {
    std::lock_guard<std::mutex> lock(mutex_);
    in_use_.erase(devnum);
}

std::string Testbed::Impl::node_path(unsigned devnum) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", kBus, devnum);
    return path;
}

std::string Testbed::Impl::host_path(const std::string &devnode) const {
    return root_ + devnode;
}

// A reused device number gets a new handler; handles on the old node keep their connection.
void Testbed::Impl::attach(const std::string &devnode, UMockdevIoctlBase *handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    g_autoptr(GError) error = nullptr;
    if (!served_.insert(devnode).second &&
        !umockdev_testbed_detach_ioctl(testbed_, devnode.c_str(), &error))
        throw std::runtime_error("cannot reuse " + devnode + ": " + error->message);
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), handler, &error))
        throw std::runtime_error("cannot serve " + devnode + ": " + error->message);
}

void Testbed::Impl::write_node(const std::string &devnode, const Bytes &content, unsigned mode,
                               bool root_owned) {
    const std::filesystem::path path = host_path(devnode);
    std::filesystem::create_directories(path.parent_path());
    // Written under a dot name first: scans skip dot names, so nobody reads half a node.
    const std::filesystem::path hidden = path.parent_path() / ("." + path.filename().string());
    std::ofstream(hidden, std::ios::binary)
        .write(reinterpret_cast<const char *>(content.data()),
               static_cast<std::streamsize>(content.size()));
    std::filesystem::permissions(hidden, static_cast<std::filesystem::perms>(mode));
    if (root_owned && chown(hidden.c_str(), 0, 0) != 0) {
        const std::string why = " to root (the emulator must run as root for that): ";
        const std::string reason = std::strerror(errno);
        std::filesystem::remove(hidden);
        throw std::runtime_error("cannot give " + devnode + why + reason);
    }
    std::filesystem::rename(hidden, path);
}

void Testbed::Impl::remove_node(const std::string &devnode) {
    std::error_code ec;
    std::filesystem::remove(host_path(devnode), ec);
}

unsigned Testbed::Impl::allocate_port() {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_port_++;
}

namespace {

// NAME, VALUE, NAME, VALUE, ..., null: the form umockdev takes.
std::vector<gchar *> pairs(const Fields &fields) {
    std::vector<gchar *> list;
    for (const auto &[name, value] : fields) {
        list.push_back(const_cast<gchar *>(name.c_str()));
        list.push_back(const_cast<gchar *>(value.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

std::string syspath_of(const SysfsEntry &entry) {
    return "/sys/devices/" + entry.path;
}

// The uevent file as the kernel writes it: NAME=VALUE lines, the node's name below /dev.
std::string uevent_text(const Fields &fields) {
    std::string text;
    for (const auto &[name, value] : fields)
        text += name + "=" +
                (name == "DEVNAME" && value.rfind("/dev/", 0) == 0 ? value.substr(5) : value) +
                "\n";
    return text;
}

} // namespace

void Testbed::Impl::add_entry(const SysfsEntry &entry) {
    const Fields added = event_properties(entry, "add");
    std::vector<gchar *> attributes = pairs(entry.attributes);
    std::vector<gchar *> properties = pairs(added);
    // umockdev sends the "add" event once the attributes are written.
    g_free(umockdev_testbed_add_devicev(testbed_, kSubsystem, entry.path.c_str(), nullptr,
                                        attributes.data(), properties.data()));
}

// umockdev sends what the uevent file holds: it is rewritten for each event.
void Testbed::Impl::send_event(const SysfsEntry &entry, const std::string &action) {
    const std::string syspath = syspath_of(entry);
    std::ofstream(root_ + syspath + "/uevent", std::ios::trunc)
        << uevent_text(event_properties(entry, action));
    umockdev_testbed_uevent(testbed_, syspath.c_str(), action.c_str());
}

void Testbed::Impl::remove_entry(const SysfsEntry &entry) {
    send_event(entry, "remove");
    umockdev_testbed_remove_device(testbed_, syspath_of(entry).c_str());
}

// The interfaces' drivers first: the device's driver binds them while it binds.
void Testbed::Impl::bind(const SysfsDevice &device) {
    for (const SysfsEntry &interface : device.interfaces)
        if (!interface.driver.empty())
            send_event(interface, "bind");
    send_event(device.device, "bind");
}

// Device first, then its interfaces, as the kernel registers them.
void Testbed::Impl::add(const SysfsDevice &device) {
    const std::string syspath = syspath_of(device.device);
    // The binary attribute is in place before the device's "add" event.
    std::error_code ec; // a step on the timeline must not throw
    std::filesystem::create_directories(root_ + syspath, ec);
    Bytes descriptors = device.descriptors;
    umockdev_testbed_set_attribute_binary(testbed_, syspath.c_str(), "descriptors",
                                          descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    add_entry(device.device);
    for (const SysfsEntry &interface : device.interfaces)
        add_entry(interface);
}

// As the kernel disconnects a device: its interfaces go, then its driver.
void Testbed::Impl::unbind(const SysfsDevice &device) {
    for (auto it = device.interfaces.rbegin(); it != device.interfaces.rend(); ++it) {
        if (!it->driver.empty())
            send_event(*it, "unbind");
        remove_entry(*it);
    }
    send_event(device.device, "unbind");
}

void Testbed::Impl::publish(const SysfsDevice &device, std::chrono::milliseconds bind_delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!testbed_)
        return;
    const std::string syspath = syspath_of(device.device);
    timeline_.then(syspath, std::chrono::milliseconds(0), [this, device] { add(device); });
    timeline_.then(syspath, bind_delay, [this, device] { bind(device); });
}

void Testbed::Impl::withdraw(const SysfsDevice &device, std::chrono::milliseconds remove_delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!testbed_)
        return;
    const std::string syspath = syspath_of(device.device);
    timeline_.then(syspath, std::chrono::milliseconds(0), [this, device] { unbind(device); });
    timeline_.then(syspath, remove_delay, [this, entry = device.device] { remove_entry(entry); });
}

bool Testbed::Impl::settle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return timeline_.wait_idle(lock, timeout);
}

// umockdev makes each listener's stand-in for udev's netlink socket in the testbed folder,
// so it gets /tmp's permissions: every account may add its own there, none remove another's.
void Testbed::Impl::open_to_every_account() {
    std::filesystem::permissions(root_,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
}

Testbed::Testbed() : impl_(std::make_unique<Impl>()) {}

Testbed::~Testbed() {
    // umockdev's worker thread outlives the testbed: phones stop touching it first.
    for (const auto &phone : phones_)
        phone->impl_->stop();
    impl_->shutdown();
}

Phone &Testbed::add_phone(const PhoneConfig &config) {
    auto impl = std::make_shared<Phone::Impl>(*impl_, config, impl_->allocate_port());
    impl->plug_in();
    phones_.push_back(std::unique_ptr<Phone>(new Phone(impl)));
    return *phones_.back();
}

bool Testbed::settle(std::chrono::milliseconds timeout) {
    return impl_->settle(timeout);
}

void Testbed::open_to_every_account() {
    impl_->open_to_every_account();
}

std::vector<std::string> Testbed::client_env() const {
    return {"UMOCKDEV_DIR=" + impl_->root(), std::string("LD_PRELOAD=") + kPreload,
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

const std::string &Testbed::root_dir() const {
    return impl_->root();
}

} // namespace qsim
