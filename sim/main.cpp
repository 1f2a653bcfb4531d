// quorvel-phone-sim: start emulated Quorvel phones, print the environment a client needs,
// carry out the commands read on standard input, and hold the phones until SIGTERM, SIGINT
// or end of standard input.
#include "phone.h"
#include "sim_commands.h"
#include "sim_options.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Exit status 2 stands for a bad command line; failures after parsing make main() return 1. A help
// request in parse() prints the same usage text to stdout and exits with 0.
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

// Each alt indexes config.partitions directly, so it must already be below the number of
// partitions.
void load_partitions(qsim::Phone &phone, const qsim::SimOptions &o) {
    for (const auto &[alt, file] : o.loads) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + file);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // A file of exactly the capacity is accepted; one byte more throws, and main() then ends
        // with status 1.
        if (bytes.size() > o.config.partitions[alt].capacity)
            throw std::runtime_error(file + " is larger than partition " +
                                     o.config.partitions[alt].name);
        phone.set_partition(alt, std::move(bytes));
    }
}

void dump_partitions(const qsim::Phone &phone, const std::string &dir) {
    const auto &parts = phone.config().partitions;
    std::filesystem::create_directories(dir);
    for (unsigned alt = 0; alt < parts.size(); ++alt) {
        const std::string path = dir + "/" + parts[alt].name + ".bin";
        const std::vector<std::uint8_t> bytes = phone.partition(alt);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // A stream that failed to open also fails this write, so a bad path is reported here too.
        if (!out.write(reinterpret_cast<const char *>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size())))
            throw std::runtime_error("cannot write " + path);
    }
}

// Answers each complete line of `pending` and keeps the unfinished rest. An answer comes once
// udev's events of the command are sent, as after "udevadm settle".
void answer_lines(std::string &pending, qsim::Testbed &testbed,
                  const std::vector<qsim::Phone *> &phones) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const std::string answer = qsim::run_command(line, phones);
        testbed.settle();
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}

// Carry out commands until SIGTERM or SIGINT, or until standard input ends.
void hold(int signal_fd, bool watch_stdin, qsim::Testbed &testbed,
          const std::vector<qsim::Phone *> &phones) {
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {watch_stdin ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        if (fds[1].revents) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
            answer_lines(pending, testbed, phones);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const qsim::SimOptions options = parse(argc, argv);
    qsim::run_under_preload(argv);
    // Block the stop signals before any thread starts, so only the signalfd sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signal_fd = signalfd(-1, &stop, SFD_CLOEXEC);
    try {
        qsim::Testbed testbed;
        if (options.open_to_every_account)
            testbed.open_to_every_account();
        std::vector<qsim::Phone *> phones;
        for (unsigned k = 0; k < options.phones; ++k) {
            phones.push_back(&testbed.add_phone(qsim::phone_config(options, k + 1)));
            load_partitions(*phones.back(), options);
        }
        for (const std::string &entry : testbed.client_env())
            if (entry.rfind("ASAN_OPTIONS=", 0) != 0)
                std::printf("%s\n", entry.c_str());
        std::fflush(stdout);
        hold(signal_fd, !options.ignore_stdin, testbed, phones);
        for (std::size_t k = 0; k < phones.size() && !options.dump_dir.empty(); ++k)
            dump_partitions(*phones[k], phones.size() == 1
                                            ? options.dump_dir
                                            : options.dump_dir + "/" + std::to_string(k + 1));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel-phone-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
