// Finding DFU devices: the list mode's "Found" lines, the choice of the single device,
// and devices whose interface numbers are not their positions.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fwxfer_test;
using qsim::LogEntry;
using Kind = qsim::LogEntry::Kind;

namespace {

// Both literals join into one line with a single newline at its end. TwoPhonesEndWithStatusThree
// compares the whole of standard error with it, so a change of one space in the tool's message
// fails that test.
const char *const more_than_one =
    "More than one DFU capable USB device found, you might try `--list' and then disconnect "
    "all but one device\n";

// The list lines of a phone in DFU mode: one per partition, all of one interface.
std::string dfu_mode_lines(const qsim::Phone &phone, unsigned intf, bool named) {
    // The loop index serves as the alternate setting number and as the index into the partition
    // list, so the lines follow the order of the configuration. With named false there is still
    // one line per partition, but each says UNDEFINED.
    std::string lines;
    const std::vector<qsim::Partition> &partitions = phone.config().partitions;
    for (unsigned alt = 0; alt < partitions.size(); ++alt) {
        lines += found_line("DFU", phone, 0, intf, alt, named ? partitions[alt].name : "UNDEFINED");
    }
    return lines;
}

// A phone in run-time mode gives a single line, here for interface 0 and alternate setting 0. The
// arguments after the phone are configuration, interface and alternate setting, in the order in
// which the line prints them.
std::string runtime_line(const qsim::Phone &phone) {
    return found_line("Runtime", phone, 0, 0, 0, "Quorvel firmware upgrade");
}

// The high byte of value is the descriptor type and the low byte the string index, so 0x0301 and
// 0x0302 both count while 0x0100, a request for the device descriptor, does not. The shift binds
// more tightly than the comparison, so no parentheses are needed.
bool is_string_request(const LogEntry &entry) {
    return entry.kind == Kind::Control && entry.request_type == 0x80 && entry.request == 0x06 &&
           entry.value >> 8 == 0x03;
}

// Counts what the phone was asked, not what it answered: a stalled request is in the log too,
// which the WhoseStringRequestsFail row below relies on.
std::size_t string_requests(const qsim::Phone &phone) {
    std::size_t count = 0;
    for (const LogEntry &entry : phone.log()) {
        count += is_string_request(entry) ? 1 : 0;
    }
    return count;
}

TEST(ListMode, PhoneInRuntimeModeShowsItsRuntimeInterface) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone();
    qf_test::ProcessResult r = run_fwxfer(bed, {"-l"});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // The expected line is spelled out here and not built with found_line, so a mistake in that
    // helper, which most other tests use for their expectations, would show up against this text.
    EXPECT_EQ(r.out, std::string(banner) +
                         "Found Runtime: [0x2b0e:0x0a01] devnum=" + std::to_string(phone.devnum()) +
                         ", cfg=0, intf=0, alt=0, name=\"Quorvel firmware upgrade\"\n");
    EXPECT_EQ(r.err, "");
}

TEST(ListMode, PhoneInDfuModeShowsEveryPartitionInOrder) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::ProcessResult r = run_fwxfer(bed, {"-l"});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string start = "Found DFU: [0x2b0e:0x0a02] devnum=" + std::to_string(phone.devnum());
    // Also spelled out in full: the position in the partition list must come out as the alt
    // number, from 0 for RAM to 5 for rootfs. A partition added to dfu_mode_phone() needs a line
    // here, whereas dfu_mode_lines picks it up by itself.
    EXPECT_EQ(r.out, std::string(banner) + start + ", cfg=0, intf=0, alt=0, name=\"RAM\"\n" +
                         start + ", cfg=0, intf=0, alt=1, name=\"u-boot\"\n" + start +
                         ", cfg=0, intf=0, alt=2, name=\"u-boot_env\"\n" + start +
                         ", cfg=0, intf=0, alt=3, name=\"kernel\"\n" + start +
                         ", cfg=0, intf=0, alt=4, name=\"splash\"\n" + start +
                         ", cfg=0, intf=0, alt=5, name=\"rootfs\"\n");
    EXPECT_EQ(r.err, "");
}

// Both phones are listed, each with its lines together; "-d" does not filter the list.
TEST(ListMode, TwoPhonesAreBothListedWhateverTheDeviceOption) {
    // The new IDs make "-d 1234:5678" fit this phone and not the run-time one. If the option did
    // filter the list, the second round would lose the run-time line and fail.
    qsim::PhoneConfig other_config = dfu_mode_phone();
    other_config.vendor_id = 0x1234;
    other_config.dfu_product_id = 0x5678;
    qsim::Testbed bed;
    qsim::Phone &runtime = bed.add_phone();
    qsim::Phone &dfu = bed.add_phone(other_config);
    // Built once and used for both rounds. The lines contain the device numbers, so the second
    // round also fails if the first listing made a phone come back under a new number.
    const std::string runtime_lines = runtime_line(runtime);
    const std::string dfu_lines = dfu_mode_lines(dfu, 0, true);

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-l"}, std::vector<std::string>{"-d", "1234:5678", "-l"}}) {
        SCOPED_TRACE(args.front());
        qf_test::ProcessResult r = run_fwxfer(bed, args);
        ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
        // Which phone comes first is left open, so both orders pass, but lines of the two phones
        // mixed together match neither string. EXPECT_TRUE cannot show the compared texts, hence
        // the output is streamed into the failure message.
        EXPECT_TRUE(r.out == banner + runtime_lines + dfu_lines ||
                    r.out == banner + dfu_lines + runtime_lines)
            << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// An empty list is a success with status 0. The same empty bus ends a transfer with status 1, as
// NoPhoneEndsWithStatusOne checks.
TEST(ListMode, NothingAttachedPrintsTheBannerAlone) {
    qsim::Testbed bed;
    qf_test::ProcessResult r = run_fwxfer(bed, {"-l"});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, "");
}

// A phone whose alternate settings have no readable name.
struct Nameless {
    const char *label;
    bool no_strings;   // no string indexes at all: no string is asked for
    bool strings_fail; // indexes present, every string request stalls
};

// GoogleTest finds this overload through the namespace of Nameless, so it has to stay in the same
// one. Without it a failing row would be printed as the raw bytes of the struct, pointer included.
void PrintTo(const Nameless &row, std::ostream *os) {
    *os << row.label;
}

class NamelessAlternateSettings : public ::testing::TestWithParam<Nameless> {};

// Missing names must not cost any lines: both rows expect one line per partition and status 0,
// with nothing on standard error.
TEST_P(NamelessAlternateSettings, AreListedAsUndefined) {
    const Nameless &c = GetParam();
    qsim::PhoneConfig config = dfu_mode_phone();
    config.no_strings = c.no_strings;
    config.strings_fail = c.strings_fail;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    qf_test::ProcessResult r = run_fwxfer(bed, {"-l"});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(r.out, banner + dfu_mode_lines(phone, 0, false));
    EXPECT_EQ(r.err, "");
    // The output is the same for both rows, so only the phone's log tells them apart. Without
    // indexes there must be no string request at all; with failing strings at least one must have
    // been tried, or the row would not have exercised the failure.
    if (c.no_strings) {
        EXPECT_EQ(string_requests(phone), 0u);
    } else {
        EXPECT_GT(string_requests(phone), 0u);
    }
}

// The labels become part of the test names, so they may hold only letters, digits and underscores,
// and no two may be equal.
const Nameless nameless[] = {
    {"WithoutStringIndexes", true, false},
    {"WhoseStringRequestsFail", false, true},
};
INSTANTIATE_TEST_SUITE_P(Faults, NamelessAlternateSettings, ::testing::ValuesIn(nameless),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(DeviceChoice, NoPhoneEndsWithStatusOne) {
    qsim::Testbed bed;
    qf_test::TempDir dir;
    qf_test::ProcessResult r = run_fwxfer(bed, {"-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    // The output is the banner alone: the run ends before it prints the "Opening USB Device" line.
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, "No DFU capable USB device found\n");
}

// Two phones fit, whatever their modes and IDs: the tool does not choose.
TEST(DeviceChoice, TwoPhonesEndWithStatusThree) {
    qsim::PhoneConfig other_config;
    other_config.vendor_id = 0x1234;
    // The first pair has equal IDs and both phones in DFU mode; in the second pair the vendor
    // differs, so a tool that only compared IDs to find duplicates would fail there.
    const qsim::PhoneConfig second_phones[] = {dfu_mode_phone(), other_config};
    for (const qsim::PhoneConfig &second_config : second_phones) {
        // The trace prints the vendor ID in decimal: 11022 stands for 0x2b0e and 4660 for 0x1234.
        SCOPED_TRACE(second_config.vendor_id);
        qsim::Testbed bed;
        qsim::Phone &first = bed.add_phone(dfu_mode_phone());
        qsim::Phone &second = bed.add_phone(second_config);
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-U", dir.file("copy")});
        ASSERT_TRUE(exited_with(r, 3)) << qf_test::describe(r);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, more_than_one);
        // The tool has to give up before it claims an interface on either phone, not after trying
        // the first one it meets.
        EXPECT_TRUE(operations(first, Kind::Claim).empty());
        EXPECT_TRUE(operations(second, Kind::Claim).empty());
    }
}

// Two phones of one vendor with different product IDs: "-d" picks either of them.
TEST(DeviceChoice, DeviceOptionPicksTheMatchingOneOfTwoPhones) {
    qsim::PhoneConfig second_config = dfu_mode_phone();
    // Only the DFU product ID differs. Both phones are in DFU mode with the same vendor, so the
    // second half of "-d" alone decides between them.
    second_config.dfu_product_id = 0x0b02;
    qsim::Testbed bed;
    qsim::Phone &first = bed.add_phone(dfu_mode_phone());
    qsim::Phone &second = bed.add_phone(second_config);
    // Without "-a" the upload reads alternate setting 0, so different contents in partition 0 show
    // which phone the copy came from.
    first.set_partition(0, to_bytes("first phone"));
    second.set_partition(0, to_bytes("second phone"));

    // The phone is held by reference, so the address comparison further down works on the phones
    // of the testbed itself and the logs read through it are the live ones.
    struct Pick {
        const char *device;
        const char *open_line;
        const qsim::Phone &phone;
        const char *content;
    };
    for (const Pick &pick :
         {Pick{"2b0e:0a02", "Opening USB Device 0x2b0e:0x0a02...\n", first, "first phone"},
          Pick{"2b0e:0b02", "Opening USB Device 0x2b0e:0x0b02...\n", second, "second phone"}}) {
        SCOPED_TRACE(pick.device);
        // Both rounds share one testbed. Without the clearing, the claim on the first phone from
        // round one would still be logged in round two, where that phone is the unpicked one and
        // must show no claim.
        first.clear_log();
        second.clear_log();
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-d", pick.device, "-U", dir.file("copy")});
        ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
        const std::string start =
            std::string(banner) + pick.open_line + found_line("DFU", pick.phone, 0, 0, 0, "RAM");
        // Only the beginning is compared, up to the selection line; the transfer's own output
        // follows it and is not checked here.
        EXPECT_EQ(r.out.substr(0, start.size()), start);
        EXPECT_EQ(qf_test::read_file(dir.file("copy")), pick.content);
        const qsim::Phone &unpicked = &pick.phone == &first ? second : first;
        EXPECT_EQ(operations(pick.phone, Kind::Claim).size(), 1u);
        EXPECT_TRUE(operations(unpicked, Kind::Claim).empty());
    }
}

// Two phones of one make on ports 1-1 and 1-2: "-p" picks one in the first discovery and
// again among both in the rescan after its reset into DFU mode, where it has a new number.
TEST(DeviceChoice, PortPathPicksOneOfTwoAlikePhonesBeforeAndAfterTheReset) {
    for (const char *path : {"1-1", "1-2"}) {
        SCOPED_TRACE(path);
        // A fresh testbed for each path, since a run leaves the picked phone in another mode with
        // another number and image.
        qsim::Testbed bed;
        qsim::Phone &first = bed.add_phone();
        qsim::Phone &second = bed.add_phone();
        // The ports follow the order of the add_phone calls: the first phone sits on 1-1, the
        // second on 1-2.
        qsim::Phone &picked = std::string(path) == "1-1" ? first : second;
        qsim::Phone &other = &picked == &first ? second : first;
        // Has to be read before the run: picked is a reference, so afterwards it yields the number
        // given after the reset.
        const unsigned devnum_before = picked.devnum();
        qf_test::TempDir dir;
        qf_test::write_file(dir.file("image"), "kernel image");
        qf_test::ProcessResult r =
            run_fwxfer(bed, {"-p", path, "-a", "3", "-D", dir.file("image")});
        ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
        EXPECT_EQ(to_string(picked.partition(3)), "kernel image");
        EXPECT_NE(picked.devnum(), devnum_before) << "it was switched into DFU mode";
        EXPECT_TRUE(other.partition(3).empty());
        // Stricter than the claim checks of the tests above: the log must have no entry of any
        // kind, although this phone has the same IDs as the picked one.
        EXPECT_TRUE(other.log().empty()) << "the other phone is never opened";
        EXPECT_EQ(other.mode(), qsim::Mode::Runtime);
    }
}

TEST(DeviceChoice, PortPathWithNoDeviceFindsNoPhone) {
    // An unused port, a path that continues below the occupied port 1-1, another bus, and finally
    // an occupied port with IDs that do not fit. The second row fails if paths are compared by
    // their beginning only, the last if "-p" makes the tool ignore "-d".
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-p", "1-3"},
                                                 {"-p", "1-1.1"},
                                                 {"-p", "2-1"},
                                                 {"-p", "1-1", "-d", "2b0e:0a01"}}) {
        SCOPED_TRACE(args[1]);
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        // The rows are const, so the upload arguments are appended to a copy.
        std::vector<std::string> command = args;
        command.insert(command.end(), {"-U", dir.file("copy")});
        qf_test::ProcessResult r = run_fwxfer(bed, command);
        ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "No DFU capable USB device found\n");
        // Only the phone on 1-1 is checked: it is the one whose path the second and the last row
        // name or extend.
        EXPECT_TRUE(phone.log().empty());
    }
}

// The phone in DFU mode is 2b0e:0a02; its run-time product ID or another vendor finds nothing.
TEST(DeviceChoice, DeviceOptionWithOtherIdsFindsNoPhone) {
    // Each value is wrong in one half only, so a tool that compared just the vendor or just the
    // product would accept one of them.
    for (const char *device : {"2b0e:0a01", "2b0f:0a02"}) {
        SCOPED_TRACE(device);
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-d", device, "-U", dir.file("copy")});
        ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "No DFU capable USB device found\n");
        EXPECT_TRUE(operations(phone, Kind::Claim).empty());
    }
}

// Without "-d" the open line shows the selection record's IDs, which the pick leaves at 0.
TEST(DeviceChoice, OpenLineShowsZerosWithoutTheDeviceOption) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    qf_test::ProcessResult r = run_fwxfer(bed, {"-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::string start = std::string(banner) + "Opening USB Device 0x0000:0x0000...\n" +
                              found_line("DFU", phone, 0, 0, 0, "RAM");
    EXPECT_EQ(r.out.substr(0, start.size()), start);
}

// The phone's DFU interface has the number 1 at position 0 of its only configuration.
qsim::PhoneConfig interface_one_phone(qsim::Mode mode) {
    // The number applies in both modes: the list test below expects intf=1 for the run-time phone
    // as well as for the one in DFU mode.
    qsim::PhoneConfig config;
    config.start_mode = mode;
    config.interface_number = 1;
    return config;
}

// The name lookup goes by positions: interface position 1 does not exist, so no line has a
// name, and the lookup does not read past the interface list.
TEST(InterfaceNumberNotItsPosition, ListShowsTheNumberWithoutAName) {
    qsim::Testbed bed;
    qsim::Phone &runtime = bed.add_phone(interface_one_phone(qsim::Mode::Runtime));
    qsim::Phone &dfu = bed.add_phone(interface_one_phone(qsim::Mode::Dfu));
    qf_test::ProcessResult r = run_fwxfer(bed, {"-l"});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // Interface number 1 is printed as it is, and the name falls back to UNDEFINED although the
    // phone does have strings.
    const std::string runtime_lines = found_line("Runtime", runtime, 0, 1, 0, "UNDEFINED");
    const std::string dfu_lines = dfu_mode_lines(dfu, 1, false);
    EXPECT_TRUE(r.out == banner + runtime_lines + dfu_lines ||
                r.out == banner + dfu_lines + runtime_lines)
        << r.out;
    EXPECT_EQ(r.err, "");
}

// Without "-i" the record names interface 0: position 0 exists and gives the line its name,
// but the phone has no interface with the number 0 to claim.
TEST(InterfaceNumberNotItsPosition, WithoutInterfaceOptionInterfaceZeroCannotBeClaimed) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(interface_one_phone(qsim::Mode::Dfu));
    qf_test::TempDir dir;
    qf_test::ProcessResult r = run_fwxfer(bed, {"-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    // The whole output is compared, so the claiming line must be the last thing printed before the
    // run ends.
    EXPECT_EQ(r.out, std::string(banner) + "Opening USB Device 0x0000:0x0000...\n" +
                         found_line("DFU", phone, 0, 0, 0, "RAM") +
                         "Claiming USB DFU Interface...\n");
    // 24 is the length of the quoted prefix. The reason that follows it is left open.
    EXPECT_EQ(r.err.substr(0, 24), "Cannot claim interface: ") << r.err;
    std::vector<LogEntry> claims = operations(phone, Kind::Claim);
    // The refused claim is logged as well. Exactly one entry, for interface 0, shows that the tool
    // neither tries again nor moves on to interface 1.
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].interface, 0u);
}

// "-c", "-i" and "-a" all name positions beyond the lists: the selection line has no name,
// and the run uses the numbers: interface 1, alternate setting 3.
TEST(InterfaceNumberNotItsPosition, PositionsBeyondTheListsPrintUndefinedAndTheRunGoesOn) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(interface_one_phone(qsim::Mode::Dfu));
    phone.set_partition(3, to_bytes("kernel image"));
    qf_test::TempDir dir;
    qf_test::ProcessResult r =
        run_fwxfer(bed, {"-c", "1", "-i", "1", "-a", "3", "-U", dir.file("copy")});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // The line repeats the three option values, cfg=1, intf=1 and alt=3, even though the phone's
    // only configuration is at position 0.
    const std::string start = std::string(banner) + "Opening USB Device 0x0000:0x0000...\n" +
                              found_line("DFU", phone, 1, 1, 3, "UNDEFINED");
    EXPECT_EQ(r.out.substr(0, start.size()), start);
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), "kernel image");
    // The copied content shows that partition 3 was read; the log shows that it was reached by a
    // single switch on interface 1.
    std::vector<LogEntry> alts = operations(phone, Kind::SetInterface);
    ASSERT_EQ(alts.size(), 1u);
    EXPECT_EQ(alts[0].interface, 1u);
    EXPECT_EQ(alts[0].altsetting, 3u);
}

} // namespace
