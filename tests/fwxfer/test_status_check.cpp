// The phone's status as the tool reads it outside the block poll: the check after the set-up,
// which warns about an error status and clears it once, status replies that are too short,
// and a manifestation that takes many status replies.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <string>

using namespace fwxfer_test;
using qsim::DfuStatus;
using qsim::LogEntry;
using qsim::Request;
using Kind = qsim::LogEntry::Kind;

namespace {

// The DFU class requests to the interface that reached the phone, oldest first.
std::vector<Request> dfu_requests(const qsim::Phone &phone) {
    std::vector<Request> requests;
    for (const LogEntry &entry : phone.log()) {
        if (entry.kind == Kind::Control && (entry.request_type & 0x7F) == 0x21) {
            requests.push_back(static_cast<Request>(entry.request));
        }
    }
    return requests;
}

// The output of a run into partition 3 of a phone in DFU mode, up to the transfer size line,
// when the set-up found dfuIDLE with this status.
std::string setup_output(const qsim::Phone &phone, int status) {
    return std::string(banner) + "Opening USB Device 0x0000:0x0000...\n" +
           found_line("DFU", phone, 0, 0, 3, "kernel") +
           "Claiming USB DFU Interface...\n"
           "Setting Alternate Setting ...\n"
           "Determining device status: state = dfuIDLE, status = " +
           std::to_string(status) +
           "\n"
           "dfuIDLE, continuing\n"
           "Transfer Size = 0x1000\n";
}

// A phone in dfuIDLE with an error status that a (non-conforming) CLRSTATUS there clears:
// one warning, one clear, one more status request, then the transfer.
TEST(StatusCheck, ErrorStatusThatClearsIsWarnedAboutAndTheImageArrives) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.idle_error_status = DfuStatus::ErrTarget;
    config.lenient_clrstatus = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(10000, 2);
    qf_test::write_file(dir.file("image"), image);

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string expected = setup_output(phone, 1) + "WARNING: DFU Status: 'errTARGET'\n"
                                                          "bytes_per_hash=200\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_string(phone.partition(3)), image);
    const std::vector<Request> requests = dfu_requests(phone);
    const std::vector<Request> start = {Request::GetStatus, Request::ClrStatus, Request::GetStatus,
                                        Request::Dnload};
    ASSERT_GE(requests.size(), start.size());
    EXPECT_EQ(std::vector<Request>(requests.begin(), requests.begin() + start.size()), start);
}

// A status that CLRSTATUS does not clear ends the run with its number, before any transfer.
// On a DFU 1.0 phone the CLRSTATUS in dfuIDLE stalls, so the number is errSTALLEDPKT's, 15.
TEST(StatusCheck, ErrorStatusThatStaysEndsTheRunBeforeTheTransfer) {
    struct Case {
        DfuStatus status;
        const char *name;
        bool lenient; // the CLRSTATUS is accepted and leaves the status
        const char *mode;
        int number; // the status after the clear
    };
    const Case cases[] = {
        {DfuStatus::ErrTarget, "errTARGET", false, "-D", 15},
        {DfuStatus::ErrVendor, "errVENDOR", true, "-U", 11}, // printed in decimal
    };
    for (const Case &c : cases) {
        qsim::PhoneConfig config = dfu_mode_phone();
        config.idle_error_status = c.status;
        config.lenient_clrstatus = c.lenient;
        config.idle_error_sticks = c.lenient;
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), "image");

        qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", c.mode, dir.file("image")});
        ASSERT_TRUE(exited_with(r, 1)) << c.name << ": " << qf_test::describe(r);
        EXPECT_EQ(r.out, setup_output(phone, static_cast<int>(c.status)) +
                             "WARNING: DFU Status: '" + c.name + "'\n");
        EXPECT_EQ(r.err, "Error: " + std::to_string(c.number) + "\n");
        EXPECT_EQ(dfu_requests(phone), (std::vector<Request>{Request::GetStatus, Request::ClrStatus,
                                                             Request::GetStatus}))
            << c.name;
        EXPECT_EQ(class_requests(phone, Request::ClrStatus).at(0).result, c.lenient ? 0 : -EPIPE);
        EXPECT_TRUE(operations(phone, Kind::Reset).empty()) << c.name;
        EXPECT_TRUE(phone.partition(3).empty()) << c.name;
        EXPECT_EQ(qf_test::read_file(dir.file("image")), "image") << c.name;
    }
}

// The phone manifests in several phases, and asks for the manifestation time before each
// status request that follows a dfuMANIFEST reply: one state line per reply.
TEST(Manifestation, SlowManifestationPrintsEveryReplyThenDone) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.manifest_extra_replies = 3;
    config.manifest_time = std::chrono::milliseconds(50);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(5000, 8);
    qf_test::write_file(dir.file("image"), image);

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string tail = "] finished!\n"
                             "state(7) = dfuMANIFEST, status(0) = OK\n"
                             "state(7) = dfuMANIFEST, status(0) = OK\n"
                             "state(7) = dfuMANIFEST, status(0) = OK\n"
                             "state(7) = dfuMANIFEST, status(0) = OK\n"
                             "state(2) = dfuIDLE, status(0) = OK\n"
                             "Done!\n";
    EXPECT_TRUE(ends_with(r.out, tail)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(to_string(phone.partition(3)), image);
}

// A status reply of fewer than 6 bytes is a failed request wherever it comes.
TEST(ShortStatusReply, EndsTheRunWhereverItComes) {
    struct Case {
        unsigned from; // 1-based GETSTATUS: 1 in the set-up, 2 and 3 after the blocks, then
                       // manifestation
        std::uint16_t length;
        const char *err; // standard error, exactly
    };
    const Case cases[] = {
        {1, 0, "error get_status: status reply shorter than 6 bytes\n"},
        {1, 5, "error get_status: status reply shorter than 6 bytes\n"},
        {3, 3, "Error during download get_status\n"},
        {4, 5, "unable to read DFU status\n"},
    };
    for (const Case &c : cases) {
        qsim::PhoneConfig config = dfu_mode_phone();
        config.short_status_from = c.from;
        config.short_status_length = c.length;
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(2 * 4096, 3));

        qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-D", dir.file("image")});
        ASSERT_TRUE(exited_with(r, 1)) << c.from << ": " << qf_test::describe(r);
        EXPECT_EQ(r.err, c.err) << c.from;
        EXPECT_EQ(r.out.find("Done!"), std::string::npos) << c.from;
        // The short reply is the last request: nothing is retried or sent after it.
        EXPECT_EQ(dfu_requests(phone).back(), Request::GetStatus) << c.from;
        const std::vector<LogEntry> statuses = class_requests(phone, Request::GetStatus);
        ASSERT_EQ(statuses.size(), c.from);
        EXPECT_EQ(statuses.back().result, c.length);
        EXPECT_TRUE(operations(phone, Kind::Reset).empty()) << c.from;
    }
}

} // namespace
