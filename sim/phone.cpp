#include "phone_impl.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>

namespace qsim {
namespace {

// Turns the kernel style result into what a system call returns: 18 gives result 18 with errno 0,
// and -ENODEV gives -1 with errno ENODEV.
void finish(UMockdevIoctlClient *client, int rc) {
    if (rc < 0)
        umockdev_ioctl_client_complete(client, -1, -rc);
    else
        umockdev_ioctl_client_complete(client, rc, 0);
}

// Handlers must never block the worker thread: late work runs from a timer on its context.
void call_later(std::chrono::milliseconds delay, std::function<void()> work) {
    // The timer lands on the calling thread's default context, so this has to be called from the
    // thread that should run the work.
    GSource *source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()> *>(data))();
            // Makes the timer fire once. Removing the source also runs the destroy callback below,
            // which frees the heap copy of the work; that holds too if the source is destroyed
            // before it fires.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    GMainContext *context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
    // The context holds its own reference after the attach, so this only gives up the local one.
    g_source_unref(source);
}

void finish_later(UMockdevIoctlClient *client, int rc, std::chrono::milliseconds delay) {
    if (delay.count() == 0)
        return finish(client, rc);
    // Keeps the client object alive until the timer has answered, even if the file is closed
    // meanwhile. The handle's cleanup hangs on that object, so closed() waits for this reference
    // as well. The timer drops it without holding mutex_, which closed() needs to lock.
    g_object_ref(client);
    call_later(delay, [client, rc] {
        finish(client, rc);
        g_object_unref(client);
    });
}

// The client's copy of an ioctl argument of type T, or null when it cannot be read.
template <typename T> UMockdevIoctlData *resolve_arg(UMockdevIoctlData *arg) {
    // The result is a reference the caller must release, which the handlers do with g_autoptr.
    // They turn null into -EFAULT.
    return umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
}

Handle *handle_of(UMockdevIoctlClient *client) {
    // Relies on connected() having attached the handle under this same key when the file was
    // opened.
    return static_cast<Handle *>(g_object_get_data(G_OBJECT(client), "qsim-handle"));
}

void on_connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer node) {
    auto *n = static_cast<Node *>(node);
    n->phone->connected(*n, client);
}

gboolean on_ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer node) {
    static_cast<Node *>(node)->phone->ioctl(*handle_of(client), client);
    // TRUE tells umockdev that the request is taken care of. The completion may follow later from
    // a timer, but each path has to complete the client once, or the calling program hangs in its
    // ioctl.
    return TRUE;
}

gboolean on_read(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer node) {
    static_cast<Node *>(node)->phone->read(*handle_of(client), client);
    return TRUE;
}

} // namespace

Node::~Node() {
    // Gives back the reference that appear() got from umockdev_ioctl_base_new().
    if (handler)
        g_object_unref(handler);
}

Phone::Impl::Impl(Testbed::Impl &bed, const PhoneConfig &config, unsigned port)
    : bed_(bed), config_(config),
      port_path_(std::to_string(Testbed::Impl::kBus) + "-" + std::to_string(port)), usb_(config) {}

// Kept apart from the constructor because a client can open the node as soon as it is visible, and
// connected() then calls shared_from_this(), which works only once a shared_ptr owns the object.
void Phone::Impl::plug_in() {
    std::lock_guard<std::mutex> lock(mutex_);
    appear();
}

void Phone::Impl::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes later appear() and plug() calls do nothing, including an appear() from a reset timer
    // still pending. Clearing devnum_ makes the open handles dead; the testbed's files are not
    // touched here.
    stopped_ = true;
    devnum_ = 0;
    presence_.notify_all();
}

// A new node with a new device number; attached before it becomes visible, and in sysfs
// with its udev events once the node is there, as udev announces a device.
void Phone::Impl::appear() {
    if (unplugged_ || stopped_ || devnum_ != 0)
        return;
    auto node = std::make_unique<Node>();
    node->phone = this;
    node->devnum = bed_.allocate_devnum();
    node->generation = ++generation_;
    node->path = Testbed::Impl::node_path(node->devnum);
    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "client-connected", G_CALLBACK(on_connected), node.get());
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(on_ioctl), node.get());
    g_signal_connect(node->handler, "handle-read", G_CALLBACK(on_read), node.get());
    bed_.attach(node->path, node->handler);
    bed_.write_node(node->path, usb_.usbfs_file(), config_.node_mode, config_.root_owned_node);
    published_ = sysfs_device(usb_.usbfs_file(), Testbed::Impl::kBus, node->devnum, port_path_,
                              config_.no_strings ? std::string() : config_.serial);
    bed_.publish(*published_, config_.timing.bind_delay);
    devnum_ = node->devnum;
    nodes_.push_back(std::move(node));
    presence_.notify_all();
}

// The node disappears from scans; handles on it are dead from now on.
void Phone::Impl::leave_bus() {
    if (devnum_ == 0)
        return;
    bed_.remove_node(Testbed::Impl::node_path(devnum_));
    if (published_)
        bed_.withdraw(*published_, config_.timing.remove_delay);
    published_.reset();
    bed_.release_devnum(devnum_);
    devnum_ = 0;
}

bool Phone::Impl::alive(const Handle &handle) const {
    // A handle opened in generation 1 dies when a reset clears devnum_. When the phone returns as
    // generation 2 the number is nonzero again, but 1 no longer matches 2, so the old handle stays
    // dead.
    return devnum_ != 0 && handle.node->generation == generation_;
}

void Phone::Impl::record(LogEntry entry, const Handle &handle) {
    // Taken from the handle's own node and not from devnum_, so a request on a dead handle is
    // logged under the device it was opened on. The caller holds mutex_.
    entry.devnum = handle.node->devnum;
    entry.handle = handle.id;
    log_.push_back(entry);
}

void Phone::Impl::connected(Node &node, UMockdevIoctlClient *client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handle shares ownership of the Impl, so a file left open can still be served and closed
    // after the Phone object is gone. Ids count up and are not reused.
    auto *handle = new Handle{next_handle_++, shared_from_this(), &node, 0};
    // umockdev drops its client object when the file is closed (or the process ends).
    g_object_set_data_full(G_OBJECT(client), "qsim-handle", handle, [](gpointer p) {
        auto *closed = static_cast<Handle *>(p);
        // closed() must return before the delete: it unlocks mutex_, and deleting the handle may
        // drop the last reference to the Impl that holds this mutex.
        closed->phone->closed(*closed);
        delete closed;
    });
}

// Closing the file releases the handle's claims, as the kernel does.
void Phone::Impl::closed(const Handle &handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs for dead handles too. Because ids are unique, closing an old handle cannot release
    // claims of a newer one.
    usb_.close(handle.id);
}

void Phone::Impl::ioctl(Handle &handle, UMockdevIoctlClient *client) {
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    const gulong request = umockdev_ioctl_client_get_request(client);
    // The mutex is not taken here because each handler locks it itself and std::mutex is not
    // recursive.
    switch (request) {
    case USBDEVFS_CONNECTINFO:
        return connect_info(handle, client, arg);
    case USBDEVFS_CONTROL:
        return control(handle, client, arg);
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
        return interface_call(handle, client, arg, request);
    case USBDEVFS_SETINTERFACE:
        return set_interface(handle, client, arg);
    case USBDEVFS_GETDRIVER:
        return get_driver(handle, client, arg);
    case USBDEVFS_RESET:
        return reset(handle, client);
    default: {
        std::lock_guard<std::mutex> lock(mutex_);
        // A dead handle gets -ENODEV even for an unsupported request, so a client can tell a lost
        // device from a missing ioctl. Neither case is logged.
        finish(client, alive(handle) ? -ENOTTY : -ENODEV);
    }
    }
}

void Phone::Impl::read(Handle &handle, UMockdevIoctlClient *client) {
    UMockdevIoctlData *buffer = umockdev_ioctl_client_get_arg(client);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alive(handle))
        return finish(client, -ENODEV);
    const Bytes &file = usb_.usbfs_file();
    // Reads continue where the handle's last one ended. With a 100 byte file and 64 byte reads,
    // the client gets 64, then 36, then 0 for end of file. Reads are not logged.
    const std::size_t left = file.size() - std::min(handle.read_offset, file.size());
    const std::size_t count =
        std::min<std::size_t>(left, static_cast<std::size_t>(buffer->data_len));
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(handle.read_offset), count,
                buffer->data);
    handle.read_offset += count;
    finish(client, static_cast<int>(count));
}

void Phone::Impl::connect_info(Handle &handle, UMockdevIoctlClient *client,
                               UMockdevIoctlData *arg) {
    g_autoptr(UMockdevIoctlData) data = resolve_arg<usbdevfs_connectinfo>(arg);
    std::lock_guard<std::mutex> lock(mutex_);
    // An unreadable argument is reported before a dead handle, as in the other handlers that take
    // one. This query leaves no log entry.
    if (!data)
        return finish(client, -EFAULT);
    if (!alive(handle))
        return finish(client, -ENODEV);
    auto *info = reinterpret_cast<usbdevfs_connectinfo *>(data->data);
    info->devnum = handle.node->devnum;
    info->slow = 0;
    finish(client, 0);
}

void Phone::Impl::control(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
    g_autoptr(UMockdevIoctlData) data = resolve_arg<usbdevfs_ctrltransfer>(arg);
    if (!data)
        return finish(client, -EFAULT);
    auto *ctrl = reinterpret_cast<usbdevfs_ctrltransfer *>(data->data);
    const Setup setup{ctrl->bRequestType, ctrl->bRequest, ctrl->wValue, ctrl->wIndex,
                      ctrl->wLength};
    g_autoptr(UMockdevIoctlData) buffer = nullptr;
    if (setup.length > 0 && setup.length <= 4096) {
        // The argument struct itself holds a pointer to the client's data, so a second resolve
        // follows that field. A request with wLength 0 skips this and passes a null pointer to the
        // model.
        buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_ctrltransfer, data),
                                             setup.length, nullptr);
        if (!buffer)
            return finish(client, -EFAULT);
    }

    std::lock_guard<std::mutex> lock(mutex_);
    // This result stands when the handle is dead, so the failed attempt is still logged and
    // answered like any other request.
    ControlResult r{-ENODEV, {}, false};
    if (alive(handle))
        r = usb_.control(handle.id, setup, buffer ? buffer->data : nullptr, Clock::now());
    // Only device-to-host requests bring data back. The buffer has room for wLength bytes, so the
    // reply must not be longer.
    if (!r.data.empty())
        std::memcpy(buffer->data, r.data.data(), r.data.size());
    LogEntry entry;
    entry.kind = LogEntry::Kind::Control;
    entry.request_type = setup.request_type;
    entry.request = setup.request;
    entry.value = setup.value;
    entry.index = setup.index;
    entry.length = setup.length;
    entry.result = r.result;
    record(entry, handle);
    // Handled like a pulled cable: with unplugged_ set, a pending appear() does nothing and only
    // plug() brings the phone back. The client still gets this request's result afterwards.
    if (r.vanish) {
        unplugged_ = true;
        leave_bus();
    }
    finish_later(client, r.result, config_.timing.control_latency);
}

void Phone::Impl::interface_call(Handle &handle, UMockdevIoctlClient *client,
                                 UMockdevIoctlData *arg, gulong request) {
    g_autoptr(UMockdevIoctlData) data = resolve_arg<unsigned int>(arg);
    if (!data)
        return finish(client, -EFAULT);
    // All three requests pass a single unsigned int: an interface number for claim and release, a
    // configuration value otherwise. The log keeps it in the interface field in each case.
    const unsigned value = *reinterpret_cast<unsigned int *>(data->data);
    std::lock_guard<std::mutex> lock(mutex_);
    LogEntry entry;
    entry.interface = value;
    int rc = -ENODEV;
    if (request == USBDEVFS_CLAIMINTERFACE) {
        entry.kind = LogEntry::Kind::Claim;
        if (alive(handle))
            rc = usb_.claim(handle.id, value);
    } else if (request == USBDEVFS_RELEASEINTERFACE) {
        entry.kind = LogEntry::Kind::Release;
        if (alive(handle))
            rc = usb_.release(handle.id, value);
    } else {
        entry.kind = LogEntry::Kind::SetConfiguration;
        if (alive(handle))
            rc = usb_.set_configuration(static_cast<int>(value));
    }
    entry.result = rc;
    record(entry, handle);
    // Claims stay in the kernel; SET_CONFIGURATION goes over the wire.
    finish_later(client, rc,
                 entry.kind == LogEntry::Kind::SetConfiguration ? config_.timing.control_latency
                                                                : std::chrono::milliseconds(0));
}

void Phone::Impl::set_interface(Handle &handle, UMockdevIoctlClient *client,
                                UMockdevIoctlData *arg) {
    g_autoptr(UMockdevIoctlData) data = resolve_arg<usbdevfs_setinterface>(arg);
    if (!data)
        return finish(client, -EFAULT);
    const auto *set = reinterpret_cast<usbdevfs_setinterface *>(data->data);
    std::lock_guard<std::mutex> lock(mutex_);
    LogEntry entry;
    entry.kind = LogEntry::Kind::SetInterface;
    entry.interface = set->interface;
    entry.altsetting = set->altsetting;
    // The entry is written for a dead handle as well, with -ENODEV as its result.
    entry.result =
        alive(handle) ? usb_.set_interface(handle.id, set->interface, set->altsetting) : -ENODEV;
    record(entry, handle);
    finish_later(client, entry.result, config_.timing.control_latency);
}

void Phone::Impl::get_driver(Handle &handle, UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
    g_autoptr(UMockdevIoctlData) data = resolve_arg<usbdevfs_getdriver>(arg);
    if (!data)
        return finish(client, -EFAULT);
    auto *query = reinterpret_cast<usbdevfs_getdriver *>(data->data);
    std::lock_guard<std::mutex> lock(mutex_);
    LogEntry entry;
    entry.kind = LogEntry::Kind::GetDriver;
    entry.interface = query->interface;
    std::string name;
    entry.result = alive(handle) ? usb_.driver(query->interface, name) : -ENODEV;
    // The name is copied only on success; snprintf cuts it to the field and always terminates it.
    if (entry.result == 0)
        std::snprintf(query->driver, sizeof query->driver, "%s", name.c_str());
    record(entry, handle);
    // Answered without delay, because the kernel knows the bound driver and sends nothing to the
    // device.
    finish(client, entry.result);
}

// A reset drops every claim and sets alternate setting 0. When the descriptors
// change the phone re-enumerates: it leaves the bus and comes back with a new node.
void Phone::Impl::reset(Handle &handle, UMockdevIoctlClient *client) {
    std::lock_guard<std::mutex> lock(mutex_);
    LogEntry entry;
    entry.kind = LogEntry::Kind::Reset;
    // The configured error is returned before usb_.reset() is called, so claims and DFU state stay
    // as they were. It is a positive errno value, negated here, and a dead handle takes precedence
    // over it.
    if (!alive(handle) || config_.reset_errno != 0) {
        entry.result = alive(handle) ? -config_.reset_errno : -ENODEV;
        record(entry, handle);
        return finish(client, entry.result);
    }
    if (usb_.reset(Clock::now()) == ResetEffect::SameDescriptors) {
        // The node stays, so the handle remains usable after this reset.
        entry.result = 0;
    } else {
        // The old handle is dead in either case, since the phone leaves the bus next. The setting
        // only decides whether the client learns that from this call or from its next request.
        entry.result = config_.reset_replugs ? 0 : -ENODEV;
        leave_bus();
        if (!config_.never_returns)
            call_later(config_.timing.return_time, [self = shared_from_this()] {
                std::lock_guard<std::mutex> relock(self->mutex_);
                // An exception must not travel through GLib's C code that runs the timer, so it
                // ends here and the phone stays off the bus.
                try {
                    self->appear();
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "emulated phone: cannot come back on the bus: %s\n",
                                 e.what());
                }
            });
    }
    record(entry, handle);
    finish_later(client, entry.result, config_.timing.reset_time);
}

std::vector<LogEntry> Phone::Impl::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void Phone::Impl::clear_log() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

std::vector<std::uint8_t> Phone::Impl::partition(unsigned alt) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return usb_.dfu().partition(alt);
}

void Phone::Impl::set_partition(unsigned alt, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    usb_.dfu().set_partition(alt, std::move(bytes));
}

// Not const, because asking for the state first carries out the timed transitions that are due by
// now.
DfuState Phone::Impl::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return usb_.dfu().state(Clock::now());
}

DfuStatus Phone::Impl::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike state(), this does not advance the timed transitions, so it gives the status as last
    // updated.
    return usb_.dfu().status();
}

Mode Phone::Impl::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return usb_.dfu().mode();
}

unsigned Phone::Impl::devnum() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devnum_;
}

std::string Phone::Impl::devnode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devnum_ == 0 ? std::string() : Testbed::Impl::node_path(devnum_);
}

unsigned Phone::Impl::open_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Derived from the handle ids: after three opens the next id is 4, so the answer is 3. Closing
    // a file does not lower it, and it runs on across re-enumerations.
    return next_handle_ - 1;
}

bool Phone::Impl::wait_present(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases mutex_ while it sleeps, so appear() can run. The condition is checked
    // first, so a phone already present returns true at once.
    return presence_.wait_for(lock, timeout, [this] { return devnum_ != 0; });
}

bool Phone::Impl::unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unplugged_)
        return false;
    // Also works in the gap of a re-enumeration: leave_bus() finds nothing to remove, and the flag
    // stops the pending timer from bringing the phone back.
    unplugged_ = true;
    leave_bus();
    return true;
}

// A re-enumeration still pending finds the phone on the bus and does nothing.
bool Phone::Impl::plug(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!unplugged_ || stopped_)
        return false;
    unplugged_ = false;
    // Must come before appear(), which publishes the descriptors usb_ holds at that moment and so
    // needs those of the new mode.
    usb_.power_on(mode);
    appear();
    return true;
}

// Private, so phones are made through the friend class Testbed. The methods below add no locking,
// as Impl takes the mutex itself.
Phone::Phone(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Phone::~Phone() = default;
std::vector<LogEntry> Phone::log() const {
    return impl_->log();
}
void Phone::clear_log() {
    impl_->clear_log();
}
std::vector<std::uint8_t> Phone::partition(unsigned alt) const {
    return impl_->partition(alt);
}
void Phone::set_partition(unsigned alt, std::vector<std::uint8_t> bytes) {
    impl_->set_partition(alt, std::move(bytes));
}
DfuState Phone::state() const {
    return impl_->state();
}
DfuStatus Phone::status() const {
    return impl_->status();
}
Mode Phone::mode() const {
    return impl_->mode();
}
unsigned Phone::devnum() const {
    return impl_->devnum();
}
std::string Phone::devnode() const {
    return impl_->devnode();
}
unsigned Phone::open_count() const {
    return impl_->open_count();
}
bool Phone::wait_present(std::chrono::milliseconds timeout) const {
    return impl_->wait_present(timeout);
}
bool Phone::unplug() {
    return impl_->unplug();
}
bool Phone::plug(Mode mode) {
    return impl_->plug(mode);
}
// This and config() hand out references, not copies like the getters above, so callers must not
// keep them beyond the phone's life.
const std::string &Phone::port_path() const {
    return impl_->port_path();
}
const PhoneConfig &Phone::config() const {
    return impl_->config();
}

} // namespace qsim
