// quorvel-phone-sim: start an emulated Quorvel phone, print the environment a
// client needs, hold the phone until SIGTERM, SIGINT or end of standard input.
#include "phone.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const char *const kUsage =
    "Usage: quorvel-phone-sim [options]\n"
    "Starts an emulated Quorvel phone and prints the two lines of environment\n"
    "(UMOCKDEV_DIR=..., LD_PRELOAD=...) a libusb program needs to see it.\n"
    "Runs until SIGTERM, SIGINT or the end of standard input.\n"
    "  --mode runtime|dfu       mode at plug-in (default runtime)\n"
    "  --vendor HEX             vendor ID\n"
    "  --runtime-product HEX    product ID in run-time mode\n"
    "  --dfu-product HEX        product ID in DFU mode\n"
    "  --transfer-size N        wTransferSize of the functional descriptor\n"
    "  --poll-timeout MS        bwPollTimeout of every status reply\n"
    "  --busy-time MS           time in dfuDNBUSY per block\n"
    "  --not-tolerant           end downloads in dfuMANIFEST-WAIT-RESET\n"
    "  --load PART=FILE         preload a partition (name or number) from FILE\n"
    "  --dump-dir DIR           at the end write each partition to DIR/NAME.bin\n"
    "  --ignore-stdin           run until a signal only\n"
    "  --help                   print this text\n";

struct Options {
    qsim::PhoneConfig config;
    std::vector<std::pair<unsigned, std::string>> loads; // alternate setting, file
    std::string dump_dir;
    bool ignore_stdin = false;
};

[[noreturn]] void usage_error(const std::string &message) {
    std::fprintf(stderr, "quorvel-phone-sim: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

unsigned long parse_number(const char *text, int base, unsigned long max, const char *what) {
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, base);
    if (errno != 0 || end == text || *end != '\0' || value > max)
        usage_error(std::string("invalid ") + what + ": " + text);
    return value;
}

unsigned partition_number(const qsim::PhoneConfig &config, const std::string &part) {
    for (unsigned alt = 0; alt < config.partitions.size(); ++alt)
        if (config.partitions[alt].name == part || std::to_string(alt) == part)
            return alt;
    usage_error("no such partition: " + part);
}

// Everything is checked here, before a testbed exists: exit() would leave it behind.
Options parse(int argc, char **argv) {
    enum {
        Mode = 1,
        Vendor,
        RtProduct,
        DfuProduct,
        Xfer,
        Poll,
        Busy,
        NotTolerant,
        Load,
        Dump,
        NoStdin,
        Help
    };
    static const option longs[] = {{"mode", required_argument, nullptr, Mode},
                                   {"vendor", required_argument, nullptr, Vendor},
                                   {"runtime-product", required_argument, nullptr, RtProduct},
                                   {"dfu-product", required_argument, nullptr, DfuProduct},
                                   {"transfer-size", required_argument, nullptr, Xfer},
                                   {"poll-timeout", required_argument, nullptr, Poll},
                                   {"busy-time", required_argument, nullptr, Busy},
                                   {"not-tolerant", no_argument, nullptr, NotTolerant},
                                   {"load", required_argument, nullptr, Load},
                                   {"dump-dir", required_argument, nullptr, Dump},
                                   {"ignore-stdin", no_argument, nullptr, NoStdin},
                                   {"help", no_argument, nullptr, Help},
                                   {nullptr, 0, nullptr, 0}};
    Options o;
    int c;
    while ((c = getopt_long(argc, argv, "", longs, nullptr)) != -1) {
        switch (c) {
        case Mode:
            if (std::strcmp(optarg, "runtime") != 0 && std::strcmp(optarg, "dfu") != 0)
                usage_error(std::string("invalid mode: ") + optarg);
            o.config.start_mode =
                std::strcmp(optarg, "dfu") == 0 ? qsim::Mode::Dfu : qsim::Mode::Runtime;
            break;
        case Vendor:
            o.config.vendor_id =
                static_cast<std::uint16_t>(parse_number(optarg, 16, 0xFFFF, "vendor ID"));
            break;
        case RtProduct:
            o.config.runtime_product_id =
                static_cast<std::uint16_t>(parse_number(optarg, 16, 0xFFFF, "product ID"));
            break;
        case DfuProduct:
            o.config.dfu_product_id =
                static_cast<std::uint16_t>(parse_number(optarg, 16, 0xFFFF, "product ID"));
            break;
        case Xfer:
            o.config.transfer_size =
                static_cast<std::uint16_t>(parse_number(optarg, 10, 0xFFFF, "transfer size"));
            break;
        case Poll:
            o.config.poll_timeout_ms =
                static_cast<std::uint32_t>(parse_number(optarg, 10, 0xFFFFFF, "poll timeout"));
            break;
        case Busy:
            o.config.busy_time =
                std::chrono::milliseconds(parse_number(optarg, 10, 60000, "busy time"));
            break;
        case NotTolerant:
            o.config.manifestation_tolerant = false;
            break;
        case Load: {
            const char *eq = std::strchr(optarg, '=');
            if (!eq || eq == optarg || eq[1] == '\0')
                usage_error(std::string("--load wants PART=FILE: ") + optarg);
            const std::string part(optarg, static_cast<std::size_t>(eq - optarg));
            o.loads.emplace_back(partition_number(o.config, part), eq + 1);
            break;
        }
        case Dump:
            o.dump_dir = optarg;
            break;
        case NoStdin:
            o.ignore_stdin = true;
            break;
        case Help:
            std::fputs(kUsage, stdout);
            std::exit(0);
        default:
            usage_error("unknown option");
        }
    }
    if (optind < argc)
        usage_error(std::string("unexpected argument: ") + argv[optind]);
    return o;
}

void load_partitions(qsim::Phone &phone, const Options &o) {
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
    const Options options = parse(argc, argv);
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
