// Prints the phones the udev watcher sees, one line each, as this account
// sees them: "PORT MODE VENDOR:PRODUCT access|no-access". Run as root, it
// first gives up the capabilities that let root open any file, so that the
// device nodes' permissions decide as they do for a user.
//   presence-probe UDEV_RUNTIME_DIR
#include "platform/qt/QtUdevPhoneWatcher.h"

#include <QCoreApplication>
#include <cstdio>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool dropFileCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: presence-probe UDEV_RUNTIME_DIR\n");
        return 2;
    }
    if (geteuid() == 0 && !dropFileCapabilities()) {
        std::perror("presence-probe: capset");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const platform::QtUdevPhoneWatcher watcher(QString::fromLocal8Bit(argv[1]));
    if (!watcher.watching())
        std::printf("not watching\n");
    for (const platform::AttachedPhone &phone : watcher.phones())
        std::printf("%s %s %04x:%04x %s\n", qPrintable(phone.portPath),
                    phone.mode == platform::AttachedPhone::Mode::Flashing ? "flashing" : "normal",
                    phone.vendor, phone.product, phone.accessible ? "access" : "no-access");
    return 0;
}
