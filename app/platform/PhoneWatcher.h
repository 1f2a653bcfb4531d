// Which phones are attached, in which mode, and whether this account may open
// them: what the window's status line shows. The watcher only reads what the
// system publishes about devices; it never opens one, so that a flash in
// progress is never disturbed.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace platform {

// A USB device with a DFU interface (class 0xfe, subclass 0x01).
struct AttachedPhone {
    enum class Mode {
        Normal,   // the run-time DFU interface (protocol 1)
        Flashing, // DFU mode (protocol 2)
    };
    QString portPath; // the kernel's name of its port, e.g. "1-2.3"
    Mode mode = Mode::Normal;
    quint16 vendor = 0;
    quint16 product = 0;
    bool accessible = false; // this account may open its device node to read and write
    QString serial = {};     // its serial number string; empty when it has none
};

inline bool operator==(const AttachedPhone &a, const AttachedPhone &b) {
    return a.portPath == b.portPath && a.mode == b.mode && a.vendor == b.vendor &&
           a.product == b.product && a.accessible == b.accessible && a.serial == b.serial;
}

inline bool operator!=(const AttachedPhone &a, const AttachedPhone &b) {
    return !(a == b);
}

class PhoneWatcher {
  public:
    virtual ~PhoneWatcher() = default;
    // False when the system gives no word of devices coming and going.
    virtual bool watching() const = 0;
    // The phones attached now, in order of their port paths.
    virtual std::vector<AttachedPhone> phones() const = 0;
    // Called from the event loop whenever phones() may have changed.
    virtual void setChangedCallback(std::function<void()> changed) = 0;
};

} // namespace platform
