// Transfers that fail: every one ends with status 1 and a clear message, never with 0,
// and a failed transfer is not followed by the final reset.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace fwxfer_test;
using qsim::LogEntry;
using qsim::Request;
using Kind = qsim::LogEntry::Kind;

namespace {

// One row per fault: inject changes the configuration of a phone that is otherwise in order, and
// the test body is the same for all rows. It is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct DownloadFault {
    const char *name;
    void (*inject)(qsim::PhoneConfig &config);
    const char *err; // standard error, exactly
};

void PrintTo(const DownloadFault &fault, std::ostream *os) {
    *os << fault.name;
}

// Block 2 of a 5-block image; GETSTATUS 1 is the set-up's, k+2 the poll after block k.
const DownloadFault download_faults[] = {
    {"stall on DNLOAD at block 2",
     [](qsim::PhoneConfig &c) {
         // Requests are counted from 1 and blocks from 0, so the third DNLOAD is the one that
         // carries block 2.
         c.request_faults = {{Request::Dnload, 3}};
     },
     "Error during download\n"},
    {"GETSTATUS failing after block 2",
     [](qsim::PhoneConfig &c) {
         // By the rule above, 2 + 2 = 4: one request from the set-up, then the polls after blocks
         // 0, 1 and 2.
         c.request_faults = {{Request::GetStatus, 4, false, EIO}};
     },
     "Error during download get_status\n"},
    {"error status at block 2", [](qsim::PhoneConfig &c) { c.error_status_at_block = 2; },
     "Error during download: device reports state dfuERROR, status errWRITE\n"},
    {"phone gone at block 2", [](qsim::PhoneConfig &c) { c.vanish_at_block = 2; },
     "Error during download\n"},
    {"manifestation ending in dfuERROR", [](qsim::PhoneConfig &c) { c.manifest_fails = true; },
     "Error: the device did not accept the image (state dfuERROR, status errVERIFY)\n"},
    // Each dfuMANIFEST reply asks for 10 s, so the 30 s bound is reached after a few requests.
    {"manifestation that never ends",
     [](qsim::PhoneConfig &c) {
         c.stuck_manifest = true;
         c.manifest_time = std::chrono::seconds(10);
     },
     "Error: manifestation did not end within 30 s\n"},
};

class DownloadFaults : public ::testing::TestWithParam<DownloadFault> {};

TEST_P(DownloadFaults, EndWithStatusOneAndNoReset) {
    const DownloadFault &fault = GetParam();
    qsim::PhoneConfig config = dfu_mode_phone();
    // The fault goes into the configuration before the phone is added, so the phone has it from
    // the start.
    fault.inject(config);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    // 5 * 4096 bytes make blocks 0 to 4, so a fault at block 2 strikes with data already sent and
    // more still to come.
    qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(5 * 4096, 1));

    // "-R" asks for the final reset. Without it the checks below for a missing reset would pass
    // whatever the tool did after a failure.
    qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, fault.err);
    EXPECT_FALSE(contains(r.out, "Done!"));
    EXPECT_FALSE(contains(r.out, "Resetting USB"));
    EXPECT_TRUE(operations(phone, Kind::Reset).empty());
    EXPECT_TRUE(class_requests(phone, Request::Detach).empty());
    // Holds for the manifestation rows too: there all five blocks were taken, yet nothing may have
    // been stored.
    EXPECT_TRUE(phone.partition(3).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadFaults, ::testing::ValuesIn(download_faults),
                         [](const ::testing::TestParamInfo<DownloadFault> &info) {
                             // Test names may not contain spaces, so "stall on DNLOAD at block 2"
                             // becomes "stall_on_DNLOAD_at_block_2". Two fault names that differ
                             // only in such characters would collide, and GoogleTest rejects
                             // duplicates.
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// The bar stops where the block failed; the state lines of a failed manifestation are shown.
TEST(DownloadFaultOutput, ShowsHowFarTheTransferGot) {
    {
        qsim::PhoneConfig config = dfu_mode_phone();
        config.request_faults = {{Request::Dnload, 3}};
        qsim::Testbed bed;
        bed.add_phone(config);
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(5 * 4096, 1));
        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
        // Blocks 0 and 1 got through, 2 of 5 or 40 percent, which is 20 marks of a bar of 50. The
        // next check forbids a 21st mark, so the failed block must not be counted.
        EXPECT_TRUE(contains(r.out, "Starting download: [" + std::string(20, '#')));
        EXPECT_FALSE(contains(r.out, std::string(21, '#')));
        EXPECT_FALSE(contains(r.out, "] finished!"));
    }
    {
        qsim::PhoneConfig config = dfu_mode_phone();
        config.manifest_fails = true;
        qsim::Testbed bed;
        bed.add_phone(config);
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), "image");
        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
        // Here all the data was sent, so the bar does finish and the failure comes after it. The
        // output has to end with the dfuERROR line; a success message behind it would fail the
        // comparison.
        const std::string tail = "] finished!\n"
                                 "state(7) = dfuMANIFEST, status(0) = OK\n"
                                 "state(10) = dfuERROR, status(7) = errVERIFY\n";
        // Must be an ASSERT: with a shorter output the unsigned subtraction below would wrap
        // around and substr would throw.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    }
}

// The phone never finishes a block: the poll gives up after its bound.
TEST(DownloadFaultOutput, PhoneStuckInDnbusyEndsTheRun) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.stuck_busy = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(3 * 4096, 1));

    qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "Error during download: device still in state dfuDNBUSY after 30 s\n");
    // The image has three blocks, but only the first may be sent: the tool has to wait until the
    // phone leaves dfuDNBUSY before it sends another.
    EXPECT_EQ(class_requests(phone, Request::Dnload).size(), 1u);
    EXPECT_TRUE(operations(phone, Kind::Reset).empty());
}

// The file to download is opened and checked before any device is touched: one that cannot be
// sent leaves the phone in the mode it was in, without a single request.
TEST(FileFaults, DownloadFileIsCheckedBeforeAnyDeviceIsTouched) {
    qf_test::TempDir dir;
    // Used twice: as a file that is too small, and as the parent in "empty/image", where a regular
    // file in place of a folder gives "Not a directory".
    qf_test::write_file(dir.file("empty"), "");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a tool that opened it that way would hang instead of reporting it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        std::string err;
    };
    // A missing file is refused by the system, but /dev/null and the FIFO exist and can be opened,
    // so these rows need a check of the file type. The empty file passes that check and fails on
    // its size.
    std::vector<Case> cases = {
        {dir.file("missing"), dir.file("missing") + ": No such file or directory\n"},
        {dir.file("empty/image"), dir.file("empty/image") + ": Not a directory\n"},
        {dir.path(), dir.path() + ": Is a directory\n"},
        {dir.file("fifo"), dir.file("fifo") + ": not a regular file\n"},
        {"/dev/null", "/dev/null: not a regular file\n"},
        {dir.file("empty"), "File seems a bit too small...\n"},
    };
    if (geteuid() != 0) { // root reads it anyway
        qf_test::write_file(dir.file("unreadable"), "image");
        ASSERT_EQ(chmod(dir.file("unreadable").c_str(), 0), 0);
        cases.push_back({dir.file("unreadable"), dir.file("unreadable") + ": Permission denied\n"});
    }
    for (const Case &c : cases) {
        qsim::Testbed bed;
        // This phone starts in run-time mode, so a download that got under way would have to
        // switch it first. The mode and the device number checked below would both give that away.
        qsim::Phone &phone = bed.add_phone();
        const unsigned devnum = phone.devnum();
        qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-D", c.path});
        ASSERT_TRUE(exited_with(r, 1)) << c.path << ": " << qf_test::describe(r);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, banner) << c.path;
        EXPECT_TRUE(phone.log().empty()) << c.path;
        EXPECT_EQ(phone.mode(), qsim::Mode::Runtime) << c.path;
        EXPECT_EQ(phone.devnum(), devnum) << c.path;
    }
}

TEST(FileFaults, UploadIntoAPathThatCannotBeCreatedEndsTheRunBeforeAnyBlock) {
    qf_test::TempDir dir;
    // The parent folder does not exist, so creating the file fails. The phone may have been opened
    // by then, unlike in the download test above, but no UPLOAD request may have reached it.
    const std::string unwritable = dir.file("no-such-folder/copy");
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-U", unwritable});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, unwritable + ": No such file or directory\n");
    EXPECT_TRUE(class_requests(phone, Request::Upload).empty());
    EXPECT_TRUE(operations(phone, Kind::Reset).empty());
}

// An upload into a full disk must not be taken for a finished one.
TEST(FileFaults, ShortWriteOfAnUploadEndsTheRun) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    phone.set_partition(3, to_bytes(qf_test::pattern_bytes(10000, 4)));

    // On Linux /dev/full opens normally and fails each write with ENOSPC, so the error can appear
    // only once data is written or flushed, not when the file is opened.
    qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-U", "/dev/full"});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "Short write: No space left on device\n");
    EXPECT_TRUE(operations(phone, Kind::Reset).empty());
}

// A file that shrinks while it is sent is an error, and the empty block that would end the
// download phase is not sent.
TEST(FileFaults, FileThatShrinksDuringTheDownloadEndsTheRun) {
    qsim::PhoneConfig config = dfu_mode_phone();
    // Slows the phone down so that the file can be cut while the run is going on: at 30 ms or more
    // per block, 100 blocks take some 3 seconds.
    config.poll_timeout_ms = 40;
    config.busy_time = std::chrono::milliseconds(30);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    const std::string path = dir.file("image");
    qf_test::write_file(path, qf_test::pattern_bytes(100 * 4096, 6));

    // The run has its own thread and uses bed and path by reference. A future from std::async
    // waits in its destructor, and this one is declared after both, so they outlive the thread
    // even if an ASSERT leaves the test early.
    std::future<qf_test::ProcessResult> run = std::async(std::launch::async, [&] {
        return run_fwxfer(bed, {"-a", "3", "-D", path});
    });
    // The body is empty because wait_for does the pausing, 2 ms a round. The loop ends with the
    // first logged DNLOAD, or when the run is over, so a run that fails early cannot keep it
    // spinning.
    while (class_requests(phone, Request::Dnload).empty() &&
           run.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout) {
    }
    // Leaves exactly one block of the hundred, so the tool meets the end of the file far short of
    // the size it started with.
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);

    qf_test::ProcessResult r = run.get();
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    // How many blocks were read before the cut depends on timing, so the text after "ended after"
    // is not compared.
    EXPECT_TRUE(contains(r.err, "Error during download: " + path + " ended after ")) << r.err;
    for (const LogEntry &entry : class_requests(phone, Request::Dnload)) {
        EXPECT_GT(entry.length, 0);
    }
    // The phone did take some blocks, but without the closing empty one it has stored nothing.
    EXPECT_TRUE(phone.partition(3).empty());
}

} // namespace
