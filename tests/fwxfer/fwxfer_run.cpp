/*
 * Starts the built tool in a testbed's environment and turns the state and logs of emulated phones
 * into values that tests can compare. Both launchers prepare the arguments and the environment in
 * the same way; one returns the finished result, the other a process that is still running. The
 * log readers filter a phone's log without reordering it, so positions in their results follow the
 * order in the log.
 */
#include "fwxfer_run.h"

#include <cstdio>

namespace fwxfer_test {

const char *const banner = "fwxfer - (C) 2026 the Quorvel Flasher project\n"
                           "This is free software under the MIT licence and comes with no "
                           "warranty.\n\n";

namespace {

// FWXFER_PATH becomes argv[0], so callers pass options alone. getopt_long puts argv[0] in front of
// its diagnostics.
std::vector<std::string> fwxfer_argv(const std::vector<std::string> &args) {
    std::vector<std::string> argv{FWXFER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The testbed's client environment, with LeakSanitizer off: the tool leaves its handles and
// libusb's lists to the end of the process on purpose.
std::vector<std::string> fwxfer_env(const qsim::Testbed &bed) {
    std::vector<std::string> env = bed.client_env();
    bool has_asan_options = false;
    for (std::string &entry : env) {
        // Searching backwards from position 0 can match only at the start of the entry.
        // "ASAN_OPTIONS=a=1" becomes "ASAN_OPTIONS=a=1:detect_leaks=0", which keeps the testbed's
        // own settings.
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += ":detect_leaks=0";
            has_asan_options = true;
        }
    }
    if (!has_asan_options) {
        // By default the ASan runtime ends a process in which it is not loaded first, as happens
        // with a preloaded library; the second setting turns that check off.
        env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    }
    return env;
}

} // namespace

qf_test::ProcessResult run_fwxfer(const qsim::Testbed &bed, const std::vector<std::string> &args,
                                  std::chrono::milliseconds timeout) {
    return qf_test::run_process(fwxfer_argv(args), fwxfer_env(bed), timeout);
}

std::unique_ptr<qf_test::RunningProcess> start_fwxfer(const qsim::Testbed &bed,
                                                      const std::vector<std::string> &args) {
    return std::make_unique<qf_test::RunningProcess>(fwxfer_argv(args), fwxfer_env(bed));
}

qsim::PhoneConfig dfu_mode_phone() {
    qsim::PhoneConfig config;
    config.start_mode = qsim::Mode::Dfu;
    return config;
}

std::string found_line(const char *kind, const qsim::Phone &phone, unsigned cfg, unsigned intf,
                       unsigned alt, const std::string &name) {
    const qsim::PhoneConfig &config = phone.config();
    // The mode and the device number are read at the time of the call, so a line built after the
    // phone has changed mode differs from one built before.
    unsigned product =
        phone.mode() == qsim::Mode::Dfu ? config.dfu_product_id : config.runtime_product_id;
    char line[256];
    snprintf(line, sizeof line,
             "Found %s: [0x%04x:0x%04x] devnum=%u, cfg=%u, intf=%u, alt=%u, name=\"%s\"\n", kind,
             config.vendor_id, product, phone.devnum(), cfg, intf, alt, name.c_str());
    return line;
}

std::vector<qsim::LogEntry> class_requests(const qsim::Phone &phone, qsim::Request request) {
    std::vector<qsim::LogEntry> found;
    for (const qsim::LogEntry &entry : phone.log()) {
        // Bits 5 and 6 of the request type hold its class: 0x21 and 0xa1 both give 0x20, the
        // standard 0x80 gives 0. Standard requests use the same small numbers as DFU ones, so the
        // number alone would not do.
        bool is_class =
            entry.kind == qsim::LogEntry::Kind::Control && (entry.request_type & 0x60) == 0x20;
        if (is_class && entry.request == static_cast<std::uint8_t>(request)) {
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<qsim::LogEntry> operations(const qsim::Phone &phone, qsim::LogEntry::Kind kind) {
    std::vector<qsim::LogEntry> found;
    for (const qsim::LogEntry &entry : phone.log()) {
        if (entry.kind == kind) {
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<std::uint8_t> to_bytes(const std::string &text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string to_string(const std::vector<std::uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace fwxfer_test
