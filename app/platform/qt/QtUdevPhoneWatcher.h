// The phone watcher on libudev: one enumeration of the USB devices at start,
// then udev's event monitor read through a socket notifier on the event loop.
// Nothing polls and no timer runs; no device is ever opened. The callback comes
// only when the phones changed: udev announces each device twice ("add", then
// "bind") and ends it twice ("unbind", then "remove").
#pragma once

#include "platform/PhoneWatcher.h"
#include "rules/phone_presence.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QSocketNotifier;
struct udev;
struct udev_device;
struct udev_monitor;

namespace platform {

class QtUdevPhoneWatcher : public QObject, public PhoneWatcher {
  public:
    // Watches when udev runs, that is when its run-time folder exists.
    explicit QtUdevPhoneWatcher(const QString &udevRuntimeDir = QStringLiteral("/run/udev"),
                                QObject *parent = nullptr);
    ~QtUdevPhoneWatcher() override;

    bool watching() const override { return notifier_ != nullptr; }
    std::vector<AttachedPhone> phones() const override;
    void setChangedCallback(std::function<void()> changed) override {
        changed_ = std::move(changed);
    }

  private:
    bool startMonitor();
    void enumerate();
    void readEvents();
    // What a device shows of itself now: a phone, or nothing when it is none.
    static std::optional<AttachedPhone> phoneOf(udev_device *device);

    struct UdevDeleter {
        void operator()(udev *u) const;
        void operator()(udev_monitor *m) const;
    };
    std::unique_ptr<udev, UdevDeleter> udev_;
    std::unique_ptr<udev_monitor, UdevDeleter> monitor_;
    QSocketNotifier *notifier_ = nullptr; // child of this object, null while not watching
    phones::Known phones_;
    std::function<void()> changed_;
};

} // namespace platform
