// The DFU 1.0 class requests as they reach the phone, and their failures.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <string>

using namespace fwxfer_test;
using qsim::LogEntry;
using qsim::Request;

namespace {

// Checks the four set-up fields of one logged request. EXPECT rather than ASSERT lets a single bad
// request report every field that differs, and the label tells which request it was. The
// transferred byte count is not compared, so callers that care check the entry's result
// themselves.
void expect_request(const LogEntry &entry, std::uint8_t type, std::uint16_t value,
                    std::uint16_t index, std::uint16_t length, const char *what) {
    EXPECT_EQ(entry.request_type, type) << what;
    EXPECT_EQ(entry.value, value) << what;
    EXPECT_EQ(entry.index, index) << what;
    EXPECT_EQ(entry.length, length) << what;
}

// Interface number 2 is not its position, so every wIndex shows that the number is sent.
qsim::PhoneConfig phone_with_interface_two() {
    qsim::PhoneConfig config;
    config.interface_number = 2;
    return config;
}

TEST(Requests, EachRequestCarriesItsTypeValueIndexAndLength) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(phone_with_interface_two());
    qf_test::TempDir dir;
    // 8202 bytes give two full blocks of 4096 and a last one of 10, so both directions see a short
    // final block.
    const std::string image = qf_test::pattern_bytes(2 * 4096 + 10, 8);
    qf_test::write_file(dir.file("image"), image);

    qf_test::ProcessResult r =
        run_fwxfer(bed, {"-i", "2", "-a", "3", "-R", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(to_string(phone.partition(3)), image);
    EXPECT_NE(r.out.find("intf=2, alt=3, name=\"UNDEFINED\""), std::string::npos) << r.out;

    // The wValue of DFU_DETACH is a timeout in milliseconds, here 1000.
    std::vector<LogEntry> detaches = class_requests(phone, Request::Detach);
    ASSERT_EQ(detaches.size(), 2u);
    for (const LogEntry &entry : detaches) {
        expect_request(entry, 0x21, 1000, 2, 0, "DETACH");
    }
    std::vector<LogEntry> statuses = class_requests(phone, Request::GetStatus);
    // Only a lower bound, as polling may add replies: one in the set-up, one after each of the
    // three blocks and at least one for manifestation make five.
    ASSERT_GE(statuses.size(), 5u);
    for (const LogEntry &entry : statuses) {
        expect_request(entry, 0xA1, 0, 2, 6, "GETSTATUS");
        EXPECT_EQ(entry.result, 6);
    }
    std::vector<LogEntry> dnloads = class_requests(phone, Request::Dnload);
    // Three data blocks and the zero-length request that ends the download, which takes the next
    // block number, 3.
    ASSERT_EQ(dnloads.size(), 4u);
    expect_request(dnloads[0], 0x21, 0, 2, 4096, "DNLOAD 0");
    expect_request(dnloads[1], 0x21, 1, 2, 4096, "DNLOAD 1");
    expect_request(dnloads[2], 0x21, 2, 2, 10, "DNLOAD 2");
    expect_request(dnloads[3], 0x21, 3, 2, 0, "DNLOAD end");

    // The second run needs the phone back on the bus after "-R". Emptying the log then leaves only
    // that run's requests to count.
    ASSERT_TRUE(phone.wait_present(std::chrono::seconds(5)));
    phone.clear_log();
    qf_test::ProcessResult up = run_fwxfer(bed, {"-i", "2", "-a", "3", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), image);
    std::vector<LogEntry> uploads = class_requests(phone, Request::Upload);
    ASSERT_EQ(uploads.size(), 3u);
    for (unsigned i = 0; i < uploads.size(); ++i) {
        expect_request(uploads[i], 0xA1, static_cast<std::uint16_t>(i), 2, 4096, "UPLOAD");
    }
    // Each UPLOAD asks for a full 4096 bytes, so only the result shows the short block: 8202 - 2 *
    // 4096 = 10, which ends the upload.
    EXPECT_EQ(uploads[2].result, 10);
}

// Runs that fail on purpose leave the phone in dfuERROR, then in dfuUPLOAD-IDLE; the next
// runs clear and abort.
TEST(Requests, ClearStatusAndAbortCarryNoData) {
    qsim::PhoneConfig config = phone_with_interface_two();
    config.start_mode = qsim::Mode::Dfu;
    // The second DNLOAD stalls, while the second UPLOAD fails with EIO instead. The counts do not
    // restart with each run: the third run sends three UPLOADs of its own for 10000 bytes and
    // still succeeds.
    config.request_faults = {{Request::Dnload, 2}, {Request::Upload, 2, false, EIO}};
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    phone.set_partition(0, to_bytes(qf_test::pattern_bytes(10000, 3)));
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(10000, 4));

    EXPECT_EQ(run_fwxfer(bed, {"-i", "2", "-D", dir.file("image")}).exit_status, 1);
    EXPECT_EQ(run_fwxfer(bed, {"-i", "2", "-U", dir.file("copy")}).exit_status, 1);
    qf_test::ProcessResult r = run_fwxfer(bed, {"-i", "2", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // Compared with what the partition holds now, not with the pattern stored at the start,
    // because the broken download came in between.
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), to_string(phone.partition(0)));

    std::vector<LogEntry> clears = class_requests(phone, Request::ClrStatus);
    ASSERT_EQ(clears.size(), 1u);
    expect_request(clears[0], 0x21, 0, 2, 0, "CLRSTATUS");
    std::vector<LogEntry> aborts = class_requests(phone, Request::Abort);
    ASSERT_EQ(aborts.size(), 1u);
    expect_request(aborts[0], 0x21, 0, 2, 0, "ABORT");
}

// Block numbers count from 0 in each transfer and wrap after 65535.
TEST(Requests, BlockNumbersWrapAfter65535) {
    qsim::PhoneConfig config;
    config.start_mode = qsim::Mode::Dfu;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    // 131077 bytes in blocks of 2 are 65538 full blocks and one single byte, so 65539 requests.
    // The last has index 65538 and block number 65538 - 65536 = 2.
    const std::string content = qf_test::pattern_bytes(65538 * 2 + 1, 5);
    phone.set_partition(4, to_bytes(content));
    qf_test::TempDir dir;

    qf_test::ProcessResult r =
        run_fwxfer(bed, {"-t", "2", "-a", "4", "-U", dir.file("copy")}, std::chrono::seconds(200));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // A plain comparison keeps a mismatch from printing both long strings.
    EXPECT_TRUE(qf_test::read_file(dir.file("copy")) == content);
    std::vector<LogEntry> uploads = class_requests(phone, Request::Upload);
    ASSERT_EQ(uploads.size(), 65539u);
    EXPECT_EQ(uploads[65535].value, 65535);
    EXPECT_EQ(uploads[65536].value, 0);
    EXPECT_EQ(uploads[65538].value, 2);
    EXPECT_EQ(uploads[65538].result, 1);
}

struct StallCase {
    const char *what;
    qsim::PhoneConfig config;
    int runs_before; // runs that leave the phone in the state the stalled request needs
    // The whole of standard error, compared exactly.
    const char *err;
};

// A stalled request fails, and the message carries libusb's own text for it.
TEST(Requests, StalledRequestFailsWithLibusbsReason) {
    qsim::PhoneConfig detach;
    detach.request_faults = {{Request::Detach, 1}};
    qsim::PhoneConfig get_status = dfu_mode_phone();
    get_status.request_faults = {{Request::GetStatus, 1}};
    qsim::PhoneConfig clear;
    // A phone that reports dfuERROR from the start is sent CLRSTATUS in the first run, so this
    // case needs no run before it.
    clear.runtime_state = qsim::DfuState::Error;
    clear.request_faults = {{Request::ClrStatus, 1}};
    qsim::PhoneConfig abort = dfu_mode_phone();
    // The earlier run loses its third GETSTATUS, the one after the second block, and so stops in
    // mid-download. The next run finds that transfer and sends the ABORT that stalls.
    abort.request_faults = {{Request::GetStatus, 3, false, EIO}, {Request::Abort, 1}};
    const StallCase cases[] = {
        {"DETACH", detach, 0, "error detaching: error sending control message: Broken pipe\n"},
        {"GETSTATUS", get_status, 0,
         "error get_status: error sending control message: Broken pipe\n"},
        {"CLRSTATUS", clear, 0, "error clear_status: error sending control message: Broken pipe\n"},
        {"ABORT", abort, 1, "can't send DFU_ABORT: error sending control message: Broken pipe\n"},
    };
    for (const StallCase &c : cases) {
        // A new phone for each case starts the fault counts and the DFU state afresh.
        qsim::Testbed bed;
        bed.add_phone(c.config);
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(10000, 4));
        for (int i = 0; i < c.runs_before; ++i) {
            run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
        }
        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
        ASSERT_TRUE(exited_with(r, 1)) << c.what << ": " << qf_test::describe(r);
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

} // namespace
