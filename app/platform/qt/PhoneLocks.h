// Phone locks as flock()s on files in a folder of the user's own: one file,
// "phones.lock", for every phone, which a claim of one port holds shared and
// a claim of all holds alone; and one file per port, "port-PORT.lock", which
// its claim holds alone. The holder writes its process id into the file it
// holds alone, for the process it turns away; when that holder has been
// killed, the process still holding the file open (its tool) is named
// instead. The files are opened close-on-exec, so that only a tool the claim
// is handed to inherits them.
#pragma once

#include "platform/PhoneLock.h"

#include <QString>

namespace platform {

// Where the locks live: "quorvel-flasher" in the user's runtime folder
// ($XDG_RUNTIME_DIR, an absolute path), else in /run/user/UID, else
// /tmp/quorvel-flasher-UID.
QString phoneLockFolder();

// Claims the phone on `port`, or every phone when `port` is empty, without
// waiting. The folder is made private to the user if missing; one that is not
// a folder, not the user's or open to others is refused.
PhoneClaim claimPhone(const QString &folder, const QString &port);

} // namespace platform
