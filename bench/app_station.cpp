// The flash station in the window: a 4 MiB image written into the kernel
// partition of four emulated phones at once by Flash All Phones, against one
// phone alone written by Flash, each phone in a real phone's timing, with the
// real fwxfer. The window (the real controller and window on the offscreen
// platform) runs in a child process of its own, so that its peak memory is
// its own; the phones live in this one. Alternating rounds; prints each
// round, the medians, their ratio, and the window's peak memory (VmHWM)
// before and after the jobs.
//
//   bench_app_station [ROUNDS]     (default: 5)
#include "FlashBench.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "measure.h"
#include "platform/Desktop.h"
#include "platform/qt/QtServices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double timeTarget = 1.15;
constexpr double memoryTargetKiB = 5 * 1024;

// Every question answered with its default button.
class Confirming : public platform::Desktop {
  public:
    using Desktop::runAlertPanel;
    int runAlertPanel(const QString &, const QString &, const QString &, const QString &,
                      const QString &) override {
        return 1;
    }
    int runWarningAlertPanel(const QString &, const QString &, const QString &, const QString &,
                             const QString &) override {
        return 1;
    }
    int runCriticalAlertPanel(const QString &, const QString &, const QString &,
                              const QString &) override {
        return 1;
    }
    QString runOpenPanel(const QStringList &) override { return {}; }
    bool openURL(const QString &) override { return false; }
    bool selectFile(const QString &, const QString &) override { return false; }
};

// The window's side: waits for `phones` phones, flashes them (Flash for one,
// Flash All Phones for several) and prints "MS IDLE_KIB END_KIB".
int runWindow(int argc, char **argv) {
    const int phones = std::atoi(argv[2]);
    bench::nameApplication();
    QApplication app(argc, argv);
    Confirming desktop;
    platform::QtServices services{platform::Bundle(QString::fromLocal8Bit(argv[3]))};
    services.setUdevRuntimeDir(QString::fromLocal8Bit(argv[4]));
    AppController controller(desktop, services);
    MainWindow window(controller);
    window.findChild<QComboBox *>("repositoryView")->lineEdit()->setText("http://srv/dir");
    QComboBox *region = window.findChild<QComboBox *>("region");
    region->setCurrentIndex(region->findData(int(bench::kernelAlt)));
    QCoreApplication::processEvents();
    window.findChild<QTableView *>("table")->selectRow(0);
    const Session &session = controller.session();
    if (!QTest::qWaitFor([&] { return int(session.phones().phones().size()) == phones; }, 20000)) {
        std::fprintf(stderr, "the window sees %zu phones, not %d\n",
                     session.phones().phones().size(), phones);
        return 1;
    }
    const long idle = bench::peakRssKiB();
    const auto start = std::chrono::steady_clock::now();
    if (phones == 1)
        controller.flash();
    else
        controller.flashAllPhones();
    if (int(session.station().jobCount()) != phones) {
        std::fprintf(stderr, "%zu jobs started, not %d\n", session.station().jobCount(), phones);
        return 1;
    }
    if (!QTest::qWaitFor([&] { return !session.station().job(); }, 120000)) {
        std::fprintf(stderr, "the jobs did not end\n");
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f %ld %ld\n", ms, idle, bench::peakRssKiB());
    return 0;
}

struct Run {
    double ms = 0;
    long idleKiB = 0, endKiB = 0;
};

// One round: a testbed of `phones` phones, the window flashing them.
Run flashPhones(int phones, const fs::path &dir, const std::string &image, const char *self) {
    const qsim::PhoneConfig config = bench::flashPhoneConfig();
    qsim::Testbed bed;
    std::vector<qsim::Phone *> attached;
    for (int k = 0; k < phones; ++k)
        attached.push_back(&bed.add_phone(config));
    if (!bed.settle())
        throw std::runtime_error("udev did not announce the phones");
    const fs::path bundle = dir / "bundle";
    bench::writeBundleTool(bundle, bed.client_env());

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const std::string count = std::to_string(phones);
    const std::vector<std::string> bedEnv = bed.client_env();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        for (const std::string &entry : bedEnv)
            putenv(const_cast<char *>(entry.c_str()));
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_LOGGING_RULES", "quorvel.*.info=false", 1);
        execl(self, self, "--window", count.c_str(), bundle.c_str(), bed.root_dir().c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the window did not flash the phones");
    for (const qsim::Phone *phone : attached)
        if (!bench::holdsImage(*phone, image))
            throw std::runtime_error("a partition does not hold the image");
    Run run;
    if (std::sscanf(text.c_str(), "%lf %ld %ld", &run.ms, &run.idleKiB, &run.endKiB) != 3)
        throw std::runtime_error("the window said: " + text);
    return run;
}

void runRounds(int rounds, const char *self) {
    const bench::ScratchFolder scratch("qf-bench-station");
    const fs::path &dir = scratch.path();
    const std::string image = bench::randomImage();
    bench::cacheImage(dir, image);

    std::vector<double> one, four;
    std::vector<double> growthPerJob;
    for (int round = 0; round < rounds; ++round) {
        const Run alone = flashPhones(1, dir, image, self);
        const Run all = flashPhones(4, dir, image, self);
        one.push_back(alone.ms);
        four.push_back(all.ms);
        // What each job adds to the window's peak: four jobs against one.
        growthPerJob.push_back(double(all.endKiB - alone.endKiB) / 3.0);
        std::printf("round %d: one phone %.0f ms (peak %ld -> %ld KiB), four phones %.0f ms "
                    "(peak %ld -> %ld KiB)\n",
                    round + 1, alone.ms, alone.idleKiB, alone.endKiB, all.ms, all.idleKiB,
                    all.endKiB);
        std::fflush(stdout);
    }
    const double ratio = bench::median(four) / bench::median(one);
    const double growth = bench::median(growthPerJob);
    std::printf("4 MiB, medians of %d rounds: one phone %.0f ms, four at once %.0f ms, ratio "
                "%.3f, %s %.2fx; peak memory per further job %.0f KiB, %s %.0f KiB\n",
                rounds, bench::median(one), bench::median(four), ratio,
                ratio <= timeTarget ? "within" : "OVER", timeTarget, growth,
                growth < memoryTargetKiB ? "within" : "OVER", memoryTargetKiB);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--window") == 0)
        return runWindow(argc, argv);
    // The testbed announces the phones' re-enumerations only from a process
    // under umockdev's preload.
    qsim::run_under_preload(argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    try {
        runRounds(rounds > 0 ? rounds : 5, argv[0]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_app_station: %s\n", e.what());
        return 1;
    }
    return 0;
}
