// The command line's exit statuses, as the manual page lists them.
#pragma once

namespace cli {

enum ExitStatus {
    Done = 0,
    Failed = 1,         // the job failed: the tool, a verification, a download
    Usage = 2,          // the command line is wrong
    PhoneNotChosen = 3, // several phones are attached and none was chosen
    PhoneBusy = 4,      // another process is flashing the phone
    UnknownKey = 5,     // keys remove: no trusted key has the fingerprint
    SystemKey = 6,      // keys remove: the key is the system's, not the user's
    NotSigned = 7,      // Require Signed Images: no trusted key signed the image
};

} // namespace cli
