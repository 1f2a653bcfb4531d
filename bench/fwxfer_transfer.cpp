// fwxfer transfer benchmark: downloads 16 MiB and 128 MiB into the emulated phone in
// blocks of 4096 bytes and reads them back. Prints, per size, the download's wall time
// against the pauses the tool must make (5 ms after each block's status request), the
// upload throughput, and the peak resident memory of each fwxfer process.
//
//   bench_fwxfer_transfer [MiB ...]     (default: 16 128)
#include "phone.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t block_size = 4096;
constexpr double pause_per_block_s = 0.005;

struct Run {
    double seconds = 0;
    long peak_rss_kib = 0;
};

// Runs fwxfer with its output discarded; returns wall time and the peak RSS that
// /usr/bin/time reports for it. (The rusage of a child forked from this process would
// count the pages it shared with this large parent before its exec.)
Run run_fwxfer(const std::vector<std::string> &env, const std::vector<std::string> &args,
               const std::string &rss_path) {
    std::vector<std::string> argv{"/usr/bin/time", "-f", "%M", "-o", rss_path, FWXFER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        for (const std::string &entry : env) {
            putenv(const_cast<char *>(entry.c_str()));
        }
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char *> cargv;
        for (const std::string &arg : argv) {
            cargv.push_back(const_cast<char *>(arg.c_str()));
        }
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("fwxfer " + args.back() + " failed");
    }
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream(rss_path) >> run.peak_rss_kib;
    return run;
}

std::string random_image(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937_64 generator(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t value = generator();
        std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
}

void bench_size(std::size_t mib) {
    const std::size_t size = mib * MiB;
    char dir_template[] = "/tmp/fwxfer-bench-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    const std::string dir = dir_template;
    const std::string image_path = dir + "/image";
    const std::string copy_path = dir + "/copy";
    const std::string rss_path = dir + "/rss";
    const std::string image = random_image(size);
    std::ofstream(image_path, std::ios::binary).write(image.data(), image.size());

    qsim::PhoneConfig config;
    config.start_mode = qsim::Mode::Dfu;
    config.partitions.at(3).capacity = size;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    const std::vector<std::string> env = bed.client_env();

    Run down = run_fwxfer(env, {"-a", "3", "-t", "4096", "-D", image_path}, rss_path);
    std::vector<std::uint8_t> stored = phone.partition(3);
    bool stored_ok = stored.size() == size && std::memcmp(stored.data(), image.data(), size) == 0;
    stored = {};
    Run up = run_fwxfer(env, {"-a", "3", "-t", "4096", "-U", copy_path}, rss_path);
    std::ifstream copy(copy_path, std::ios::binary);
    std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    bool copy_ok = copied == image;

    const std::size_t blocks = size / block_size;
    const double pauses = blocks * pause_per_block_s;
    printf("%4zu MiB: %zu blocks, pauses %.2f s, download %.2f s (%.3f x pauses, %.3f ms per "
           "block), peak RSS %ld KiB; upload %.2f s (%.1f MiB/s), peak RSS %ld KiB; %s\n",
           mib, blocks, pauses, down.seconds, down.seconds / pauses, down.seconds * 1000 / blocks,
           down.peak_rss_kib, up.seconds, mib / up.seconds, up.peak_rss_kib,
           stored_ok && copy_ok ? "bytes verified" : "BYTES DIFFER");
    fflush(stdout);
    unlink(image_path.c_str());
    unlink(copy_path.c_str());
    unlink(rss_path.c_str());
    rmdir(dir.c_str());
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {16, 128};
    }
    try {
        for (std::size_t mib : sizes) {
            bench_size(mib);
        }
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_fwxfer_transfer: %s\n", e.what());
        return 1;
    }
    return 0;
}
