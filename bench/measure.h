// Timing, reporting and the temporary home shared by the application's
// benchmarks.
#pragma once

#include "Info.h"
#include "median.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The median wall-clock time of `count` calls of `work`, in milliseconds;
// `prepare` runs before each call, outside the timing.
template <typename Prepare, typename Work> double medianMs(int count, Prepare prepare, Work work) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return median(std::move(times));
}

template <typename Work> double medianMs(int count, Work work) {
    return medianMs(
        count, [] {}, work);
}

// The peak resident memory of this process in KiB, as the kernel counts it
// (VmHWM); -1 when it cannot be read.
inline long peakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// One line: a time against its baseline, their ratio, and whether the ratio
// is within the target.
inline void report(const char *what, double ms, const char *baseline, double baselineMs,
                   double target) {
    const double ratio = ms / baselineMs;
    std::printf("%-48s %9.2f ms   %-32s %9.2f ms   ratio %5.2f  %s %.1fx\n", what, ms, baseline,
                baselineMs, ratio, ratio <= target ? "within" : "OVER", target);
}

// Points the application's cache and settings into `home`, and chooses the
// offscreen platform unless another is set. Call before the QApplication.
inline void useTemporaryHome(const QString &home) {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The names under which the application keeps its settings.
inline void nameApplication() {
    QApplication::setOrganizationName(QString::fromUtf8(info::organisation));
    QApplication::setApplicationName(QString::fromUtf8(info::application));
}

// A temporary home for one benchmark run, made before the QApplication: the
// application's cache and settings go into it under the application's names.
// Exits the program when the folder cannot be made.
class TemporaryHome {
  public:
    TemporaryHome() {
        if (!dir_.isValid()) {
            std::fprintf(stderr, "bench: cannot create a temporary folder\n");
            std::exit(1);
        }
        useTemporaryHome(dir_.path());
        nameApplication();
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

} // namespace bench
