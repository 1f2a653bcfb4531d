// Getting the phone ready: the mode switch, finding it again, the alternate setting,
// the status loop, the transfer size, and the final reset.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

using namespace fwxfer_test;
using qsim::LogEntry;
using qsim::Request;
using Kind = qsim::LogEntry::Kind;

namespace {

const std::string runtime_path_output =
    std::string(banner) + "Opening USB Device 0x0000:0x0000...\n"
                          "Claiming USB DFU Runtime Interface...\n"
                          "Determining device status: state = appIDLE, status = 0\n"
                          "Device really in Runtime Mode, send DFU detach request...\n"
                          "Resetting USB...\n";

// A test folder holding an image file.
struct Image {
    qf_test::TempDir dir;
    std::string bytes;
    std::string path;
    explicit Image(std::size_t size = 3000) : bytes(qf_test::pattern_bytes(size, 5)) {
        path = dir.file("image");
        qf_test::write_file(path, bytes);
    }
};

// The command that the application runs: into partition 3 of a phone in run-time mode,
// then back to run-time mode, with a real phone's timing.
TEST(RuntimePath, ApplicationCommandFlashesThePartitionAndLeavesThePhoneInRuntimeMode) {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    const unsigned runtime_devnum = phone.devnum();
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-R", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
    ASSERT_TRUE(phone.wait_present(std::chrono::seconds(5)));
    EXPECT_EQ(phone.mode(), qsim::Mode::Runtime);

    const std::string dfu_open = "Opening USB Device...\nFound DFU: [0x2b0e:0x0a02] devnum=";
    EXPECT_EQ(r.out.substr(0, runtime_path_output.size() + dfu_open.size()),
              runtime_path_output + dfu_open);
    EXPECT_FALSE(contains(r.out, "not at least 2 device changes"));
    EXPECT_TRUE(ends_with(r.out, "Done!\nResetting USB to switch back to runtime mode\n")) << r.out;
    // DETACH is valid in appIDLE only, so the phone in DFU mode stalls the final one: the
    // expected answer, which prints nothing. Both resets answer -ENODEV, which is not
    // reported either.
    EXPECT_EQ(r.err, "");

    std::vector<LogEntry> detaches = class_requests(phone, Request::Detach);
    ASSERT_EQ(detaches.size(), 2u);
    EXPECT_EQ(detaches[0].value, 1000);
    EXPECT_EQ(detaches[0].devnum, runtime_devnum);
    EXPECT_EQ(detaches[1].result, -EPIPE);
    std::vector<LogEntry> resets = operations(phone, Kind::Reset);
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].result, -ENODEV);
    // The set-up runs through a new handle on the re-enumerated phone.
    std::vector<LogEntry> claims = operations(phone, Kind::Claim);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_NE(claims[1].devnum, runtime_devnum);
    EXPECT_NE(claims[1].handle, claims[0].handle);
}

TEST(RuntimePath, PhoneAlreadyInDfuModeGoesStraightToTheSetUp) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string start = std::string(banner) + "Opening USB Device 0x0000:0x0000...\n" +
                              found_line("DFU", phone, 0, 0, 3, "kernel");
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    EXPECT_TRUE(class_requests(phone, Request::Detach).empty());
    EXPECT_TRUE(operations(phone, Kind::Reset).empty());
}

TEST(RuntimePath, ResetThatReplugsAnswersZeroAndTheRunGoesOn) {
    qsim::PhoneConfig config;
    config.reset_replugs = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "kernel", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
    EXPECT_EQ(r.err, "");
}

// A reset that fails (not with -ENODEV) is reported, and the run goes on to find the phone
// again: it is still in run-time mode, which the status loop refuses.
TEST(RuntimePath, FailedResetIsReportedAndTheRunGoesOn) {
    qsim::PhoneConfig config;
    config.reset_errno = EIO;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "error resetting after detach: could not reset: Input/output error\n"
                     "Device still in Runtime Mode!\n");
    EXPECT_TRUE(contains(r.out, "Resetting USB...\n"
                                "not at least 2 device changes found ?!?\n"
                                "Opening USB Device...\n"));
    EXPECT_TRUE(class_requests(phone, Request::Dnload).empty());
}

// Without a reset the phone keeps its device number; the run-time handle must let go of the
// interface, or the new handle's claim would fail as the kernel refuses it (EBUSY).
TEST(RuntimePath, RuntimeErrorIsClearedWithoutDetachAndTheInterfaceIsReleased) {
    qsim::PhoneConfig config;
    config.runtime_state = qsim::DfuState::Error;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    const std::string expected = std::string(banner) +
                                 "Opening USB Device 0x0000:0x0000...\n"
                                 "Claiming USB DFU Runtime Interface...\n"
                                 "Determining device status: state = dfuERROR, status = 14\n"
                                 "dfuERROR, clearing status\n"
                                 "not at least 2 device changes found ?!?\n"
                                 "Opening USB Device...\n" +
                                 // Still in run-time mode, and the line says so.
                                 found_line("Runtime", phone, 0, 0, 3, "UNDEFINED") +
                                 "Claiming USB DFU Interface...\n"
                                 "Setting Alternate Setting ...\n"
                                 "Determining device status: state = appIDLE, status = 0\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "Device still in Runtime Mode!\n");
    EXPECT_EQ(class_requests(phone, Request::ClrStatus).size(), 1u);
    EXPECT_TRUE(class_requests(phone, Request::Detach).empty());
    EXPECT_TRUE(operations(phone, Kind::Reset).empty());

    std::vector<LogEntry> claims = operations(phone, Kind::Claim);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[1].result, 0);
    std::vector<LogEntry> releases = operations(phone, Kind::Release);
    ASSERT_FALSE(releases.empty());
    EXPECT_EQ(releases[0].handle, claims[0].handle);
}

TEST(RuntimePath, RuntimePhoneInDfuIdleIsRefused) {
    qsim::PhoneConfig config;
    config.runtime_state = qsim::DfuState::DfuIdle;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "IMPOSSIBLE: Runtime device already in DFU state ?!?\n");
    EXPECT_TRUE(class_requests(phone, Request::Detach).empty());
}

TEST(RuntimePath, PhoneThatStaysInRuntimeModeIsRefused) {
    qsim::PhoneConfig config;
    config.stays_runtime_after_reset = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "Device still in Runtime Mode!\n");
    // The run-time path is taken once: no second detach.
    EXPECT_EQ(class_requests(phone, Request::Detach).size(), 1u);
    EXPECT_TRUE(class_requests(phone, Request::Dnload).empty());
}

// A phone that takes longer than the first 2 s to come back is looked for again until it is.
TEST(FindingAgain, PhoneBackAfterThreeSecondsIsFlashed) {
    qsim::PhoneConfig config;
    config.timing.return_time = std::chrono::seconds(3);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    const auto start = std::chrono::steady_clock::now();
    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
    // The first rescan saw the phone leave but not come back; it is judged alone.
    const std::string changes = "not at least 2 device changes found ?!?\n";
    EXPECT_TRUE(contains(r.out, "Resetting USB...\n" + changes + "Opening USB Device...\n"))
        << r.out;
    EXPECT_EQ(r.out.find(changes), r.out.rfind(changes));
    EXPECT_EQ(r.err, "");
}

// Nothing fits 10 s after the reset: a phone that never comes back, and one that changes its
// product ID in DFU mode while "-d" names the run-time IDs. Both runs go on at once.
TEST(FindingAgain, PhoneNotBackWithinTenSecondsIsLost) {
    struct Case {
        const char *what;
        bool never_returns;
        std::vector<std::string> device_option;
        const char *tail; // of the output
    };
    const Case cases[] = {
        {"never returns", true, {}, "Resetting USB...\nnot at least 2 device changes found ?!?\n"},
        {"other product ID", false, {"-d", "2b0e:0a01"}, "Resetting USB...\n"}};
    std::vector<std::unique_ptr<qsim::Testbed>> beds;
    std::vector<std::future<qf_test::ProcessResult>> runs;
    Image image;
    const auto start = std::chrono::steady_clock::now();
    // Every testbed exists before any run starts: making one changes this process's
    // environment, which a run reads while it starts its child.
    for (const Case &c : cases) {
        qsim::PhoneConfig config;
        config.never_returns = c.never_returns;
        beds.push_back(std::make_unique<qsim::Testbed>());
        beds.back()->add_phone(config);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> args = cases[i].device_option;
        args.insert(args.end(), {"-a", "3", "-D", image.path});
        runs.push_back(std::async(std::launch::async,
                                  [&bed = *beds[i], args] { return run_fwxfer(bed, args); }));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        qf_test::ProcessResult r = runs[i].get();
        ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
        EXPECT_EQ(r.err, "Lost device after RESET?\n");
        EXPECT_TRUE(ends_with(r.out, cases[i].tail)) << r.out;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(20)) << "the search must end";
}

// A real phone's run-time configuration has another function at interface 0: the run-time path
// goes through interface 1, DFU mode through interface 0.
TEST(RuntimePath, CompositePhoneIsSwitchedThroughItsDfuRuntimeInterface) {
    qsim::PhoneConfig config;
    config.composite_runtime = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    const std::string listed = found_line("Runtime", phone, 0, 1, 0, "Quorvel firmware upgrade");
    EXPECT_EQ(run_fwxfer(bed, {"-l"}).out, banner + listed);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_TRUE(starts_with(r.out, runtime_path_output)) << r.out;
    EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
    std::vector<LogEntry> claims = operations(phone, Kind::Claim);
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims[0].interface, 1u);
    EXPECT_EQ(claims[1].interface, 0u);
    std::vector<LogEntry> detaches = class_requests(phone, Request::Detach);
    ASSERT_EQ(detaches.size(), 1u);
    EXPECT_EQ(detaches[0].index, 1u);
}

// A second phone appears while the first re-enumerates: status 1, not the 3 of the first choice.
TEST(RuntimePath, TwoPhonesAfterTheResetEndWithStatusOne) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone();
    Image image;

    std::future<qf_test::ProcessResult> run = std::async(std::launch::async, [&] {
        return run_fwxfer(bed, {"-a", "3", "-D", image.path});
    });
    // The tool sleeps 2 s after the reset; plug the second phone in during that time.
    while (operations(phone, Kind::Reset).empty() &&
           run.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
    }
    ASSERT_TRUE(phone.wait_present(std::chrono::seconds(1)));
    qsim::PhoneConfig second = dfu_mode_phone();
    second.vendor_id = 0x1234;
    bed.add_phone(second);

    qf_test::ProcessResult r = run.get();
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "More than one DFU capable USB device found, you might try `--list' and "
                     "then disconnect all but one device\n");
}

struct NameCase {
    const char *name;
    int altsetting; // -1: no such name
};

TEST(AltSetting, NameSelectsTheAlternateSettingWithExactlyThatName) {
    const NameCase cases[] = {{"RAM", 0},      {"kernel", 3},  {"rootfs", 5},    {"Kernel", -1},
                              {"kernel ", -1}, {"nosuch", -1}, {"UNDEFINED", -1}};
    for (const NameCase &c : cases) {
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", c.name, "-U", dir.file("copy")});
        std::vector<LogEntry> alts = operations(phone, Kind::SetInterface);
        if (c.altsetting < 0) {
            EXPECT_TRUE(exited_with(r, 1)) << c.name << ": " << qf_test::describe(r);
            EXPECT_EQ(r.err, std::string("No such Alternate Setting: \"") + c.name + "\"\n");
            EXPECT_TRUE(alts.empty()) << c.name;
        } else {
            EXPECT_TRUE(exited_with(r, 0)) << c.name << ": " << qf_test::describe(r);
            ASSERT_EQ(alts.size(), 1u) << c.name;
            EXPECT_EQ(alts[0].altsetting, static_cast<unsigned>(c.altsetting)) << c.name;
        }
    }
}

TEST(AltSetting, PhoneWithoutNamesMatchesNoName) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.no_strings = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "RAM", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "No such Alternate Setting: \"RAM\"\n");
    EXPECT_TRUE(operations(phone, Kind::SetInterface).empty());
}

TEST(AltSetting, WithoutOptionsAlternateSettingZeroOfInterfaceZeroIsUsed) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_TRUE(contains(r.out, found_line("DFU", phone, 0, 0, 0, "RAM")));
    std::vector<LogEntry> alts = operations(phone, Kind::SetInterface);
    ASSERT_EQ(alts.size(), 1u);
    EXPECT_EQ(alts[0].altsetting, 0u);
}

// The user's numbers name positions that do not exist: the selection line shows
// "UNDEFINED", a configuration position matters for nothing else, an interface is claimed.
TEST(AltSetting, PositionsThatDoNotExistPrintUndefined) {
    {
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-c", "5", "-a", "2", "-U", dir.file("c")});
        ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
        EXPECT_TRUE(contains(r.out, found_line("DFU", phone, 5, 0, 2, "UNDEFINED"))) << r.out;
    }
    {
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-i", "4", "-a", "200", "-U", dir.file("c")});
        ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
        EXPECT_TRUE(contains(r.out, found_line("DFU", phone, 0, 4, 200, "UNDEFINED"))) << r.out;
        EXPECT_EQ(r.err.substr(0, 24), "Cannot claim interface: ") << r.err;
        std::vector<LogEntry> claims = operations(phone, Kind::Claim);
        ASSERT_EQ(claims.size(), 1u);
        EXPECT_EQ(claims[0].interface, 4u);
    }
}

TEST(AltSetting, SingleAlternateSettingOverridesInterfaceAndAltsetting) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.partitions = {{"flash", 65536}};
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-i", "3", "-a", "7", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(to_string(phone.partition(0)), image.bytes);
    std::vector<LogEntry> claims = operations(phone, Kind::Claim);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].interface, 0u);
    std::vector<LogEntry> alts = operations(phone, Kind::SetInterface);
    ASSERT_EQ(alts.size(), 1u);
    EXPECT_EQ(alts[0].altsetting, 0u);
}

// A run that failed left the phone in the middle of a transfer or in dfuERROR; the next run
// brings it back to dfuIDLE and then transfers normally.
struct LeftoverCase {
    const char *state_line;
    const char *remedy;
    qsim::RequestFault fault; // makes the first run fail
    bool first_run_uploads;
};

TEST(StatusLoop, LeftoverStateOfAFailedRunIsAbortedOrCleared) {
    const LeftoverCase cases[] = {
        {"state = dfuDNLOAD-IDLE, status = 0",
         "aborting previous incomplete transfer",
         {Request::GetStatus, 3, false, EIO},
         false},
        {"state = dfuUPLOAD-IDLE, status = 0",
         "aborting previous incomplete transfer",
         {Request::Upload, 2, false, EIO},
         true},
        {"state = dfuERROR, status = 15",
         "dfuERROR, clearing status",
         {Request::Dnload, 2, false, EPIPE},
         false},
    };
    for (const LeftoverCase &c : cases) {
        qsim::PhoneConfig config = dfu_mode_phone();
        config.request_faults = {c.fault};
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        phone.set_partition(3, to_bytes(qf_test::pattern_bytes(10000, 2)));
        Image image(10000);

        qf_test::ProcessResult first =
            run_fwxfer(bed, {"-a", "3", c.first_run_uploads ? "-U" : "-D",
                             c.first_run_uploads ? image.dir.file("copy") : image.path});
        ASSERT_TRUE(exited_with(first, 1)) << qf_test::describe(first);

        qf_test::ProcessResult second = run_fwxfer(bed, {"-a", "3", "-D", image.path});
        ASSERT_TRUE(exited_with(second, 0)) << c.remedy << ": " << qf_test::describe(second);
        const std::string loop = std::string("Determining device status: ") + c.state_line + "\n" +
                                 c.remedy +
                                 "\nDetermining device status: state = dfuIDLE, status = 0\n"
                                 "dfuIDLE, continuing\n";
        EXPECT_TRUE(contains(second.out, loop)) << second.out;
        EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
    }
}

// A phone plugged in DFU mode in the middle of another host's download, or without valid
// firmware, is brought to dfuIDLE and flashed; the complete download makes its firmware
// valid, so the final reset returns it to run-time mode.
TEST(StatusLoop, PhoneFoundUnfinishedOrWithoutFirmwareIsFlashed) {
    struct Case {
        qsim::DfuState start;
        const char *state_line;
        const char *remedy;
    };
    const Case cases[] = {
        {qsim::DfuState::DnloadIdle, "state = dfuDNLOAD-IDLE, status = 0",
         "aborting previous incomplete transfer"},
        {qsim::DfuState::Error, "state = dfuERROR, status = 10", "dfuERROR, clearing status"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remedy);
        qsim::PhoneConfig config = dfu_mode_phone();
        config.dfu_start_state = c.start;
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        Image image;

        qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-D", image.path});
        ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
        EXPECT_TRUE(contains(r.out, std::string("Determining device status: ") + c.state_line +
                                        "\n" + c.remedy +
                                        "\nDetermining device status: state = dfuIDLE, "
                                        "status = 0\ndfuIDLE, continuing\n"))
            << r.out;
        EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
        ASSERT_TRUE(phone.wait_present(std::chrono::seconds(5)));
        EXPECT_EQ(phone.mode(), qsim::Mode::Runtime);
    }
}

// A request fault with errno 0 answers the request without acting on it: the phone keeps its
// state however often it is aborted or cleared.
TEST(StatusLoop, PhoneThatNeverSettlesEndsTheRunAfterTenAttempts) {
    struct Case {
        Request stuck;
        Request leftover_fault;
        const char *message;
    };
    const Case cases[] = {
        {Request::Abort, Request::GetStatus,
         "Device still in state dfuDNLOAD-IDLE after 10 attempts to abort or clear it\n"},
        {Request::ClrStatus, Request::Dnload,
         "Device still in state dfuERROR after 10 attempts to abort or clear it\n"},
    };
    for (const Case &c : cases) {
        qsim::PhoneConfig config = dfu_mode_phone();
        int leftover_errno = c.leftover_fault == Request::Dnload ? EPIPE : EIO;
        config.request_faults = {{c.leftover_fault, c.leftover_fault == Request::Dnload ? 2u : 3u,
                                  false, leftover_errno},
                                 {c.stuck, 1, true, 0}};
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        Image image(10000);
        ASSERT_EQ(run_fwxfer(bed, {"-a", "3", "-D", image.path}).exit_status, 1);

        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-D", image.path});
        ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(class_requests(phone, c.stuck).size(), 10u);
    }
}

TEST(TransferSize, FunctionalDescriptorReadFailureEndsTheRun) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.functional_descriptor_fails = true;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "3", "-t", "512", "-D", image.path});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_EQ(r.err, "Error obtaining DFU functional descriptor: error sending control "
                     "message: Broken pipe\n");
    EXPECT_TRUE(class_requests(phone, Request::Dnload).empty());
}

struct SizeCase {
    std::uint16_t descriptor_size;
    const char *option; // "-t" argument, or null
    const char *output; // what the run prints about the size
    int exit_status;
};

TEST(TransferSize, ComesFromTheOptionOrTheDescriptorWithinTheDevicesSizeAndThePageSize) {
    ASSERT_EQ(getpagesize(), 4096);
    const SizeCase cases[] = {
        {4096, nullptr, "Transfer Size = 0x1000\n", 0},
        {1024, nullptr, "Transfer Size = 0x0400\n", 0},
        {4096, "0", "Transfer Size = 0x1000\n", 0},
        {4096, "100", "Transfer Size = 0x0064\n", 0},
        {8192, nullptr, "Transfer Size = 0x1000\n", 0},
        {4096, "8192",
         "Transfer size 8192 limited to the device's transfer size 4096\nTransfer Size = 0x1000\n",
         0},
        {512, "4096",
         "Transfer size 4096 limited to the device's transfer size 512\nTransfer Size = 0x0200\n",
         0},
        {8192, "16384",
         "Transfer size 16384 limited to the page size 4096\nTransfer Size = 0x1000\n", 0},
        {0, nullptr, "", 1},
        {4096, "70000", "", 1},
        {4096, "-1", "", 1},
    };
    for (const SizeCase &c : cases) {
        const std::string label =
            std::to_string(c.descriptor_size) + " " + (c.option ? c.option : "(no -t)");
        qsim::PhoneConfig config = dfu_mode_phone();
        config.transfer_size = c.descriptor_size;
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(config);
        Image image(9000);
        std::vector<std::string> args{"-a", "3", "-D", image.path};
        if (c.option) {
            args.insert(args.begin(), {"-t", c.option});
        }
        qf_test::ProcessResult r = run_fwxfer(bed, args);
        ASSERT_TRUE(exited_with(r, c.exit_status)) << label << ": " << qf_test::describe(r);
        std::vector<LogEntry> dnloads = class_requests(phone, Request::Dnload);
        if (c.exit_status == 0) {
            EXPECT_TRUE(contains(r.out, std::string("dfuIDLE, continuing\n") + c.output +
                                            "bytes_per_hash="))
                << label << ":\n"
                << r.out;
            EXPECT_EQ(to_string(phone.partition(3)), image.bytes) << label;
        } else {
            EXPECT_TRUE(contains(r.err, "Invalid transfer size ")) << label << ": " << r.err;
            EXPECT_FALSE(contains(r.out, "Transfer Size")) << label;
            EXPECT_TRUE(dnloads.empty()) << label;
        }
        for (const LogEntry &entry : dnloads) {
            EXPECT_LE(entry.length, 4096) << label;
        }
    }
}

// The phone takes no block longer than its wTransferSize and sends no longer reply: a larger
// "-t" is capped at it with one warning, so the download and the upload both move the whole
// image (a reply shorter than the request would otherwise end the upload early).
TEST(TransferSize, OptionAboveTheDevicesSizeIsCappedInBothDirections) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.transfer_size = 512;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    Image image(9000);
    const std::string warning = "Transfer size 4096 limited to the device's transfer size 512\n";

    qf_test::ProcessResult down = run_fwxfer(bed, {"-t", "4096", "-a", "3", "-D", image.path});
    ASSERT_TRUE(exited_with(down, 0)) << qf_test::describe(down);
    EXPECT_TRUE(contains(down.out, warning + "Transfer Size = 0x0200\n")) << down.out;
    EXPECT_EQ(down.out.find(warning), down.out.rfind(warning));
    EXPECT_EQ(to_string(phone.partition(3)), image.bytes);
    for (const LogEntry &entry : class_requests(phone, Request::Dnload)) {
        EXPECT_LE(entry.length, 512);
        EXPECT_GE(entry.result, 0);
    }

    qf_test::ProcessResult up =
        run_fwxfer(bed, {"-t", "4096", "-a", "3", "-U", image.dir.file("copy")});
    ASSERT_TRUE(exited_with(up, 0)) << qf_test::describe(up);
    EXPECT_TRUE(contains(up.out, warning + "Transfer Size = 0x0200\n")) << up.out;
    EXPECT_EQ(up.out.find(warning), up.out.rfind(warning));
    EXPECT_TRUE(qf_test::read_file(image.dir.file("copy")) == image.bytes);
    std::vector<LogEntry> uploads = class_requests(phone, Request::Upload);
    ASSERT_EQ(uploads.size(), 9000u / 512 + 1);
    for (const LogEntry &entry : uploads) {
        EXPECT_EQ(entry.length, 512);
    }
}

// After either transfer the phone in DFU mode stalls the DETACH, as DFU 1.0 has it; that
// prints nothing, and the reset takes it back to run-time mode.
TEST(FinalReset, FollowsEitherTransferAndTheStalledDetachIsQuiet) {
    for (const char *mode : {"-D", "-U"}) {
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        phone.set_partition(3, to_bytes("kernel image"));
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), "kernel image");

        qf_test::ProcessResult r =
            run_fwxfer(bed, {"-R", "-a", "3", mode, dir.file(mode[1] == 'D' ? "image" : "copy")});
        ASSERT_TRUE(exited_with(r, 0)) << mode << ": " << qf_test::describe(r);
        if (mode[1] == 'U') {
            EXPECT_EQ(qf_test::read_file(dir.file("copy")), "kernel image");
        }
        EXPECT_TRUE(ends_with(r.out, "Resetting USB to switch back to runtime mode\n")) << mode;
        EXPECT_EQ(r.err, "") << mode;
        std::vector<LogEntry> detaches = class_requests(phone, Request::Detach);
        ASSERT_EQ(detaches.size(), 1u) << mode;
        EXPECT_EQ(detaches[0].result, -EPIPE) << mode;
        EXPECT_EQ(operations(phone, Kind::Reset).size(), 1u) << mode;
        ASSERT_TRUE(phone.wait_present(std::chrono::seconds(5))) << mode;
        EXPECT_EQ(phone.mode(), qsim::Mode::Runtime) << mode;
        EXPECT_EQ(to_string(phone.partition(3)), "kernel image") << mode;
    }
}

// Without valid firmware the final reset boots nothing: it answers 0, which the tool takes
// in silence, and the phone stays in DFU mode with errFIRMWARE.
TEST(FinalReset, PhoneWithoutValidFirmwareStaysInDfuMode) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.dfu_start_state = qsim::DfuState::Error;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    const unsigned devnum = phone.devnum();
    qf_test::TempDir dir;

    qf_test::ProcessResult r = run_fwxfer(bed, {"-R", "-a", "3", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_TRUE(ends_with(r.out, "Resetting USB to switch back to runtime mode\n"));
    EXPECT_EQ(r.err, "");
    std::vector<LogEntry> resets = operations(phone, Kind::Reset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].result, 0);
    EXPECT_EQ(phone.mode(), qsim::Mode::Dfu);
    EXPECT_EQ(phone.devnum(), devnum);
    EXPECT_EQ(phone.state(), qsim::DfuState::Error);
    EXPECT_EQ(phone.status(), qsim::DfuStatus::ErrFirmware);
}

// A detach that fails otherwise than with the stall of DFU mode, or a failed reset, at the end
// is reported and does not change the exit status.
TEST(FinalReset, FailuresAreReportedWithoutFailingTheRun) {
    struct Case {
        const char *what;
        void (*inject)(qsim::PhoneConfig &config);
        const char *err;
    };
    const Case cases[] = {
        {"reset fails", [](qsim::PhoneConfig &c) { c.reset_errno = EIO; },
         "error resetting after download: could not reset: Input/output error\n"},
        {"detach times out",
         [](qsim::PhoneConfig &c) {
             c.request_faults = {{Request::Detach, 1, false, ETIMEDOUT}};
         },
         "can't detach: error sending control message: Connection timed out\n"},
    };
    for (const Case &c : cases) {
        for (const char *mode : {"-D", "-U"}) {
            qsim::PhoneConfig config = dfu_mode_phone();
            c.inject(config);
            qsim::Testbed bed;
            qsim::Phone &phone = bed.add_phone(config);
            Image image;

            qf_test::ProcessResult r =
                run_fwxfer(bed, {"--reset", "-a", "3", mode,
                                 mode[1] == 'D' ? image.path : image.dir.file("c")});
            ASSERT_TRUE(exited_with(r, 0)) << c.what << mode << ": " << qf_test::describe(r);
            EXPECT_EQ(r.err, c.err) << c.what << mode;
            EXPECT_EQ(class_requests(phone, Request::Detach).size(), 1u) << c.what << mode;
            EXPECT_EQ(operations(phone, Kind::Reset).size(), 1u) << c.what << mode;
        }
    }
}

} // namespace
