// Downloads a large image from a server on 127.0.0.1 through the real window
// and controller, and sets its time against curl writing the same body to
// /dev/null and to a file, in the same run; the application downloads it once
// as a plain image and once verified against a SHA256SUMS beside it, whose
// time is set against `openssl dgst -sha256` of the same file. Then, with 8
// threads of this process kept busy, the verified download again, round by
// round. Each of the application's downloads runs in a child process of its
// own, so that its peak memory is its own.
//   bench_app_download [MiB] [rounds]
#include "WindowLoad.h"
#include "http_server.h"
#include "measure.h"
#include "process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whether the image was cached as verified: its status has a tool tip then.
bool isVerified(const bench::WindowLoad &load) {
    if (load.statusToolTip.empty())
        std::fprintf(stderr, "the verified download was not cached as verified\n");
    return !load.statusToolTip.empty();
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

} // namespace

// The rounds and the summary; throws when the set-up or curl fails.
int benchmark(int, char *argv[], std::size_t mib, int rounds) {
    const char *const self = argv[0];
    const qf_test::TempDir dir;
    const std::string image = dir.file("image.bin");
    const QByteArray digest = bench::writeImage(image, mib);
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
            bench::loadInChild(self, server.url("/plain/u-boot-bench.bin"), bytes, dir.path());
        const auto verified = bench::loadInChild(self, url, bytes, dir.path());
        if (!plain || !verified || !isVerified(*verified))
            return 1;
        app.push_back(plain->seconds);
        verifiedApp.push_back(verified->seconds);
        hash.push_back(opensslSeconds(image));
        peak = std::max(peak, double(plain->peakKiB));
        idlePeak = std::max(idlePeak, double(plain->idleKiB));
        verifiedPeak = std::max(verifiedPeak, double(verified->peakKiB));
        std::printf("round %d: curl /dev/null %.3f s, curl file %.3f s, application %.3f s, "
                    "verified %.3f s, openssl %.3f s, peak RSS %.1f MB (idle %.1f MB, verified "
                    "%.1f MB)\n",
                    round + 1, toNull.back(), toFile.back(), app.back(), verifiedApp.back(),
                    hash.back(), plain->peakKiB * 1024 / 1e6, plain->idleKiB * 1024 / 1e6,
                    verified->peakKiB * 1024 / 1e6);
    }

    std::vector<double> loaded;
    {
        const BusyThreads busy(8);
        for (int round = 0; round < rounds; ++round) {
            const auto verified = bench::loadInChild(self, url, bytes, dir.path());
            if (!verified || !isVerified(*verified))
                return 1;
            loaded.push_back(verified->seconds);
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
    return bench::loadBenchmarkMain(argc, argv, "bench_app_download", 512, 5, benchmark);
}
