// A transfer that has begun ends whole when whoever started the tool goes away: the reader of
// its output closes the pipe, or the terminal hangs up.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

using namespace fwxfer_test;
using qsim::LogEntry;
using qsim::Request;

namespace {

constexpr std::size_t BLOCK = 512;
constexpr std::size_t BLOCKS = 40;

// Slow enough that the transfer takes about a second.
qsim::PhoneConfig slow_phone() {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.transfer_size = BLOCK;
    config.timing.control_latency = std::chrono::milliseconds(10);
    return config;
}

// Waits until the phone has seen the first request of the transfer.
bool wait_for_first(const qsim::Phone &phone, Request request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (class_requests(phone, request).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(OutputGone, TransferEndsWholeWithStatusZero) {
    struct Case {
        const char *what;
        bool upload;
        bool reader_goes; // the test closes its end of the tool's standard output
        int signal;       // sent to the tool, or 0
    };
    const Case cases[] = {
        {"download, reader gone", false, true, 0},
        {"download, SIGHUP", false, false, SIGHUP},
        {"download, reader gone and SIGHUP", false, true, SIGHUP},
        {"upload, reader gone", true, true, 0},
        {"upload, SIGHUP", true, false, SIGHUP},
    };
    for (const Case &c : cases) {
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(slow_phone());
        qf_test::TempDir dir;
        const std::string image = qf_test::pattern_bytes(BLOCKS * BLOCK, 21);
        const std::string path = dir.file("image");
        if (c.upload) {
            phone.set_partition(3, to_bytes(image));
        } else {
            qf_test::write_file(path, image);
        }

        std::unique_ptr<qf_test::RunningProcess> tool =
            start_fwxfer(bed, {"-R", "-a", "3", c.upload ? "-U" : "-D", path});
        const Request request = c.upload ? Request::Upload : Request::Dnload;
        ASSERT_TRUE(wait_for_first(phone, request)) << c.what;
        ASSERT_LT(class_requests(phone, request).size(), BLOCKS) << c.what;
        if (c.reader_goes) {
            tool->close_stdout();
        }
        if (c.signal != 0) {
            tool->send_signal(c.signal);
        }

        qf_test::ProcessResult r = tool->wait(std::chrono::seconds(60));
        EXPECT_TRUE(exited_with(r, 0)) << c.what << ": " << qf_test::describe(r);
        if (c.upload) {
            EXPECT_TRUE(qf_test::read_file(path) == image) << c.what;
        } else {
            EXPECT_TRUE(to_string(phone.partition(3)) == image) << c.what;
        }
        // The run went on to its end: the final reset was sent.
        EXPECT_EQ(operations(phone, qsim::LogEntry::Kind::Reset).size(), 1u) << c.what;
    }
}

} // namespace
