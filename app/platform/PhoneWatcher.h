// Which phones are attached, in which mode, and whether this account may open
// them: what the window's status line shows. The watcher only reads what the
// system publishes about devices; it never opens one, so that a flash in
// progress is never disturbed.
#pragma once

#include "rules/attached_phone.h"

#include <functional>
#include <vector>

namespace platform {

// A phone as the watcher sees it (a value type of the rules).
using AttachedPhone = phones::AttachedPhone;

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
