// Phones of one testbed are independent: while one of them pauses (a reset
// that takes its time, a control transfer that has not been answered yet),
// another is written from start to end by a client of its own.
#include "phone.h"
#include "process.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using qsim::LogEntry;

// Long enough that the other phone's whole download fits in it many times.
constexpr auto kPause = 30s;

struct Pause {
    const char *name;
    std::vector<std::string> commands; // what the paused client does, after opening its phone
    LogEntry::Kind paused_in;          // the request it waits in
    void (*shape)(qsim::PhoneConfig &config);
};

class Independence : public ::testing::TestWithParam<Pause> {};

bool reached(const qsim::Phone &phone, LogEntry::Kind kind) {
    for (const LogEntry &entry : phone.log())
        if (entry.kind == kind)
            return true;
    return false;
}

TEST_P(Independence, OnePhonesPauseLeavesAnotherToFinish) {
    const Pause &pause = GetParam();
    qsim::PhoneConfig slow;
    slow.timing = qsim::Timing::realistic();
    pause.shape(slow);
    qsim::PhoneConfig other;
    other.timing = qsim::Timing::realistic();
    other.start_mode = qsim::Mode::Dfu;
    other.dfu_product_id = 0x0a12;
    qsim::Testbed bed;
    qsim::Phone &paused = bed.add_phone(slow);
    qsim::Phone &written = bed.add_phone(other);

    std::vector<std::string> client_env = bed.client_env();
    std::vector<std::string> argv = {QSIM_USB_CLIENT, "open", "2b0e:0a01"};
    argv.insert(argv.end(), pause.commands.begin(), pause.commands.end());
    qf_test::RunningProcess waiting(argv, client_env);
    for (int i = 0; i < 500 && !reached(paused, pause.paused_in); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(reached(paused, pause.paused_in)) << pause.name;

    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(40000, 9);
    qf_test::write_file(dir.file("image"), image);
    const qf_test::ProcessResult r = qf_test::run_process(
        {QSIM_USB_CLIENT, "open", "2b0e:0a12", "download", "3", dir.file("image"), "4096"},
        client_env, 20s);
    EXPECT_EQ(r.exit_status, 0) << qf_test::describe(r);
    EXPECT_TRUE(written.partition(3) == std::vector<std::uint8_t>(image.begin(), image.end()));

    // The first client is still waiting for its phone's answer.
    const qf_test::ProcessResult unanswered = waiting.wait(0ms);
    EXPECT_TRUE(unanswered.timed_out) << qf_test::describe(unanswered);
}

const Pause kPauses[] = {
    {"reset",
     {"reset"},
     LogEntry::Kind::Reset,
     [](qsim::PhoneConfig &c) { c.timing.reset_time = kPause; }},
    {"control",
     {"control", "a1", "3", "0", "0", "6"},
     LogEntry::Kind::Control,
     [](qsim::PhoneConfig &c) { c.timing.control_latency = kPause; }},
};

INSTANTIATE_TEST_SUITE_P(Pauses, Independence, ::testing::ValuesIn(kPauses),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
