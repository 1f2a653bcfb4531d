// quorvel-phone-sim: start an emulated Quorvel phone, print the environment a
// client needs, hold the phone until SIGTERM, SIGINT or end of standard input.
#include "phone.h"
#include "sim_options.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

[[noreturn]] void usage_error(const std::string &message) {
    std::fprintf(stderr, "quorvel-phone-sim: %s\n%s", message.c_str(), qsim::sim_usage().c_str());
    std::exit(2);
}

// Everything is checked here, before a testbed exists: exit() would leave it behind.
qsim::SimOptions parse(int argc, char **argv) {
    try {
        qsim::SimOptions options = qsim::parse_sim_options({argv + 1, argv + argc});
        if (options.help) {
            std::fputs(qsim::sim_usage().c_str(), stdout);
            std::exit(0);
        }
        return options;
    } catch (const qsim::BadOption &e) {
        usage_error(e.what());
    }
}

void load_partitions(qsim::Phone &phone, const qsim::SimOptions &o) {
    for (const auto &[alt, file] : o.loads) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + file);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (bytes.size() > o.config.partitions[alt].capacity)
            throw std::runtime_error(file + " is larger than partition " +
                                     o.config.partitions[alt].name);
        phone.set_partition(alt, std::move(bytes));
    }
}

void dump_partitions(const qsim::Phone &phone, const std::string &dir) {
    const auto &parts = phone.config().partitions;
    for (unsigned alt = 0; alt < parts.size(); ++alt) {
        const std::string path = dir + "/" + parts[alt].name + ".bin";
        const std::vector<std::uint8_t> bytes = phone.partition(alt);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<const char *>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size())))
            throw std::runtime_error("cannot write " + path);
    }
}

// Wait for SIGTERM or SIGINT, or for the end of standard input.
void hold(int signal_fd, bool watch_stdin) {
    for (;;) {
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {watch_stdin ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        if (fds[1].revents) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const qsim::SimOptions options = parse(argc, argv);
    // Block the stop signals before any thread starts, so only the signalfd sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signal_fd = signalfd(-1, &stop, SFD_CLOEXEC);
    try {
        qsim::Testbed testbed;
        qsim::Phone &phone = testbed.add_phone(options.config);
        load_partitions(phone, options);
        for (const std::string &entry : testbed.client_env())
            if (entry.rfind("ASAN_OPTIONS=", 0) != 0)
                std::printf("%s\n", entry.c_str());
        std::fflush(stdout);
        hold(signal_fd, !options.ignore_stdin);
        if (!options.dump_dir.empty())
            dump_partitions(phone, options.dump_dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel-phone-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
