/*
 * Keeps the map of attached phones, keyed by syspath, and feeds it from two sources through the
 * same phones::applyEvent: the enumeration at start and the monitor's events afterwards. Each udev
 * device passes through phoneOf, which reads it into a phone or nothing before the device's
 * reference is released. When udev or the monitor cannot be had, notifier_ stays null and the map
 * empty. Only readEvents calls the changed callback, so the phones found at start are learned from
 * phones().
 */
#include "platform/qt/QtUdevPhoneWatcher.h"

#include "platform/qt/Log.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <libudev.h>
#include <unistd.h>

namespace platform {
namespace {

QString udevProperty(udev_device *device, const char *name) {
    return QString::fromUtf8(udev_device_get_property_value(device, name));
}

// udev gives the ids as hexadecimal digits without a prefix: "1a2b" becomes 0x1a2b, 6699. A
// property that is missing reads as an empty string and gives 0.
quint16 hexProperty(udev_device *device, const char *name) {
    return static_cast<quint16>(udevProperty(device, name).toUInt(nullptr, 16));
}

// Opening the node would disturb a flash in progress; its permissions say enough.
bool mayOpen(udev_device *device) {
    const char *node = udev_device_get_devnode(device);
    return node != nullptr && access(node, R_OK | W_OK) == 0;
}

QString syspathOf(udev_device *device) {
    return QString::fromUtf8(udev_device_get_syspath(device));
}

} // namespace

void QtUdevPhoneWatcher::UdevDeleter::operator()(udev *u) const {
    udev_unref(u);
}

void QtUdevPhoneWatcher::UdevDeleter::operator()(udev_monitor *m) const {
    udev_monitor_unref(m);
}

QtUdevPhoneWatcher::QtUdevPhoneWatcher(const QString &udevRuntimeDir, QObject *parent)
    : QObject(parent), udev_(udev_new()) {
    // Without udev the status line says so; there is nothing to log.
    if (!udev_ || !QFileInfo(udevRuntimeDir).isDir())
        return;
    // The monitor first, so that no change between the enumeration and it goes unseen.
    if (!startMonitor())
        return;
    enumerate();
}

QtUdevPhoneWatcher::~QtUdevPhoneWatcher() = default;

bool QtUdevPhoneWatcher::startMonitor() {
    // The "udev" source delivers events after udev's rules have run, so the ID_ properties and the
    // node's permissions that phoneOf reads are set by then. The filter goes in before receiving
    // is enabled, and its device type keeps out the events of a device's single interfaces.
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_.get()) < 0) {
        qCWarning(lcFlasher) << "cannot listen to udev: the phone's presence is not watched";
        monitor_.reset();
        return false;
    }
    notifier_ =
        new QSocketNotifier(udev_monitor_get_fd(monitor_.get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void QtUdevPhoneWatcher::enumerate() {
    udev_enumerate *scan = udev_enumerate_new(udev_.get());
    udev_enumerate_add_match_subsystem(scan, "usb");
    udev_enumerate_add_match_property(scan, "DEVTYPE", "usb_device");
    udev_enumerate_scan_devices(scan);
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
        // A device unplugged since the scan gives null here and is passed over. The entry's name
        // is its syspath, and belongs to the scan.
        udev_device *device =
            udev_device_new_from_syspath(udev_.get(), udev_list_entry_get_name(entry));
        if (device) {
            // Found present: as if it had just been added.
            phones::applyEvent(phones_, QStringLiteral("add"), syspathOf(device), phoneOf(device));
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(scan);
}

// Every event the notifier saw is read before the one report, which comes only when
// the phones changed.
void QtUdevPhoneWatcher::readEvents() {
    bool changed = false;
    // The monitor's socket does not block: null means the queue is empty and ends the loop.
    while (udev_device *device = udev_monitor_receive_device(monitor_.get())) {
        const QString action = QString::fromUtf8(udev_device_get_action(device));
        // The |= applies the event even when an earlier one already changed the map; a
        // short-circuiting || would skip it.
        changed |= phones::applyEvent(phones_, action, syspathOf(device), phoneOf(device));
        udev_device_unref(device);
    }
    if (changed && changed_)
        changed_();
}

std::optional<AttachedPhone> QtUdevPhoneWatcher::phoneOf(udev_device *device) {
    const std::optional<AttachedPhone::Mode> mode =
        phones::modeOfInterfaces(udevProperty(device, "ID_USB_INTERFACES"));
    if (!mode)
        return std::nullopt;
    // The node's access is tested now and stored, so a later change of its permissions is not seen
    // before another event for the device.
    return AttachedPhone{QString::fromUtf8(udev_device_get_sysname(device)),
                         *mode,
                         hexProperty(device, "ID_VENDOR_ID"),
                         hexProperty(device, "ID_MODEL_ID"),
                         mayOpen(device),
                         udevProperty(device, "ID_SERIAL_SHORT")};
}

std::vector<AttachedPhone> QtUdevPhoneWatcher::phones() const {
    std::vector<AttachedPhone> list;
    for (const auto &[syspath, phone] : phones_)
        list.push_back(phone);
    phones::sortByPort(list);
    return list;
}

} // namespace platform
