// Download and upload against the emulated phone: the bytes that arrive, the requests
// that carry them, and the progress output.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace fwxfer_test;
using qsim::LogEntry;
using qsim::Request;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

std::vector<std::string> folder_names(const qf_test::TempDir &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

int permissions(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

qsim::PhoneConfig roomy_dfu_phone() {
    qsim::PhoneConfig config = dfu_mode_phone();
    for (qsim::Partition &partition : config.partitions) {
        partition.capacity = 32 * MiB;
    }
    return config;
}

class ImageIntegrity : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ImageIntegrity, DownloadStoresTheImageAndUploadReturnsIt) {
    const std::size_t size = GetParam();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(roomy_dfu_phone());
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(size, static_cast<unsigned>(size));
    qf_test::write_file(dir.file("image"), image);

    qf_test::ProcessResult down = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(down, 0)) << qf_test::describe(down);
    EXPECT_EQ(to_string(phone.partition(3)), image);

    // Full blocks, then the one zero-length request that ends the phase; no empty block
    // before it even when the size is a multiple of the block size.
    std::vector<LogEntry> dnloads = class_requests(phone, Request::Dnload);
    ASSERT_EQ(dnloads.size(), (size + 4095) / 4096 + 1);
    for (std::size_t i = 0; i + 1 < dnloads.size(); ++i) {
        ASSERT_EQ(dnloads[i].length, std::min<std::size_t>(4096, size - i * 4096)) << i;
        ASSERT_EQ(dnloads[i].value, i % 65536) << i;
    }
    EXPECT_EQ(dnloads.back().length, 0);

    // The upload reads the partition as the download left it, from a phone of its own.
    qsim::Testbed upload_bed;
    qsim::Phone &copy = upload_bed.add_phone(roomy_dfu_phone());
    copy.set_partition(3, phone.partition(3));
    qf_test::ProcessResult up = run_fwxfer(upload_bed, {"-a", "3", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_TRUE(qf_test::read_file(dir.file("copy")) == image);

    std::vector<LogEntry> uploads = class_requests(copy, Request::Upload);
    ASSERT_EQ(uploads.size(), size / 4096 + 1);
    EXPECT_EQ(uploads.back().result, static_cast<int>(size % 4096));
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        ASSERT_EQ(uploads[i].value, i % 65536) << i;
        ASSERT_EQ(uploads[i].length, 4096) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageIntegrity,
                         ::testing::Values(1, 49, 50, 4095, 4096, 4097, MiB + 3, 16 * MiB));

TEST(Upload, OfAFullCapacityPartitionReturnsWhatLiesBeyondTheImage) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.partitions.at(2).capacity = 10000;
    config.upload_full_capacity = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    phone.set_partition(2, to_bytes("environment"));
    qf_test::TempDir dir;

    qf_test::ProcessResult up = run_fwxfer(bed, {"-a", "u-boot_env", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_EQ(qf_test::read_file(dir.file("copy")),
              "environment" + std::string(10000 - 11, '\xff'));
}

TEST(Upload, OfAnEmptyPartitionCreatesAnEmptyFile) {
    qsim::Testbed bed;
    bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("copy"), "old content");

    qf_test::ProcessResult up = run_fwxfer(bed, {"-a", "4", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), "");
}

// The upload into a regular file goes through a temporary file beside it: a failed one leaves
// the folder as it was (an earlier file byte for byte, a new one not at all), a complete one
// replaces the file and keeps its permissions. No temporary file is left either way.
TEST(UploadTarget, RegularFileIsReplacedOnlyByACompleteUpload) {
    struct Case {
        const char *what;
        bool earlier; // a file is there before
        bool fails;   // the second UPLOAD stalls
    };
    const Case cases[] = {{"failed, earlier file", true, true},
                          {"failed, new file", false, true},
                          {"complete, earlier file", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qsim::PhoneConfig config = dfu_mode_phone();
        if (c.fails) {
            config.request_faults = {{Request::Upload, 2}};
        }
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        const std::string content = qf_test::pattern_bytes(10000, 4);
        phone.set_partition(3, to_bytes(content));
        qf_test::TempDir dir;
        const std::string path = dir.file("backup");
        const std::string earlier = qf_test::pattern_bytes(7000, 9);
        if (c.earlier) {
            qf_test::write_file(path, earlier);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        }

        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-U", path});
        if (c.fails) {
            ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
            EXPECT_EQ(r.err, "Error during upload: error sending control message: Broken pipe\n");
            EXPECT_EQ(class_requests(phone, Request::Upload).size(), 2u);
        } else {
            ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
        }
        EXPECT_EQ(folder_names(dir), c.earlier || !c.fails ? std::vector<std::string>{"backup"}
                                                           : std::vector<std::string>{});
        if (c.earlier) {
            EXPECT_TRUE(qf_test::read_file(path) == (c.fails ? earlier : content));
            EXPECT_EQ(permissions(path), 0640);
        }
    }
}

// A file the user may not write is refused as it always was, rather than replaced: the
// kernel lets root write any such file, so the case is only seen by other users.
TEST(UploadTarget, ReadOnlyFileIsRefusedAndKept) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write a read-only file";
    }
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    phone.set_partition(3, to_bytes(qf_test::pattern_bytes(5000, 4)));
    qf_test::TempDir dir;
    const std::string path = dir.file("backup");
    const std::string earlier = qf_test::pattern_bytes(7000, 9);
    qf_test::write_file(path, earlier);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-U", path});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, path + ": Permission denied\n");
    EXPECT_TRUE(qf_test::read_file(path) == earlier);
    EXPECT_EQ(permissions(path), 0444);
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"backup"});
}

// A FIFO is written straight through, as the reader at its other end expects.
TEST(UploadTarget, FifoIsWrittenDirectly) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    const std::string content = qf_test::pattern_bytes(20000, 6);
    phone.set_partition(3, to_bytes(content));
    qf_test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::future<std::string> reader =
        std::async(std::launch::async, [&] { return qf_test::read_file(fifo); });

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-U", fifo});
    // Had the tool not opened the FIFO, this ends the reader's wait for a writer.
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        close(writer);
    }
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(reader.get() == content);
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"fifo"});
}

TEST(Upload, PrintsNothingWhileItRuns) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    phone.set_partition(1, to_bytes(qf_test::pattern_bytes(9000, 1)));
    qf_test::TempDir dir;

    qf_test::ProcessResult up = run_fwxfer(bed, {"-a", "1", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_EQ(up.out.substr(up.out.size() - std::string("Transfer Size = 0x1000\n").size()),
              "Transfer Size = 0x1000\n");
    EXPECT_EQ(up.err, "");
}

// "-n" stops an upload of a 10000-byte partition (blocks of 4096) after the first BYTES bytes.
// An upload stopped by the limit asks for no more than is left, then aborts, so the phone is
// idle again; one that reaches the partition's end first ends with its short block as usual.
struct UploadLimit {
    std::uint64_t limit;
    std::vector<int> lengths; // wLength of each UPLOAD
    bool aborts;
};

class UploadLimits : public ::testing::TestWithParam<UploadLimit> {};

TEST_P(UploadLimits, FileHoldsExactlyTheFirstBytes) {
    const UploadLimit &c = GetParam();
    constexpr std::size_t stored = 10000;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(roomy_dfu_phone());
    const std::string content = qf_test::pattern_bytes(stored, 5);
    phone.set_partition(3, to_bytes(content));
    qf_test::TempDir dir;

    qf_test::ProcessResult up =
        run_fwxfer(bed, {"-a", "3", "-n", std::to_string(c.limit), "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_EQ(up.err, "");
    EXPECT_TRUE(qf_test::read_file(dir.file("copy")) ==
                content.substr(0, std::min<std::uint64_t>(c.limit, stored)));

    std::vector<int> lengths;
    for (const LogEntry &entry : class_requests(phone, Request::Upload)) {
        lengths.push_back(entry.length);
    }
    EXPECT_EQ(lengths, c.lengths);
    // The set-up may abort a transfer it finds; only the one after the upload counts here.
    std::vector<LogEntry> log = phone.log();
    const bool aborted_last = !log.empty() &&
                              log.back().request == static_cast<std::uint8_t>(Request::Abort) &&
                              log.back().result == 0;
    EXPECT_EQ(aborted_last, c.aborts);
    EXPECT_EQ(phone.state(), qsim::DfuState::DfuIdle);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UploadLimits,
                         ::testing::Values(UploadLimit{0, {}, false}, UploadLimit{100, {100}, true},
                                           UploadLimit{4096, {4096}, true},
                                           UploadLimit{5000, {4096, 904}, true},
                                           UploadLimit{8192, {4096, 4096}, true},
                                           UploadLimit{10000, {4096, 4096, 1808}, true},
                                           UploadLimit{10001, {4096, 4096, 1809}, false},
                                           UploadLimit{1ULL << 40, {4096, 4096, 4096}, false}),
                         [](const ::testing::TestParamInfo<UploadLimit> &info) {
                             return "Bytes" + std::to_string(info.param.limit);
                         });

// A phone whose functional descriptor offers no upload is not asked for data: status 4, and
// with "-R" it still goes back to its run-time mode. An earlier file is left as it was.
TEST(Upload, FromAPhoneWithoutUploadIsRefusedWithStatusFour) {
    for (const bool reset : {false, true}) {
        qsim::PhoneConfig config = dfu_mode_phone();
        config.can_upload = false;
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("copy"), "old content");
        std::vector<std::string> args = {"-a", "3", "-U", dir.file("copy")};
        if (reset) {
            args.push_back("-R");
        }

        qf_test::ProcessResult up = run_fwxfer(bed, args);
        ASSERT_TRUE(exited_with(up, 4)) << qf_test::describe(up);
        EXPECT_EQ(up.err, "The device cannot be read: its DFU functional descriptor does not "
                          "offer uploads (bitCanUpload is clear)\n");
        EXPECT_TRUE(class_requests(phone, Request::Upload).empty());
        EXPECT_EQ(qf_test::read_file(dir.file("copy")), "old content");
        EXPECT_EQ(operations(phone, qsim::LogEntry::Kind::Reset).size(), reset ? 1u : 0u);
    }
}

// The whole output of a download of 1000 bytes in blocks of 512 into a phone in DFU mode.
TEST(DownloadOutput, WorkedExampleIsByteExact) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(1000, 7));

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-t", "512", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string expected = std::string(banner) + "Opening USB Device 0x0000:0x0000...\n" +
                                 found_line("DFU", phone, 0, 0, 3, "kernel") +
                                 "Claiming USB DFU Interface...\n"
                                 "Setting Alternate Setting ...\n"
                                 "Determining device status: state = dfuIDLE, status = 0\n"
                                 "dfuIDLE, continuing\n"
                                 "Transfer Size = 0x0200\n"
                                 "bytes_per_hash=20\n"
                                 "Starting download: [" +
                                 std::string(50, '#') +
                                 "] finished!\n"
                                 "state(7) = dfuMANIFEST, status(0) = OK\n"
                                 "state(2) = dfuIDLE, status(0) = OK\n"
                                 "Done!\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");

    std::vector<LogEntry> dnloads = class_requests(phone, Request::Dnload);
    ASSERT_EQ(dnloads.size(), 3u);
    EXPECT_EQ(dnloads[0].length, 512);
    EXPECT_EQ(dnloads[1].length, 488);
    EXPECT_EQ(dnloads[2].length, 0);
}

// The bar has bytes_sent / bytes_per_hash characters: all of the size for small files,
// about 50 for large ones.
TEST(DownloadOutput, BarLengthFollowsBytesPerHash) {
    struct Case {
        std::size_t size;
        const char *bytes_per_hash;
        std::size_t hashes;
    };
    const Case cases[] = {{1, "1", 1},    {49, "1", 49},     {99, "1", 99},
                          {100, "2", 50}, {8193, "163", 50}, {10000, "200", 50}};
    for (const Case &c : cases) {
        qsim::Testbed bed;
        bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(c.size, 3));
        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
        ASSERT_TRUE(exited_with(r, 0)) << c.size << ": " << qf_test::describe(r);
        const std::string bar = std::string("bytes_per_hash=") + c.bytes_per_hash +
                                "\nStarting download: [" + std::string(c.hashes, '#') +
                                "] finished!\n";
        EXPECT_NE(r.out.find(bar), std::string::npos) << c.size << ":\n" << r.out;
    }
}

// The size of a sparse file of 300 GiB divided by 50 needs more than 32 bits. The run is
// stopped once the bar has started.
TEST(DownloadOutput, BytesPerHashOfAHugeFileIsComputedIn64Bits) {
    qsim::Testbed bed;
    bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    const std::string path = dir.file("huge");
    int fd = creat(path.c_str(), 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 300LL * 1024 * MiB), 0);
    close(fd);

    std::unique_ptr<qf_test::RunningProcess> tool = start_fwxfer(bed, {"-a", "0", "-D", path});
    std::string line;
    while (tool->read_line(line, std::chrono::seconds(20)) &&
           line.rfind("bytes_per_hash=", 0) != 0) {
    }
    EXPECT_EQ(line, "bytes_per_hash=6442450944");
}

// A phone that is slow to write a block or to manifest names its wait in bwPollTimeout and
// stalls a status request that comes sooner.
TEST(Download, WaitsThePollTimeoutThePhoneAsksFor) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.poll_timeout_ms = 260; // needs the second byte of the 24-bit field
    config.busy_time = std::chrono::milliseconds(250);
    config.manifest_time = std::chrono::milliseconds(250);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(5000, 9);
    qf_test::write_file(dir.file("image"), image);

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "5", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(to_string(phone.partition(5)), image);
    for (const LogEntry &entry : class_requests(phone, Request::GetStatus)) {
        EXPECT_EQ(entry.result, 6);
    }
    EXPECT_NE(r.out.find("] finished!\n"
                         "state(7) = dfuMANIFEST, status(0) = OK\n"
                         "state(2) = dfuIDLE, status(0) = OK\n"
                         "Done!\n"),
              std::string::npos)
        << r.out;
}

// A phone that is not manifestation tolerant ends in dfuMANIFEST-WAIT-RESET: one state line
// for it, then "Done!".
TEST(DownloadOutput, ManifestWaitResetEndsWithOneStateLineAndDone) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.manifestation_tolerant = false;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("image"), "tiny");

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string tail = "] finished!\n"
                             "state(7) = dfuMANIFEST, status(0) = OK\n"
                             "state(8) = dfuMANIFEST-WAIT-RESET, status(0) = OK\n"
                             "Done!\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(to_string(phone.partition(3)), "tiny");
}

} // namespace
