// Running the built fwxfer against emulated phones, and reading what reached them.
#pragma once

#include "phone.h"
#include "process.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fwxfer_test {

// The two lines and the empty line that start every run.
extern const char *const banner;

// Runs fwxfer with args against the phones of bed and waits for it.
qf_test::ProcessResult run_fwxfer(const qsim::Testbed &bed, const std::vector<std::string> &args,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(120));

// Starts fwxfer with args against the phones of bed and leaves it running.
std::unique_ptr<qf_test::RunningProcess> start_fwxfer(const qsim::Testbed &bed,
                                                      const std::vector<std::string> &args);

// A healthy phone that is plugged in in DFU mode.
qsim::PhoneConfig dfu_mode_phone();

// The "Found" line of an alternate setting or of the selection record.
std::string found_line(const char *kind, const qsim::Phone &phone, unsigned cfg, unsigned intf,
                       unsigned alt, const std::string &name);

// The DFU class requests with the given bRequest that reached the phone, oldest first.
std::vector<qsim::LogEntry> class_requests(const qsim::Phone &phone, qsim::Request request);
// The usbfs operations of one kind, oldest first.
std::vector<qsim::LogEntry> operations(const qsim::Phone &phone, qsim::LogEntry::Kind kind);

std::vector<std::uint8_t> to_bytes(const std::string &text);
std::string to_string(const std::vector<std::uint8_t> &bytes);

using qf_test::exited_with;

inline bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}
inline bool starts_with(const std::string &text, const std::string &start) {
    return text.compare(0, start.size(), start) == 0;
}
inline bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace fwxfer_test
