// Prints the phones the udev watcher sees, as the account that runs it sees
// them: one line at the start and one at each change the watcher reports,
// "PORT MODE VENDOR:PRODUCT access|no-access" for each phone, joined by ", ",
// or "none". Ends when its standard input ends.
//   presence-probe UDEV_RUNTIME_DIR
#include "platform/qt/QtUdevPhoneWatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

void printPhones(const platform::PhoneWatcher &watcher) {
    QStringList phones;
    for (const platform::AttachedPhone &phone : watcher.phones())
        phones << QString::asprintf(
            "%s %s %04x:%04x %s", qPrintable(phone.portPath),
            phone.mode == platform::AttachedPhone::Mode::Flashing ? "flashing" : "normal",
            phone.vendor, phone.product, phone.accessible ? "access" : "no-access");
    std::printf("%s\n", phones.isEmpty() ? "none" : qPrintable(phones.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: presence-probe UDEV_RUNTIME_DIR\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    platform::QtUdevPhoneWatcher watcher(QString::fromLocal8Bit(argv[1]));
    if (!watcher.watching()) {
        std::printf("not watching\n");
        return 1;
    }
    watcher.setChangedCallback([&watcher] { printPhones(watcher); });
    printPhones(watcher);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return QCoreApplication::exec();
}
