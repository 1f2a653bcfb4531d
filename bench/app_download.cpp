// Downloads a large image from a server on 127.0.0.1 through the real window
// and controller, and sets its time against curl writing the same body to
// /dev/null and to a file, in the same run; the application downloads it once
// as a plain image and once verified against a SHA256SUMS beside it, whose
// time is set against `openssl dgst -sha256` of the same file. Then, with 8
// threads of this process kept busy, the verified download again, round by
// round. Each of the application's downloads runs in a child process of its
// own, so that its peak memory is its own.
//   bench_app_download [MiB] [rounds]
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/QtDesktop.h"
#include "http_server.h"
#include "measure.h"
#include "platform/qt/QtServices.h"
#include "process.h"
#include "rules/sha256.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The peak resident memory of this process in KiB, as the kernel counts it.
long peakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The child: the application downloads `url` into the cache folder of its
// environment, then prints the seconds from load to the end, its peak memory
// before the load (the idle window) and at the end, and removes the file.
// The image's folder is refreshed first; with `verified`, its listing links a
// SHA256SUMS that the download is checked against, otherwise nothing.
int downloadOnce(int argc, char *argv[], const QString &url, qint64 expected, bool verified) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::QtDesktop desktop;
    platform::QtServices services(platform::Bundle(QDir::tempPath()));
    AppController controller(desktop, services);
    MainWindow window(controller);
    const QString folder = url.left(url.lastIndexOf(QLatin1Char('/')) + 1);
    window.findChild<QComboBox *>(QStringLiteral("repositoryView"))->lineEdit()->setText(folder);
    controller.refresh();
    while (controller.refreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.findChild<QTableView *>(QStringLiteral("table"))->selectRow(0);

    const long idle = peakRssKiB();
    const Clock::time_point start = Clock::now();
    controller.load();
    if (controller.session().downloads().downloads().empty())
        return 2;
    while (!controller.session().downloads().downloads().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const QString path = controller.cachePath(url);
    controller.session().model().numberOfRowsInTableView(); // the rows, rebuilt after the download
    const bool complete =
        QFileInfo(path).size() == expected &&
        (!verified || controller.session().model().tableViewToolTip(QStringLiteral("status"), 0));
    QFile::remove(path);
    if (!complete)
        return 3;
    std::printf("%.3f %ld %ld\n", seconds, idle, peakRssKiB());
    return 0;
}

// curl's own transfer time for the body, in seconds.
double curlSeconds(const std::string &url, const std::string &output) {
    const qf_test::ProcessResult result = qf_test::run_process(
        {"curl", "--silent", "--show-error", "--fail", "-o", output, "-w", "%{time_total}", url},
        {}, std::chrono::minutes(5));
    if (!qf_test::exited_with(result, 0))
        throw std::runtime_error("curl: " + qf_test::describe(result));
    return std::stod(result.out);
}

// The wall-clock time of `openssl dgst -sha256` over the file, in seconds.
double opensslSeconds(const std::string &path) {
    const Clock::time_point start = Clock::now();
    const qf_test::ProcessResult result =
        qf_test::run_process({"openssl", "dgst", "-sha256", path}, {}, std::chrono::minutes(5));
    if (!qf_test::exited_with(result, 0))
        throw std::runtime_error("openssl: " + qf_test::describe(result));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Threads that keep as many cores busy while they live.
class BusyThreads {
  public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t work = 0;
                while (!stop_)
                    work = work * 6364136223846793005u + 1;
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread &thread : threads_)
            thread.join();
    }
    BusyThreads(const BusyThreads &) = delete;
    BusyThreads &operator=(const BusyThreads &) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Writes the image and answers its SHA-256.
QByteArray writeImage(const std::string &path, std::size_t mib) {
    std::ofstream out(path, std::ios::binary);
    const std::string block = qf_test::pattern_bytes(1 << 20, 7);
    Sha256 hash;
    for (std::size_t i = 0; i < mib; ++i) {
        out.write(block.data(), std::streamsize(block.size()));
        hash.addData(QByteArrayView(block.data(), qsizetype(block.size())));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return hash.hexDigest();
}

// One run of the application in a child process: its seconds, its idle and
// its final peak memory in KiB; nothing when it failed.
std::optional<std::array<double, 3>> applicationRound(const char *self, const std::string &url,
                                                      long long bytes, const qf_test::TempDir &dir,
                                                      bool verified) {
    const qf_test::ProcessResult child = qf_test::run_process(
        {self, "--child", url, std::to_string(bytes), verified ? "verified" : "plain"},
        {"XDG_CACHE_HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.path(),
         "XDG_RUNTIME_DIR=" + dir.path()},
        std::chrono::minutes(5));
    double seconds = 0;
    long idle = 0, rss = 0;
    if (!qf_test::exited_with(child, 0) ||
        std::sscanf(child.out.c_str(), "%lf %ld %ld", &seconds, &idle, &rss) != 3) {
        std::fprintf(stderr, "application download failed: %s\n", qf_test::describe(child).c_str());
        return std::nullopt;
    }
    return std::array<double, 3>{seconds, double(idle), double(rss)};
}

} // namespace

// The rounds and the summary; throws when the set-up or curl fails.
int benchmark(const char *self, std::size_t mib, int rounds) {
    const qf_test::TempDir dir;
    const std::string image = dir.file("image.bin");
    const QByteArray digest = writeImage(image, mib);
    const long long bytes = (long long)mib << 20;

    qf_test::HttpServer server;
    qf_test::HttpResponse response;
    response.body_file = image;
    server.route("/img/u-boot-bench.bin", response);
    server.route("/plain/u-boot-bench.bin", response);
    qf_test::HttpResponse page;
    page.body = "<a href=\"u-boot-bench.bin\">u-boot-bench.bin</a> 17-Aug-2007 12:34  512M\n";
    server.route("/plain/", page);
    page.body += "<a href=\"SHA256SUMS\">SHA256SUMS</a> 17-Aug-2007 12:34  1K\n";
    server.route("/img/", page);
    qf_test::HttpResponse sums;
    sums.body = digest.toStdString() + "  u-boot-bench.bin\n";
    server.route("/img/SHA256SUMS", sums);
    const std::string url = server.url("/img/u-boot-bench.bin");
    curlSeconds(url, "/dev/null"); // the image is in the page cache from here on

    std::vector<double> toNull, toFile, app, verifiedApp, hash;
    double peak = 0, idlePeak = 0, verifiedPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        toNull.push_back(curlSeconds(url, "/dev/null"));
        toFile.push_back(curlSeconds(url, dir.file("curl.bin")));
        std::remove(dir.file("curl.bin").c_str());

        const auto plain =
            applicationRound(self, server.url("/plain/u-boot-bench.bin"), bytes, dir, false);
        const auto verified = applicationRound(self, url, bytes, dir, true);
        if (!plain || !verified)
            return 1;
        app.push_back((*plain)[0]);
        verifiedApp.push_back((*verified)[0]);
        hash.push_back(opensslSeconds(image));
        peak = std::max(peak, (*plain)[2]);
        idlePeak = std::max(idlePeak, (*plain)[1]);
        verifiedPeak = std::max(verifiedPeak, (*verified)[2]);
        std::printf("round %d: curl /dev/null %.3f s, curl file %.3f s, application %.3f s, "
                    "verified %.3f s, openssl %.3f s, peak RSS %.1f MB (idle %.1f MB, verified "
                    "%.1f MB)\n",
                    round + 1, toNull.back(), toFile.back(), app.back(), verifiedApp.back(),
                    hash.back(), (*plain)[2] * 1024 / 1e6, (*plain)[1] * 1024 / 1e6,
                    (*verified)[2] * 1024 / 1e6);
    }

    std::vector<double> loaded;
    {
        const BusyThreads busy(8);
        for (int round = 0; round < rounds; ++round) {
            const auto verified = applicationRound(self, url, bytes, dir, true);
            if (!verified)
                return 1;
            loaded.push_back((*verified)[0]);
            std::printf("loaded round %d: verified %.3f s\n", round + 1, loaded.back());
        }
    }

    const double null = bench::median(toNull), file = bench::median(toFile),
                 ours = bench::median(app), verified = bench::median(verifiedApp),
                 hashing = bench::median(hash), loadedMedian = bench::median(loaded),
                 slowest = *std::max_element(loaded.begin(), loaded.end());
    std::printf("\n%zu MiB, median of %d rounds:\n", mib, rounds);
    std::printf("  curl -o /dev/null  %.3f s  %.0f MiB/s\n", null, double(mib) / null);
    std::printf("  curl -o FILE       %.3f s  %.0f MiB/s\n", file, double(mib) / file);
    std::printf("  application        %.3f s  %.0f MiB/s\n", ours, double(mib) / ours);
    std::printf("  ratio to /dev/null %.2f (target 1.15), to FILE %.2f\n", ours / null,
                ours / file);
    std::printf("  openssl dgst       %.3f s  %.0f MiB/s\n", hashing, double(mib) / hashing);
    std::printf("  verified           %.3f s  %.0f MiB/s, %.2f x the larger of the plain download "
                "and openssl (target 1.10)\n",
                verified, double(mib) / verified, verified / std::max(ours, hashing));
    std::printf("  verified, 8 busy threads: median %.3f s, slowest %.3f s, %.2f x the median "
                "(target 1.3)\n",
                loadedMedian, slowest, slowest / loadedMedian);
    std::printf("  peak RSS           %.1f MB (target under 40 MB), idle window %.1f MB, "
                "verified %.1f MB\n",
                peak * 1024 / 1e6, idlePeak * 1024 / 1e6, verifiedPeak * 1024 / 1e6);
    return 0;
}

int main(int argc, char *argv[]) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return downloadOnce(argc, argv, QString::fromLocal8Bit(argv[2]), std::stoll(argv[3]),
                            std::string(argv[4]) == "verified");
    try {
        const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 512;
        const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
        if (argc > 3 || mib < 1 || rounds < 1)
            throw std::invalid_argument("bad arguments");
        return benchmark(argv[0], mib, rounds);
    } catch (const std::invalid_argument &) {
        std::fprintf(stderr, "usage: bench_app_download [MiB] [rounds], both at least 1\n");
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_app_download: %s\n", error.what());
        return 1;
    }
}
