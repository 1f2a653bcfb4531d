// Measures the phone status line against the emulated phone, through the real
// libudev inside the umockdev testbed:
//   - plug-to-label latency: from the phone's plug-in (the udev "add" event
//     is sent) until the window's status line says "normal mode", and from
//     its unplugging (the "unbind" event) until it says "No phone connected";
//     median and worst of 20 each;
//   - idle: with the phone attached and nothing changing, the main thread's
//     wake-ups (voluntary context switches) and the process's CPU time over
//     10 s of the event loop.
// Runs the real window and controller on the offscreen platform. Starts itself
// again under umockdev's preload library, which the testbed needs.
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/QtDesktop.h"
#include "measure.h"
#include "phone.h"
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int rounds = 20;
constexpr int idleMs = 10000;

// Runs the event loop until the status line contains `text`; the milliseconds it took.
double waitForStatus(const QLabel &status, const QString &text) {
    QElapsedTimer timer;
    timer.start();
    while (!status.text().contains(text)) {
        if (timer.elapsed() > 5000) {
            std::fprintf(stderr, "bench_app_presence: no \"%s\" after 5 s\n", qPrintable(text));
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

long mainThreadWakeUps() {
    std::ifstream status("/proc/self/task/" + std::to_string(getpid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(std::strlen("voluntary_ctxt_switches:")));
    return -1;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void printTimes(const char *what, std::vector<double> times) {
    const double worst = *std::max_element(times.begin(), times.end());
    std::printf("%-44s median %7.2f ms   worst %7.2f ms   (goal 100 ms)  %s\n", what,
                bench::median(times), worst, worst <= 100 ? "within" : "OVER");
}

} // namespace

int main(int argc, char **argv) {
    qsim::run_under_preload(argv);
    bench::TemporaryHome home;
    QApplication app(argc, argv);
    bench::nameApplication();
    qsim::Testbed bed;
    platform::QtDesktop desktop;
    platform::QtServices services(platform::Bundle::mainBundle());
    services.setUdevRuntimeDir(QString::fromStdString(bed.root_dir()));
    AppController controller(desktop, services);
    MainWindow window(controller);
    const QLabel &status = *window.findChild<QLabel *>(QStringLiteral("phoneStatus"));

    qsim::Phone &phone = bed.add_phone();
    waitForStatus(status, QStringLiteral("normal mode"));
    std::vector<double> plugs, unplugs;
    // Each step starts once udev has sent the last one's events ("bind", "remove"), so that
    // the times are the watcher's and not the wait for a device's events to follow each other.
    for (int i = 0; i < rounds; ++i) {
        bed.settle();
        phone.unplug();
        unplugs.push_back(waitForStatus(status, QStringLiteral("No phone connected")));
        bed.settle();
        phone.plug(qsim::Mode::Runtime);
        plugs.push_back(waitForStatus(status, QStringLiteral("normal mode")));
    }
    printTimes("plug-in to \"normal mode\"", plugs);
    printTimes("unplugging to \"No phone connected\"", unplugs);

    bed.settle();
    QCoreApplication::processEvents();
    const long wakeUpsBefore = mainThreadWakeUps();
    const double cpuBefore = cpuMs();
    QTimer::singleShot(idleMs, &app, &QCoreApplication::quit);
    QApplication::exec();
    // The one timer that ends the measurement wakes the thread once.
    const long wakeUps = mainThreadWakeUps() - wakeUpsBefore - 1;
    std::printf("idle for %d s: main thread woken %ld times (goal 0), CPU %.1f ms\n", idleMs / 1000,
                wakeUps, cpuMs() - cpuBefore);
    return 0;
}
