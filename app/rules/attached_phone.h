// A phone attached to the computer, as udev announces it: a value that the
// presence rules, the watcher and the faces share.
#pragma once

#include <QString>

namespace phones {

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

} // namespace phones
