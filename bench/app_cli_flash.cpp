// The command line's flash against fwxfer alone: a 4 MiB image written into
// the kernel partition of the emulated phone, in a real phone's timing, by
// `quorvel-flasher flash` from its cache and by the same fwxfer command run
// by itself, in alternating rounds of one run. Prints each round, the
// medians and their ratio.
//
//   bench_app_cli_flash [ROUNDS]     (default: 7)
#include "FlashBench.h"
#include "median.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double target = 1.02;

// Runs a program with exactly `env`, its output discarded; its wall time in
// seconds. A failure shows in its exit status.
double timedRun(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char *> cargv, cenv;
        for (const std::string &arg : argv)
            cargv.push_back(const_cast<char *>(arg.c_str()));
        cargv.push_back(nullptr);
        for (const std::string &entry : env)
            cenv.push_back(const_cast<char *>(entry.c_str()));
        cenv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv.front() + " failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A bundle like the installed one: the application in bin/, and the tool
// part of writeBundleTool.
fs::path makeBundle(const fs::path &root, const std::vector<std::string> &bedEnv) {
    fs::create_directories(root / "bin");
    fs::copy_file(QF_APP_PATH, root / "bin/quorvel-flasher");
    bench::writeBundleTool(root, bedEnv);
    return root / "bin/quorvel-flasher";
}

void runRounds(int rounds) {
    const bench::ScratchFolder scratch("qf-bench-cli");
    const fs::path &dir = scratch.path();
    const std::string image = bench::randomImage();
    const fs::path cached = bench::cacheImage(dir, image);

    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(bench::flashPhoneConfig());
    const std::vector<std::string> bedEnv = bed.client_env();
    const fs::path app = makeBundle(dir / "bundle", bedEnv);

    // What the application runs, with what the tool gets from the script.
    std::vector<std::string> toolEnv = bedEnv;
    toolEnv.push_back("LD_LIBRARY_PATH=" + (dir / "bundle/lib/quorvel-flasher").string());
    const std::vector<std::string> tool{FWXFER_PATH, "-a", "3", "-R", "-D", cached.string()};
    std::vector<std::string> appEnv = bedEnv;
    for (const char *name : {"HOME", "PATH"})
        if (const char *value = std::getenv(name))
            appEnv.push_back(std::string(name) + '=' + value);
    appEnv.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
    appEnv.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    appEnv.push_back("QUORVEL_UDEV_DIR=" + bed.root_dir());
    const std::vector<std::string> command{app.string(), "flash", "--partition", "Kernel",
                                           "http://srv/dir/uImage-bench.bin"};

    std::vector<double> alone, flash;
    for (int round = 0; round < rounds; ++round) {
        for (const bool viaApp : {false, true}) {
            phone.set_partition(bench::kernelAlt, {});
            if (!phone.wait_present(std::chrono::seconds(10)) || !bed.settle())
                throw std::runtime_error("the phone did not come back after its reset");
            const double seconds = viaApp ? timedRun(command, appEnv) : timedRun(tool, toolEnv);
            if (!bench::holdsImage(phone, image))
                throw std::runtime_error("the partition does not hold the image");
            (viaApp ? flash : alone).push_back(seconds);
        }
        std::printf("round %d: fwxfer alone %.3f s, quorvel-flasher flash %.3f s\n", round + 1,
                    alone.back(), flash.back());
        std::fflush(stdout);
    }
    const double ratio = bench::median(flash) / bench::median(alone);
    std::printf("4 MiB, medians of %d rounds: fwxfer alone %.3f s, quorvel-flasher flash %.3f s, "
                "ratio %.3f, %s %.2fx\n",
                rounds, bench::median(alone), bench::median(flash), ratio,
                ratio <= target ? "within" : "OVER", target);
}

} // namespace

int main(int argc, char **argv) {
    // The testbed announces the phone's re-enumerations only from a process
    // under umockdev's preload.
    qsim::run_under_preload(argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    try {
        runRounds(rounds > 0 ? rounds : 7);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_app_cli_flash: %s\n", e.what());
        return 1;
    }
    return 0;
}
