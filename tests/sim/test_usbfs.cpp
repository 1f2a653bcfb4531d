// The emulated phone as an unmodified libusb 0.1 program sees it: a real
// client process under the umockdev preload, checked against the phone's own
// record of what reached it.
#include "phone.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qf_test::ProcessResult;
using qsim::LogEntry;
using qsim::Mode;
using qsim::PhoneConfig;

const std::string kRuntimeId = "2b0e:0a01";
const std::string kDfuId = "2b0e:0a02";
// bLength, type 0x21, attributes (download, upload, tolerant), wDetachTimeOut 1000,
// wTransferSize 4096, bcdDFUVersion 1.0
const std::string kFunctional = "092107e803"
                                "0010"
                                "0001";

// Matches a whole line, so "reset: rc=0" is not found inside a longer one. It tells that the line
// occurs, not where or how often; tests that depend on order collect the lines themselves.
bool has_line(const std::string &out, const std::string &line) {
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l == line)
            return true;
    return false;
}

// Test images are strings and partitions are byte vectors; this makes the two comparable.
std::vector<std::uint8_t> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

PhoneConfig in_dfu_mode() {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    return config;
}

// Leaves out the claims, resets and other entries of the log and keeps the order, so that tests
// can index the control transfers by position.
std::vector<LogEntry> controls(const qsim::Phone &phone) {
    std::vector<LogEntry> out;
    for (const LogEntry &e : phone.log())
        if (e.kind == LogEntry::Kind::Control)
            out.push_back(e);
    return out;
}

// Each test gets its own bed, with no phones until it adds them. Each call of client() is a new
// process on that bed, so the phone's state lasts from one call to the next while open handles and
// claims do not.
class Usbfs : public ::testing::Test {
  protected:
    qsim::Testbed bed;

    // Run the libusb client with these commands; it must end normally.
    ProcessResult client(std::vector<std::string> commands) {
        // The program has to come first in the argument list. The vector is taken by value, so the
        // insertion does not touch the caller's commands.
        commands.insert(commands.begin(), QSIM_USB_CLIENT);
        ProcessResult r = qf_test::run_process(commands, bed.client_env(), 20s);
        // A failed expectation is recorded and the result still returned, because the fatal ASSERT
        // macros cannot be used in a function that returns a value.
        EXPECT_TRUE(qf_test::exited_with(r, 0)) << qf_test::describe(r);
        return r;
    }
};

TEST_F(Usbfs, ScanReadsDescriptorsFromTheNodeWithoutAnyRequest) {
    qsim::Phone &phone = bed.add_phone();
    const ProcessResult r = client({"rescan"});
    EXPECT_TRUE(has_line(r.out, "rescan: changes=0")) << r.out;
    EXPECT_TRUE(phone.log().empty()) << "libusb 0.1 scans by read(), it sends no GET_DESCRIPTOR";
}

TEST_F(Usbfs, RuntimeModeShowsOneDfuRuntimeInterfaceWithItsFunctionalDescriptor) {
    qsim::Phone &phone = bed.add_phone();
    const ProcessResult r = client({"list"});
    EXPECT_TRUE(has_line(
        r.out, "device 001/001 devnum=1 id=1d6b:0002 class=09 configs=1 product=- serial=-"))
        << r.out;
    // "/dev/bus/usb/001/" is 17 characters long, so substr(17) leaves the node's file name, such
    // as 002. The device number is printed apart from it and without padding.
    EXPECT_TRUE(has_line(r.out, "device 001/" + std::string(phone.devnode()).substr(17) +
                                    " devnum=" + std::to_string(phone.devnum()) +
                                    " id=" + kRuntimeId +
                                    " class=00 configs=1 product=Quorvel Phone serial=QV0001"))
        << r.out;
    EXPECT_TRUE(
        has_line(r.out, "  interface 0 alt 0 class=fe/01/01 name=Quorvel firmware upgrade extra=" +
                            kFunctional))
        << r.out;
}

TEST_F(Usbfs, DfuModeShowsSixNamedAlternateSettings) {
    PhoneConfig config = in_dfu_mode();
    config.transfer_size = 8192;
    config.manifestation_tolerant = false;
    bed.add_phone(config);
    const ProcessResult r = client({"list"});
    // Differs from kFunctional in two fields. The attributes drop from 07 to 03 because the
    // manifestation tolerant bit, 04, is cleared, and the transfer size 8192 is 0x2000, stored low
    // byte first as 0020.
    const std::string functional = "092103e803"
                                   "0020"
                                   "0001";
    // The position is the alternate setting number, so this order has to match the phone's default
    // partition table.
    const char *names[] = {"RAM", "u-boot", "u-boot_env", "kernel", "splash", "rootfs"};
    for (int alt = 0; alt < 6; ++alt)
        EXPECT_TRUE(has_line(r.out, "  interface 0 alt " + std::to_string(alt) +
                                        " class=fe/01/02 name=" + names[alt] +
                                        " extra=" + functional))
            << r.out;
    EXPECT_NE(r.out.find("id=" + kDfuId), std::string::npos) << r.out;
}

TEST_F(Usbfs, StringAndFunctionalDescriptorsAnswerControlRequests) {
    qsim::Phone &phone = bed.add_phone(in_dfu_mode());
    // The numbers of a control command are hexadecimal: the last one reads 12, which is 18 bytes,
    // the size of a device descriptor. Request 6 with value 0100 is GET_DESCRIPTOR for type 1,
    // index 0.
    const ProcessResult r = client({"open", kDfuId, "string", "2", "descriptor", "21", "0", "9",
                                    "control", "80", "6", "0100", "0", "12"});
    EXPECT_TRUE(has_line(r.out, "string: rc=13 text=Quorvel Phone")) << r.out;
    EXPECT_TRUE(has_line(r.out, "descriptor: rc=9 data=" + kFunctional)) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=18 data=12010002000000400e2b020a0001010203"
                                "01"))
        << r.out;
    const std::vector<LogEntry> log = controls(phone);
    // Two entries come from the string command and one each from the descriptor and control
    // commands. The assertion is fatal because the lines below index the log.
    ASSERT_EQ(log.size(), 4u);
    // usb_get_string_simple: the language list, then the string in that language.
    EXPECT_EQ(log[0].value, 0x0300);
    EXPECT_EQ(log[0].index, 0);
    EXPECT_EQ(log[1].value, 0x0302);
    // 0x0409 is the USB language code for US English, taken from the list the first request
    // returned.
    EXPECT_EQ(log[1].index, 0x0409);
    EXPECT_EQ(log[2].request_type, 0x80);
    // The high byte is the descriptor type and the low byte the index: 0x21 is the DFU functional
    // descriptor.
    EXPECT_EQ(log[2].value, 0x2100);
    EXPECT_EQ(log[2].result, 9);
}

TEST_F(Usbfs, StringFaultsShowAsMissingOrUnreadableNames) {
    struct Case {
        bool no_strings;
        std::string name;
    };
    // The two faults look different in a listing: "-" when the phone has no strings, "?" when it
    // has them but reading fails. Asking for string 1 by number gives -32, EPIPE, in both cases.
    for (const Case &c : {Case{true, "-"}, Case{false, "?"}}) {
        // Each case has its own bed so that just one phone answers to kRuntimeId. The fixture's
        // client() is tied to the fixture's bed, which is why the process is started directly
        // below.
        qsim::Testbed own;
        PhoneConfig config;
        config.no_strings = c.no_strings;
        config.strings_fail = !c.no_strings;
        own.add_phone(config);
        const ProcessResult r = qf_test::run_process(
            {QSIM_USB_CLIENT, "list", "open", kRuntimeId, "string", "1"}, own.client_env(), 20s);
        EXPECT_TRUE(has_line(r.out, "  interface 0 alt 0 class=fe/01/01 name=" + c.name +
                                        " extra=" + kFunctional))
            << r.out;
        EXPECT_TRUE(has_line(r.out, "string: rc=-32 text=")) << r.out;
    }
}

TEST_F(Usbfs, ControlTransferAbovePageSizeIsRefusedBeforeTheDevice) {
    qsim::Phone &phone = bed.add_phone(in_dfu_mode());
    phone.set_partition(0, std::vector<std::uint8_t>(5000, 0x42));
    // Both are UPLOAD requests for block 0. The lengths are hexadecimal: 1001 is 4097, one byte
    // above the 4096-byte page, and gets -22, EINVAL, while 1000 is exactly a page. The partition
    // holds 5000 bytes so that the second request can be answered in full.
    const ProcessResult r = client({"open", kDfuId, "claim", "0", "control", "a1", "2", "0", "0",
                                    "1001", "control", "a1", "2", "0", "0", "1000"});
    EXPECT_TRUE(has_line(r.out, "control: rc=-22 data=")) << r.out;
    EXPECT_NE(r.out.find("control: rc=4096 data=4242"), std::string::npos) << r.out;
    EXPECT_EQ(phone.state(), qsim::DfuState::UploadIdle)
        << "the refused transfer never reached the DFU state machine";
}

TEST_F(Usbfs, ClaimIsExclusivePerOpenHandle) {
    bed.add_phone();
    // Handle 0 claims the interface, so handle 1 gets -16, EBUSY, both for its claim and for a
    // control request to that interface. Claiming again from handle 0 succeeds, and after its
    // release handle 1 can claim.
    const ProcessResult r =
        client({"open",  kRuntimeId, "open",    kRuntimeId, "use", "0", "claim", "0", "use", "1",
                "claim", "0",        "control", "a1",       "3",   "0", "0",     "6", "use", "0",
                "claim", "0",        "release", "0",        "use", "1", "claim", "0"});
    const std::string expected[] = {"claim: rc=0", "claim: rc=-16", "control: rc=-16 data=",
                                    "claim: rc=0", "release: rc=0", "claim: rc=0"};
    std::istringstream lines(r.out);
    std::vector<std::string> results;
    // The same line occurs several times with different meanings, so the results are compared as a
    // sequence. Lines of other commands, such as open, are left out.
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("claim", 0) == 0 || l.rfind("release", 0) == 0 || l.rfind("control", 0) == 0)
            results.push_back(l);
    EXPECT_EQ(results, std::vector<std::string>(std::begin(expected), std::end(expected))) << r.out;
}

TEST_F(Usbfs, ClaimsEndWithTheProcessThatHeldThem) {
    bed.add_phone();
    // Neither process releases the interface. The second claim can succeed only if the first
    // process's claim ended when it exited.
    EXPECT_TRUE(has_line(client({"open", kRuntimeId, "claim", "0"}).out, "claim: rc=0"));
    EXPECT_TRUE(has_line(client({"open", kRuntimeId, "claim", "0"}).out, "claim: rc=0"));
}

TEST_F(Usbfs, DetachAndResetReenumerateInDfuModeUnderANewNumber) {
    qsim::Phone &phone = bed.add_phone();
    const unsigned before = phone.devnum();
    // Request 0 with type 21 is DETACH, and 3e8 is a timeout of 1000 ms. The claim straight after
    // the reset uses the old handle; the sleep gives the phone time to return before the rescan,
    // which counts two changes, one for leaving and one for coming back.
    const ProcessResult r = client({"open", kRuntimeId, "claim", "0",     "control", "21", "0",
                                    "3e8",  "0",        "0",     "reset", "claim",   "0",  "sleep",
                                    "200",  "rescan",   "open",  kDfuId,  "claim",   "0"});
    const std::string expected[] = {"control: rc=0 data=", "reset: rc=-19", "claim: rc=-19",
                                    "rescan: changes=2", "claim: rc=0"};
    for (const std::string &line : expected)
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(phone.mode(), Mode::Dfu);
    EXPECT_GT(phone.devnum(), before);
    EXPECT_TRUE(has_line(r.out, "open: ok devnum=" + std::to_string(phone.devnum()))) << r.out;
    const std::vector<LogEntry> log = phone.log();
    // The entries are claim, DETACH, reset and the claim on the old handle, which is therefore
    // index 3. The claim on the new handle may follow, hence at least four.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[3].kind, LogEntry::Kind::Claim);
    EXPECT_EQ(log[3].devnum, before) << "the old handle still reaches its old node";
    EXPECT_EQ(log[3].result, -ENODEV);
}

TEST_F(Usbfs, DeviceNumbersWrapAroundAfter127LikeTheKernels) {
    PhoneConfig config;
    config.timing.reset_time = 0ms;
    config.timing.return_time = 0ms;
    qsim::Phone &phone = bed.add_phone(config);
    // 140 re-enumerations (numbers 2 to 127 are 126), in several processes: the preload
    // has room for a few dozen open nodes per process, and the client never closes one.
    std::vector<unsigned> numbers = {phone.devnum()};
    // Seven processes with ten rounds of two resets each make the 140 re-enumerations. Both delays
    // are zero so that 5 ms of sleep is enough for the phone to return.
    for (int process = 0; process < 7; ++process) {
        std::vector<std::string> commands;
        // One round goes to DFU mode and back: DETACH and reset from run-time mode, then a plain
        // reset in DFU mode, which starts the firmware again.
        for (int i = 0; i < 10; ++i)
            for (const char *word :
                 {"open", kRuntimeId.c_str(), "control", "21", "0", "3e8", "0", "0", "reset",
                  "sleep", "5", "rescan", "open", kDfuId.c_str(), "reset", "sleep", "5", "rescan"})
                commands.push_back(word);
        std::istringstream lines(client(commands).out);
        // "open: ok devnum=" is 16 characters long, so substr(16) starts at the number.
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("open: ok devnum=", 0) == 0)
                numbers.push_back(static_cast<unsigned>(std::stoul(l.substr(16))));
        // The last reset of a process is not followed by an open, so its new number is taken from
        // the phone. The next process opens that same number first, and the duplicate is removed
        // below.
        numbers.push_back(phone.devnum());
    }
    // Each process opens the number it found at start, then one per re-enumeration.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // One starting number and 140 new ones. Neighbouring duplicates are all that has to go: a
    // number that comes round again after the wrap is a separate entry and has to stay.
    ASSERT_EQ(numbers.size(), 141u);
    // After 127 comes 2, not 1, because number 1 belongs to the root hub. Starting from 2, the
    // 126th re-enumeration is the first to wrap.
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] == 127 ? 2 : numbers[i - 1] + 1) << "number " << i;
    // After the wrap the phone still answers GETSTATUS: status OK, no poll timeout and state 0,
    // appIDLE.
    EXPECT_TRUE(has_line(client({"open", kRuntimeId, "control", "a1", "3", "0", "0", "6"}).out,
                         "control: rc=6 data=000000000000"));
}

// Lower bounds only: a loaded machine may take longer, never less.
TEST_F(Usbfs, RealisticTimingMakesResetsReturnsAndTransfersTakeTheirTime) {
    PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    qsim::Phone &phone = bed.add_phone(config);
    const unsigned before = phone.devnum();

    std::vector<std::string> statuses = {"open", kRuntimeId, "claim", "0"};
    // A hundred GETSTATUS requests in one process, so that the latency of 1 ms adds up to a
    // measurable 100 ms.
    for (int i = 0; i < 100; ++i)
        statuses.insert(statuses.end(), {"control", "a1", "3", "0", "0", "6"});
    auto start = std::chrono::steady_clock::now();
    client(statuses);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << "1 ms per control transfer";

    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        has_line(client({"open", kRuntimeId, "control", "21", "0", "3e8", "0", "0", "reset"}).out,
                 "reset: rc=-19"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms) << "the reset takes 0.28 s";
    // Counted from before the client started, so process start-up can only lengthen the measured
    // times and the lower bounds still hold. The 10 s end the wait if the phone does not return.
    const auto deadline = start + 10s;
    // The number is still the old one until the phone leaves and 0 while it is off the bus, so
    // both values mean that it is not back yet.
    while ((phone.devnum() == 0 || phone.devnum() == before) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 750ms) << "back on the bus after 0.75 s";
    EXPECT_EQ(phone.mode(), Mode::Dfu);
    EXPECT_NE(phone.devnum(), 0u);
}

TEST_F(Usbfs, PhoneThatNeverReturnsStaysOffTheBusAfterTheReset) {
    PhoneConfig config;
    config.never_returns = true;
    qsim::Phone &phone = bed.add_phone(config);
    // The same sequence gives two changes with a phone that returns. Here the rescan sees just the
    // departure, and the wait afterwards confirms that the phone is not merely late.
    const ProcessResult r = client({"open", kRuntimeId, "control", "21", "0", "3e8", "0", "0",
                                    "reset", "sleep", "200", "rescan"});
    EXPECT_TRUE(has_line(r.out, "reset: rc=-19")) << r.out;
    EXPECT_TRUE(has_line(r.out, "rescan: changes=1")) << "only the phone's leaving\n" << r.out;
    EXPECT_FALSE(phone.wait_present(300ms));
}

// A real phone's run-time configuration: a vendor function first, the DFU run-time interface
// behind it. DFU requests to the vendor interface stall; DFU mode has the DFU interface alone.
TEST_F(Usbfs, CompositePhoneHasItsDfuRuntimeInterfaceBehindAVendorOne) {
    PhoneConfig config;
    config.composite_runtime = true;
    qsim::Phone &phone = bed.add_phone(config);
    const ProcessResult r =
        client({"list", "open",  kRuntimeId, "claim",   "0",      "control", "a1",  "3",
                "0",    "0",     "6",        "claim",   "1",      "control", "a1",  "3",
                "0",    "1",     "6",        "control", "21",     "0",       "3e8", "1",
                "0",    "reset", "sleep",    "200",     "rescan", "list"});
    EXPECT_TRUE(has_line(r.out, "  interface 0 alt 0 class=ff/00/00 name=Quorvel data extra="))
        << r.out;
    EXPECT_TRUE(
        has_line(r.out, "  interface 1 alt 0 class=fe/01/01 name=Quorvel firmware upgrade extra=" +
                            kFunctional))
        << r.out;
    EXPECT_TRUE(has_line(r.out, "claim: rc=0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=-32 data=")) << "no DFU on interface 0\n" << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=6 data=000000000000")) << r.out;
    EXPECT_EQ(phone.mode(), Mode::Dfu);
    EXPECT_TRUE(
        has_line(r.out, "  interface 0 alt 5 class=fe/01/02 name=rootfs extra=" + kFunctional))
        << r.out;
    // The run-time listing in the same output also has an interface 1, but with class fe/01/01, so
    // this search matches only a DFU mode interface.
    EXPECT_EQ(r.out.find("interface 1 alt 0 class=fe/01/02"), std::string::npos) << r.out;
}

// Without valid firmware a reset in DFU mode boots nothing: the phone keeps its number and
// reports errFIRMWARE in dfuERROR.
TEST_F(Usbfs, ResetWithoutValidFirmwareKeepsThePhoneInDfuMode) {
    PhoneConfig config = in_dfu_mode();
    // Starting in dfuDNLOAD-IDLE stands for a download that was never finished, which leaves the
    // phone without valid firmware to boot.
    config.dfu_start_state = qsim::DfuState::DnloadIdle;
    qsim::Phone &phone = bed.add_phone(config);
    const unsigned before = phone.devnum();
    const ProcessResult r = client({"open", kDfuId, "control", "a1", "3", "0", "0", "6", "reset",
                                    "control", "a1", "3", "0", "0", "6", "sleep", "100", "rescan"});
    // In a status reply byte 0 is the status, bytes 1 to 3 the poll timeout and byte 4 the state:
    // here OK and 5, dfuDNLOAD-IDLE. After the reset, status 0a is errFIRMWARE and state 0a is
    // dfuERROR.
    EXPECT_TRUE(has_line(r.out, "control: rc=6 data=000000000500")) << r.out;
    EXPECT_TRUE(has_line(r.out, "reset: rc=0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=6 data=0a0000000a00")) << r.out;
    EXPECT_TRUE(has_line(r.out, "rescan: changes=0")) << r.out;
    EXPECT_EQ(phone.devnum(), before);
}

TEST_F(Usbfs, ReplugStyleResetAnswersZeroAndStillReenumerates) {
    PhoneConfig config;
    // The reset reports 0 instead of -19, yet the rescan still counts a departure and an arrival.
    // The return value of a reset therefore does not tell whether the old handle can still be
    // used.
    config.reset_replugs = true;
    qsim::Phone &phone = bed.add_phone(config);
    const ProcessResult r = client({"open", kRuntimeId, "control", "21", "0", "3e8", "0", "0",
                                    "reset", "sleep", "200", "rescan"});
    EXPECT_TRUE(has_line(r.out, "reset: rc=0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "rescan: changes=2")) << r.out;
    EXPECT_EQ(phone.mode(), Mode::Dfu);
}

TEST_F(Usbfs, ResetThatChangesNothingKeepsNumberAndHandleButDropsClaims) {
    PhoneConfig config;
    config.stays_runtime_after_reset = true;
    qsim::Phone &phone = bed.add_phone(config);
    const unsigned before = phone.devnum();
    // Handle 0 holds the claim when it resets the phone. Handle 1 then claims the interface, and
    // the -16 that handle 0 gets for its next GETSTATUS shows that the claim has changed hands.
    // Both handles were opened before the reset and still work after it.
    const ProcessResult r =
        client({"open",    kRuntimeId, "open", kRuntimeId, "use", "0",       "claim", "0",
                "control", "21",       "0",    "3e8",      "0",   "0",       "reset", "use",
                "1",       "claim",    "0",    "use",      "0",   "control", "a1",    "3",
                "0",       "0",        "6",    "sleep",    "100", "rescan"});
    const std::string expected[] = {"reset: rc=0", "claim: rc=0",
                                    "control: rc=-16 data=", "rescan: changes=0"};
    for (const std::string &line : expected)
        EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
    EXPECT_EQ(phone.devnum(), before);
    EXPECT_EQ(phone.mode(), Mode::Runtime);
}

TEST_F(Usbfs, FailingResetChangesNothing) {
    PhoneConfig config;
    config.reset_errno = EIO;
    qsim::Phone &phone = bed.add_phone(config);
    const unsigned before = phone.devnum();
    // The final request, 5, is GETSTATE. Its answer 01 is appDETACH, the state DETACH had set, so
    // the failed reset has neither re-enumerated the phone nor returned it to appIDLE.
    const ProcessResult r = client({"open", kRuntimeId, "control", "21", "0", "3e8", "0", "0",
                                    "reset", "control", "a1", "5", "0", "0", "1"});
    EXPECT_TRUE(has_line(r.out, "reset: rc=-5")) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=1 data=01")) << "still appDETACH\n" << r.out;
    EXPECT_EQ(phone.devnum(), before);
}

TEST_F(Usbfs, PhoneThatVanishesMidDownloadFailsThenIsGone) {
    PhoneConfig config = in_dfu_mode();
    config.vanish_at_block = 1;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::TempDir dir;
    // In blocks of 4096, 10000 bytes make blocks 0 and 1 of full size and block 2 of 1808. The
    // phone leaves at block 1, so 4096 bytes are counted as sent.
    qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(10000, 1));
    const ProcessResult r = client({"open", kDfuId, "download", "3", dir.file("image"), "4096",
                                    "control", "a1", "3", "0", "0", "6", "rescan"});
    // The transfer during which the phone vanishes fails with -108, ESHUTDOWN; the next request
    // finds no device and gets -19, ENODEV.
    EXPECT_TRUE(has_line(r.out, "download: rc=-108 sent=4096 state=5 status=0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=-19 data=")) << r.out;
    EXPECT_TRUE(has_line(r.out, "rescan: changes=1")) << r.out;
    EXPECT_EQ(phone.devnum(), 0u);
    EXPECT_FALSE(phone.wait_present(100ms));
}

TEST_F(Usbfs, UnpluggedPhoneIsGoneForOpenHandlesAndScans) {
    qsim::Phone &phone = bed.add_phone();
    std::vector<std::string> env = bed.client_env();
    // The wait command holds the client until a line arrives on its standard input, so the phone
    // is unplugged while the handle is known to be open.
    qf_test::RunningProcess client({QSIM_USB_CLIENT, "open", kRuntimeId, "wait", "control", "a1",
                                    "5", "0", "0", "1", "rescan"},
                                   env);
    std::string line;
    // The first line read is the answer to open, the second the "waiting" that the test checks
    // for.
    ASSERT_TRUE(client.read_line(line, 10s));
    ASSERT_TRUE(client.read_line(line, 10s));
    ASSERT_EQ(line, "waiting");
    phone.unplug();
    EXPECT_EQ(phone.devnum(), 0u);
    EXPECT_EQ(phone.devnode(), "");
    client.write_stdin("go\n");
    const ProcessResult r = client.wait(20s);
    EXPECT_TRUE(has_line(r.out, "control: rc=-19 data=")) << r.out;
    EXPECT_TRUE(has_line(r.out, "rescan: changes=1")) << r.out;
}

TEST_F(Usbfs, TwoPhonesAreSeparateDevices) {
    PhoneConfig second = in_dfu_mode();
    // A different vendor id lets the client choose the second phone by id, since both are in DFU
    // mode with the same product id.
    second.vendor_id = 0x2b0f;
    qsim::Phone &a = bed.add_phone(in_dfu_mode());
    qsim::Phone &b = bed.add_phone(second);
    ASSERT_NE(a.devnum(), b.devnum());
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(3000, 2);
    qf_test::write_file(dir.file("image"), image);
    const ProcessResult r =
        client({"list", "open", "2b0f:0a02", "download", "1", dir.file("image"), "1024"});
    EXPECT_TRUE(has_line(r.out, "open: ok devnum=" + std::to_string(b.devnum()))) << r.out;
    EXPECT_NE(r.out.find("devnum=" + std::to_string(a.devnum()) + " id=" + kDfuId),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(b.partition(1) == bytes(image));
    EXPECT_TRUE(a.partition(1).empty());
    // The first phone's log need not be empty, because list may ask it for strings. Bits 0x60 of
    // the request type give its kind, and 0x20 is a class request, which the DFU requests are: a1
    // & 60 is 20, while the standard 80 & 60 is 0.
    for (const LogEntry &e : a.log())
        EXPECT_NE(e.request_type & 0x60, 0x20) << "a DFU request reached the other phone";
}

TEST_F(Usbfs, StateIsKeptAcrossClientProcesses) {
    qsim::Phone &phone = bed.add_phone(in_dfu_mode());
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(20000, 3);
    qf_test::write_file(dir.file("image"), image);
    // In blocks of 4096 the 20000 bytes make four full blocks and one of 3616, so the last block
    // is a short one. State 2 is dfuIDLE, reached before the process ends.
    EXPECT_TRUE(has_line(client({"open", kDfuId, "download", "5", dir.file("image"), "4096"}).out,
                         "download: rc=2 sent=20000 state=2 status=0"));
    EXPECT_TRUE(has_line(client({"open", kDfuId, "upload", "5", dir.file("back"), "4096"}).out,
                         "upload: rc=0 received=20000"));
    EXPECT_TRUE(qf_test::read_file(dir.file("back")) == image);

    // A transfer left half done by one process is still half done for the next.
    client({"open", kDfuId, "claim", "0", "control", "21", "1", "0", "0", "4", "01020304",
            "control", "a1", "3", "0", "0", "6"});
    // State 5 is dfuDNLOAD-IDLE: the four bytes sent by the earlier process are still an open
    // download. They leave partition 5 as it was, which the next check confirms.
    EXPECT_TRUE(has_line(client({"open", kDfuId, "control", "a1", "5", "0", "0", "1"}).out,
                         "control: rc=1 data=05"));
    EXPECT_TRUE(phone.partition(5) == bytes(image));
}

TEST_F(Usbfs, InterfaceNumberMayDifferFromItsPosition) {
    PhoneConfig config = in_dfu_mode();
    config.interface_number = 2;
    bed.add_phone(config);
    // The interface is found by its number, not its position, so claiming 0 gives -2, ENOENT,
    // though it is the first one. The second-last value of a control command is the index:
    // GETSTATE for interface 0 fails in the same way, and for interface 2 it returns 02, dfuIDLE.
    const ProcessResult r = client({"list", "open", kDfuId, "claim", "0", "claim", "2", "control",
                                    "a1", "5", "0", "0", "1", "control", "a1", "5", "0", "2", "1"});
    EXPECT_NE(r.out.find("  interface 2 alt 5 class=fe/01/02 name=rootfs"), std::string::npos)
        << r.out;
    EXPECT_TRUE(has_line(r.out, "claim: rc=-2")) << "no interface 0\n" << r.out;
    EXPECT_TRUE(has_line(r.out, "claim: rc=0")) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=-2 data=")) << r.out;
    EXPECT_TRUE(has_line(r.out, "control: rc=1 data=02")) << r.out;
}

TEST(TestbedLifetime, RemovesItsFolderWhenDestroyed) {
    // Declared outside the inner block because the path is needed after the bed has been destroyed
    // at the end of that block.
    std::string root;
    {
        qsim::Testbed bed;
        bed.add_phone();
        root = bed.root_dir();
        // Checked while the bed is alive, so that the folder's absence below means it was removed
        // and not that it never existed.
        ASSERT_TRUE(std::filesystem::exists(root + "/dev/bus/usb/001/001"));
    }
    EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
