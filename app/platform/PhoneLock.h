// A claim on a phone, across processes: while one job holds it, no other job
// of this user, in this process or another, window or command, sends that
// phone anything. A claim names the port of the phone its tool is told to
// use; a tool told no port takes whichever phone it finds, so its claim
// covers every phone.
#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace platform {

class PhoneLock {
  public:
    // Closes this process's hold; a tool that inherited the descriptors keeps
    // the claim until it ends.
    virtual ~PhoneLock() = default;
    // What a tool must inherit so that the claim lasts as long as it runs,
    // also when this process ends first.
    virtual QList<int> descriptors() const = 0;
    // For a job whose tools have all ended: clears the holder's name, so that
    // nobody is sent to this process, and lets the phone go.
    virtual void release() = 0;
};

// The answer to a claim: the lock, or why there is none.
struct PhoneClaim {
    std::unique_ptr<PhoneLock> lock; // set when the phone is ours now
    qint64 holder = 0;               // when another process holds it: its id, 0 if unknown
    QString error;                   // when no claim can be made at all: why
    bool busy() const { return !lock && error.isEmpty(); }
};

} // namespace platform
