// fwxfer's command line: the banner and usage text, every option in the spellings that
// getopt_long takes, and the argument checks with their messages and exit statuses.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using namespace fwxfer_test;
using qsim::LogEntry;
using qsim::Request;
using Kind = qsim::LogEntry::Kind;

namespace {

// Compared byte for byte with the tool's output, so a tab, a space or a line break that changes in
// the tool has to change here too.
const std::string usage_text =
    "Usage: fwxfer [options] ...\n"
    "  -h --help\t\t\tPrint this help message\n"
    "  -V --version\t\t\tPrint the version number\n"
    "  -l --list\t\t\tList the currently attached DFU capable USB devices\n"
    "  -d --device vendor:product\tSpecify Vendor/Product ID of DFU device\n"
    "  -p --path bus-port[.port]\tSpecify the USB port path of DFU device\n"
    "  -c --cfg config_nr\t\tSpecify the Configuration of DFU device\n"
    "  -i --intf intf_nr\t\tSpecify the DFU Interface number\n"
    "  -a --alt alt\t\t\tSpecify the Altsetting of the DFU Interface\n"
    "\t\t\t\tby name or by number\n"
    "  -t --transfer-size\t\tSpecify the number of bytes per USB Transfer\n"
    "  -U --upload file\t\tRead firmware from device into <file>\n"
    "  -n --size bytes\t\tWith -U, read at most <bytes> bytes\n"
    "  -D --download file\t\tWrite firmware from <file> into device\n"
    "  -R --reset\t\t\tIssue USB Reset signalling once we're finished\n";

// banner is defined in another source file, but it is a constant pointer to a literal and so is
// set before this string is built at start-up.
const std::string banner_and_usage = std::string(banner) + usage_text;

// Both IDs are shown as zero when the command line has no "-d".
const std::string open_without_device_option = "Opening USB Device 0x0000:0x0000...\n";

// An image path that is never reached: the runs that get it end before the transfer.
const char *const unused_image = "/nonexistent/image";

// getopt_long names the program by the path it was started with: "<path>/fwxfer: <text>\n".
// Returns the text, or the whole of err when it is not one such line.
std::string getopt_diagnostic(const std::string &err) {
    // The slash keeps the mark from matching a bare "fwxfer: ". For "/build/fwxfer: invalid option
    // -- 'x'\n" the result is "invalid option -- 'x'\n".
    const std::string mark = "/fwxfer: ";
    const std::size_t at = err.find(mark);
    // A line break before the mark means that other output came first. Returning the whole text
    // then makes the caller's comparison fail and shows everything that was printed. Lines after
    // the diagnostic stay in the result as well, so they fail the comparison too.
    if (at == std::string::npos || err.substr(0, at).find('\n') != std::string::npos) {
        return err;
    }
    return err.substr(at + mark.size());
}

// Arguments of a table row, with "{dir}" replaced by a test folder.
std::vector<std::string> in_dir(const std::vector<std::string> &args, const qf_test::TempDir &dir) {
    std::vector<std::string> result;
    // A copy, because the placeholder is replaced in place and the rows are shared constants.
    for (std::string arg : args) {
        // The placeholder may stand inside an argument, as in "--upload={dir}/a" or "-U{dir}/a".
        // The first one in each argument is replaced; 5 is the length of "{dir}".
        const std::size_t at = arg.find("{dir}");
        if (at != std::string::npos) {
            arg.replace(at, 5, dir.path());
        }
        result.push_back(arg);
    }
    return result;
}

// The second list goes behind the first. Order matters to the callers, since the tool acts on some
// options as soon as it reads them and lets later ones override earlier ones.
std::vector<std::string> joined(std::vector<std::string> args,
                                const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Tests for existence alone: an empty or unreadable file counts as present, so a false result
// means that nothing was created under this name.
bool file_exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// A row of option spellings: the name gtest shows and the arguments.
struct Spelling {
    // Becomes part of the test's name, so gtest requires letters, digits or underscores and no
    // duplicates within one table.
    const char *label;
    std::vector<std::string> args;
};

// gtest calls this once for each row when it registers the tests. It works for each row type here
// because they all have a label member.
template <typename Row> std::string label_of(const ::testing::TestParamInfo<Row> &info) {
    return info.param.label;
}

// What a row shows in the test's output: its label and its arguments.
template <typename Row> void print_row(const Row &row, std::ostream *os) {
    *os << row.label << ":";
    for (const std::string &arg : row.args) {
        *os << " " << arg;
    }
}

// gtest finds PrintTo through the namespace of the row's type, so the overload must stay in the
// same namespace as the struct. Without it gtest would print the row as raw bytes.
void PrintTo(const Spelling &row, std::ostream *os) {
    print_row(row, os);
}

// Checks the wording and the layout of the banner in the output itself and leaves the shared
// banner constant out. The other tests compare with that constant, so this one still notices when
// constant and tool are changed together to something unsuitable.
TEST(Banner, IsTwoLinesNamingTheToolAndTheProjectThenAnEmptyLine) {
    qsim::Testbed bed;
    qf_test::ProcessResult r = run_fwxfer(bed, {"-h"});
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    const std::size_t first_end = r.out.find('\n');
    ASSERT_NE(first_end, std::string::npos) << r.out;
    const std::string first = r.out.substr(0, first_end);
    EXPECT_TRUE(starts_with(first, "fwxfer - ")) << first;
    EXPECT_TRUE(contains(first, "Quorvel Flasher")) << first;
    const std::size_t second_end = r.out.find('\n', first_end + 1);
    ASSERT_NE(second_end, std::string::npos) << r.out;
    // With an empty second line its line break would stand directly behind the first one, at
    // first_end + 1.
    EXPECT_GT(second_end, first_end + 1) << "the second line is empty";
    // What follows the second line break must be the empty line and then the usage text, with
    // nothing in between or after it.
    EXPECT_EQ(r.out.substr(second_end + 1), "\n" + usage_text);
}

// Each row asks for help before anything else ends the run.
class HelpRequests : public ::testing::TestWithParam<Spelling> {};

// A phone in DFU mode is attached so that a run which did not stop at the help option would find
// something to work on. The empty list of claims shows that it ended before that.
TEST_P(HelpRequests, PrintTheUsageTextAfterTheBannerAndEndWithStatusZero) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::ProcessResult r = run_fwxfer(bed, GetParam().args);
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(r.out, banner_and_usage);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(operations(phone, Kind::Claim).empty());
}

// The rows with something wrong behind "-h" pass because options are acted on in the order they
// are read: the run is over before "--bogus" or the incomplete "-d" is reached. In "-hl" the help
// letter comes first, so no list is printed. "--h" is enough because no other long option starts
// with h.
const Spelling help_requests[] = {
    {"Short", {"-h"}},
    {"Long", {"--help"}},
    {"Abbreviated", {"--he"}},
    {"ShortestAbbreviation", {"--h"}},
    {"BeforeAnUnknownOption", {"-h", "--bogus"}},
    {"BeforeAnOptionWithoutItsArgument", {"-h", "-d"}},
    {"GroupedBeforeList", {"-hl"}},
    {"AfterIgnoredOptions", {"-Vv", "-h"}},
    {"AfterADownloadRequest", {"-a", "3", "-D", unused_image, "-h"}},
};
INSTANTIATE_TEST_SUITE_P(Spellings, HelpRequests, ::testing::ValuesIn(help_requests),
                         label_of<Spelling>);

// A command line that is wrong, or that asks for no transfer.
struct UsageError {
    const char *label;
    std::vector<std::string> args;
    const char *getopt_message; // getopt_long's diagnostic after the program's name; null: none
};

void PrintTo(const UsageError &row, std::ostream *os) {
    print_row(row, os);
}

class UsageErrors : public ::testing::TestWithParam<UsageError> {};

// Two kinds of mistake end in the same output and status and differ in the error text alone:
// getopt_long's diagnostic for an option it cannot accept, or the tool's own line when the options
// were readable but no transfer was requested.
TEST_P(UsageErrors, PrintTheUsageTextAndEndWithStatusTwo) {
    const UsageError &c = GetParam();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::ProcessResult r = run_fwxfer(bed, c.args);
    ASSERT_TRUE(exited_with(r, 2)) << qf_test::describe(r);
    EXPECT_EQ(r.out, banner_and_usage);
    // The diagnostic is compared without the program's path, which depends on where the tool was
    // built. The tool's own line must not follow it, since the comparison covers all the remaining
    // error text.
    if (c.getopt_message != nullptr) {
        EXPECT_EQ(getopt_diagnostic(r.err), std::string(c.getopt_message) + "\n");
    } else {
        EXPECT_EQ(r.err, "You need to specify one of -D or -U\n");
    }
    EXPECT_TRUE(operations(phone, Kind::Claim).empty());
}

// The texts are those of glibc's getopt_long, quotes and list of possibilities included. Several
// rows carry a complete "-D" request, so that the option under test is the one reason for the
// failure. "--bogus -h" is the reverse of a row in the help table: here the unknown option is read
// first and the help request is never reached. "--d" could be device or download and "--ver"
// version or verbose, so both are refused.
const UsageError usage_errors[] = {
    {"NoArguments", {}, nullptr},
    {"ResetAlone", {"-R"}, nullptr},
    {"AltAndResetWithoutTransfer", {"-a", "3", "-R"}, nullptr},
    {"VersionAlone", {"-V"}, nullptr},
    {"VerboseAlone", {"--verbose"}, nullptr},
    {"DeviceWithoutTransfer", {"-d", "2b0e:0a02"}, nullptr},
    {"OnlyArgumentsThatAreNotOptions", {"image.bin"}, nullptr},
    {"UnknownLongOption", {"--bogus", "-D", unused_image}, "unrecognized option '--bogus'"},
    {"UnknownShortOption", {"-x", "-D", unused_image}, "invalid option -- 'x'"},
    {"UnknownOptionBeforeHelp", {"--bogus", "-h"}, "unrecognized option '--bogus'"},
    {"DeviceWithoutArgument", {"-d"}, "option requires an argument -- 'd'"},
    {"PathWithoutArgument", {"-p"}, "option requires an argument -- 'p'"},
    {"LongPathWithoutArgument", {"--path"}, "option '--path' requires an argument"},
    {"ConfigurationWithoutArgument", {"-c"}, "option requires an argument -- 'c'"},
    {"InterfaceWithoutArgument", {"-i"}, "option requires an argument -- 'i'"},
    {"AltWithoutArgument", {"-a"}, "option requires an argument -- 'a'"},
    {"TransferSizeWithoutArgument", {"-t"}, "option requires an argument -- 't'"},
    {"UploadWithoutFile", {"-U"}, "option requires an argument -- 'U'"},
    {"DownloadWithoutFile", {"-D"}, "option requires an argument -- 'D'"},
    {"LongDeviceWithoutArgument", {"--device"}, "option '--device' requires an argument"},
    {"LongCfgWithoutArgument", {"--cfg"}, "option '--cfg' requires an argument"},
    {"LongIntfWithoutArgument", {"--intf"}, "option '--intf' requires an argument"},
    {"LongAltWithoutArgument", {"--alt"}, "option '--alt' requires an argument"},
    {"LongTransferSizeWithoutArgument",
     {"--transfer-size"},
     "option '--transfer-size' requires an argument"},
    {"LongUploadWithoutFile", {"--upload"}, "option '--upload' requires an argument"},
    {"AbbreviatedDownloadWithoutFile", {"--down"}, "option '--download' requires an argument"},
    {"MissingArgumentAfterATransfer",
     {"-D", unused_image, "-a"},
     "option requires an argument -- 'a'"},
    {"ResetWithArgument",
     {"--reset=1", "-D", unused_image},
     "option '--reset' doesn't allow an argument"},
    {"HelpWithArgument", {"--help=all"}, "option '--help' doesn't allow an argument"},
    {"AmbiguousDeviceOrDownload",
     {"--d", "2b0e:0a02"},
     "option '--d' is ambiguous; possibilities: '--device' '--download'"},
    {"AmbiguousVersionOrVerbose",
     {"--ver", "-D", unused_image},
     "option '--ver' is ambiguous; possibilities: '--version' '--verbose'"},
};
INSTANTIATE_TEST_SUITE_P(CommandLines, UsageErrors, ::testing::ValuesIn(usage_errors),
                         label_of<UsageError>);

// A "-d" argument that cannot name a vendor and a product, or a "-p" that is no port path.
struct RejectedDevice {
    const char *label;
    std::vector<std::string> args;
    const char *shown; // the argument as the message quotes it
};

void PrintTo(const RejectedDevice &row, std::ostream *os) {
    print_row(row, os);
}

class RejectedDeviceArguments : public ::testing::TestWithParam<RejectedDevice> {};

TEST_P(RejectedDeviceArguments, EndWithStatusTwoWithoutTheUsageText) {
    const RejectedDevice &c = GetParam();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    // The download request behind the row's arguments makes the command line complete, so the
    // missing-transfer error cannot be what ends the run.
    qf_test::ProcessResult r = run_fwxfer(bed, joined(c.args, {"-D", unused_image}));
    ASSERT_TRUE(exited_with(r, 2)) << qf_test::describe(r);
    // The output stops after the banner: unlike the mistakes in the table above, an unreadable
    // device argument does not bring up the usage text.
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, std::string("unable to parse `") + c.shown + "'\n");
    EXPECT_TRUE(operations(phone, Kind::Claim).empty());
}

// 10000 is hexadecimal and one above ffff, the largest 16-bit ID. An option that requires an
// argument takes the next word even if it looks like an option, so "-d -l" tries to read "-l" as a
// device. In "-d 1f -l" the bad device is reported before the list option is reached. The path
// 1-1.2.3.4.5.6.7 has seven port numbers, which puts the device in an eighth tier when the root
// hub counts as the first.
const RejectedDevice rejected_devices[] = {
    {"NoColon", {"-d", "1f2a"}, "1f2a"},
    {"NothingAfterTheColon", {"-d", "1f:"}, "1f:"},
    {"VendorAboveFFFF", {"-d", "10000:1"}, "10000:1"},
    {"ProductAboveFFFF", {"-d", "1:10000"}, "1:10000"},
    {"VendorBeyondUnsignedLong", {"-d", "fffffffffffffffffffff:1"}, "fffffffffffffffffffff:1"},
    {"NegativeVendor", {"-d", "-1:1"}, "-1:1"},
    {"LongOptionWithEquals", {"--device=1f2a"}, "1f2a"},
    {"AttachedToTheShortOption", {"-d1f:"}, "1f:"},
    {"NextOptionTakenAsTheArgument", {"-d", "-l"}, "-l"},
    {"RejectedBeforeAListThatFollows", {"-d", "1f", "-l"}, "1f"},
    {"PathWithoutPort", {"-p", "1"}, "1"},
    {"PathEndingInADash", {"-p", "1-"}, "1-"},
    {"PathEndingInADot", {"-p", "1-2."}, "1-2."},
    {"PathOfAnInterface", {"-p", "1-2:1.0"}, "1-2:1.0"},
    {"PathOfTheRootHub", {"-p", "usb1"}, "usb1"},
    {"PathWithBusZero", {"-p", "0-1"}, "0-1"},
    {"PathWithALeadingZero", {"-p", "1-02"}, "1-02"},
    {"PathWithPortAbove255", {"-p", "1-256"}, "1-256"},
    {"PathDeeperThanSevenTiers", {"-p", "1-1.2.3.4.5.6.7"}, "1-1.2.3.4.5.6.7"},
    {"PathWithASign", {"--path=1-+2"}, "1-+2"},
    {"EmptyPath", {"--path="}, ""},
};
INSTANTIATE_TEST_SUITE_P(Arguments, RejectedDeviceArguments, ::testing::ValuesIn(rejected_devices),
                         label_of<RejectedDevice>);

// A "-n" that is no byte count or that comes with a download, or an "-a" number that is no
// alternate setting, ends the run before any device is touched.
struct RejectedArgument {
    const char *label;
    std::vector<std::string> args;
    const char *message;
};

void PrintTo(const RejectedArgument &row, std::ostream *os) {
    print_row(row, os);
}

class RejectedArguments : public ::testing::TestWithParam<RejectedArgument> {};

TEST_P(RejectedArguments, EndWithStatusTwoWithoutTheUsageText) {
    const RejectedArgument &c = GetParam();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    // The rows bring their own "-U" or "-D", because the refusal of "-n" depends on the direction
    // of the transfer.
    qf_test::ProcessResult r = run_fwxfer(bed, c.args);
    ASSERT_TRUE(exited_with(r, 2)) << qf_test::describe(r);
    EXPECT_EQ(r.out, banner);
    // The whole error text is compared, so a second message behind the expected one fails the
    // test.
    EXPECT_EQ(r.err, c.message);
    EXPECT_TRUE(operations(phone, Kind::Claim).empty());
}

// The values are ones that a plain C conversion would let through: strtoull turns "-1" into the
// largest unsigned value and stops in "4K" after the 4. 18446744073709551616 is 2 to the power of
// 64, one more than 64 bits can hold. The alternate settings are refused in decimal and in
// hexadecimal, and the message quotes the text as it was typed.
const RejectedArgument rejected_arguments[] = {
    {"Word", {"-n", "all", "-U", unused_image}, "unable to parse `all' as a number of bytes\n"},
    {"Negative", {"-n", "-1", "-U", unused_image}, "unable to parse `-1' as a number of bytes\n"},
    {"TrailingUnit",
     {"-n", "4K", "-U", unused_image},
     "unable to parse `4K' as a number of bytes\n"},
    {"Empty", {"--size=", "-U", unused_image}, "unable to parse `' as a number of bytes\n"},
    {"BeyondSixtyFourBits",
     {"-n", "18446744073709551616", "-U", unused_image},
     "unable to parse `18446744073709551616' as a number of bytes\n"},
    {"WithADownload", {"-n", "10", "-D", unused_image}, "-n applies to -U only\n"},
    // Only the low 8 bits would reach the device: 256 and 0x1ff would write partition 0 or 255,
    // 300 partition 44.
    {"AltAboveEightBits",
     {"-a", "256", "-D", unused_image},
     "alternate setting `256' out of range (0 to 255)\n"},
    {"AltHexadecimalAboveEightBits",
     {"--alt=0x1ff", "-D", unused_image},
     "alternate setting `0x1ff' out of range (0 to 255)\n"},
    {"AltThreeHundred",
     {"-a", "300", "-U", unused_image},
     "alternate setting `300' out of range (0 to 255)\n"},
    {"AltNegative",
     {"-a", "-1", "-D", unused_image},
     "alternate setting `-1' out of range (0 to 255)\n"},
    {"AltBeyondLong",
     {"-a", "99999999999999999999", "-D", unused_image},
     "alternate setting `99999999999999999999' out of range (0 to 255)\n"},
};
INSTANTIATE_TEST_SUITE_P(Arguments, RejectedArguments, ::testing::ValuesIn(rejected_arguments),
                         label_of<RejectedArgument>);

// A "-d" argument that is read as a vendor and a product ID.
struct AcceptedDevice {
    const char *label;
    std::vector<std::string> args;
    std::uint16_t vendor;
    std::uint16_t product;
};

void PrintTo(const AcceptedDevice &row, std::ostream *os) {
    print_row(row, os);
}

class AcceptedDeviceArguments : public ::testing::TestWithParam<AcceptedDevice> {};

// Two phones: one with the IDs the argument names and one with the usual IDs, so that
// only a correct reading of the argument opens exactly the first one.
TEST_P(AcceptedDeviceArguments, OpenThePhoneWithTheseIds) {
    const AcceptedDevice &c = GetParam();
    qsim::PhoneConfig wanted_config = dfu_mode_phone();
    wanted_config.vendor_id = c.vendor;
    wanted_config.dfu_product_id = c.product;
    qsim::Testbed bed;
    qsim::Phone &other = bed.add_phone(dfu_mode_phone());
    qsim::Phone &wanted = bed.add_phone(wanted_config);
    // The two phones hold different contents, so the uploaded file itself tells which of them was
    // read.
    wanted.set_partition(0, to_bytes("wanted phone"));
    other.set_partition(0, to_bytes("other phone"));
    qf_test::TempDir dir;

    // Neither "-a" nor "-i" is given, so the run uses interface 0 and alternate setting 0, which
    // is the partition filled above.
    qf_test::ProcessResult r = run_fwxfer(bed, joined(c.args, {"-U", dir.file("copy")}));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    char open_line[64];
    snprintf(open_line, sizeof open_line, "Opening USB Device 0x%04x:0x%04x...\n", c.vendor,
             c.product);
    // The line is built after the run and still fits, because an upload without "-R" leaves the
    // phone in DFU mode with the same device number.
    const std::string start =
        std::string(banner) + open_line + found_line("DFU", wanted, 0, 0, 0, "RAM");
    // The start of the output is compared, up to the line with the opened phone; what the transfer
    // prints after it is not this test's concern.
    EXPECT_TRUE(starts_with(r.out, start)) << r.out;
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), "wanted phone");
    // One claim on the wanted phone and none on the other show that the IDs chose the device
    // before any interface was taken.
    EXPECT_EQ(operations(wanted, Kind::Claim).size(), 1u);
    EXPECT_TRUE(operations(other, Kind::Claim).empty());
}

// Both parts are hexadecimal with or without "0x". Reading stops at the first character that is no
// digit: "1fz:2a:9" gives 1f up to the z, then 2a up to the second colon. A part without digits
// gives 0, so "xyz:1" is 0000:0001. ffff:ffff is the upper limit that the rejected rows exceed by
// one. With two "-d" options the first has no effect.
const AcceptedDevice accepted_devices[] = {
    {"LowerCaseHex", {"-d", "1f:2a"}, 0x1f, 0x2a},
    {"HexPrefixes", {"-d", "0x1f:0x2a"}, 0x1f, 0x2a},
    {"UpperCaseHex", {"-d", "1F:2A"}, 0x1f, 0x2a},
    {"LeadingZeros", {"-d", "001f:002a"}, 0x1f, 0x2a},
    {"LargestIds", {"-d", "ffff:ffff"}, 0xffff, 0xffff},
    {"TextWithoutDigitsIsZero", {"-d", "xyz:1"}, 0x0000, 0x0001},
    {"EmptyVendorIsZero", {"-d", ":2a"}, 0x0000, 0x002a},
    {"ConversionStopsAtTheFirstNonDigit", {"-d", "1fz:2a:9"}, 0x1f, 0x2a},
    {"LongOptionWithEquals", {"--device=1f:2a"}, 0x1f, 0x2a},
    {"AbbreviatedLongOption", {"--dev", "1f:2a"}, 0x1f, 0x2a},
    {"AttachedToTheShortOption", {"-d1f:2a"}, 0x1f, 0x2a},
    {"LastOneCounts", {"-d", "2b0e:0a02", "-d", "1f:2a"}, 0x1f, 0x2a},
};
INSTANTIATE_TEST_SUITE_P(Arguments, AcceptedDeviceArguments, ::testing::ValuesIn(accepted_devices),
                         label_of<AcceptedDevice>);

// A phone in DFU mode with 45 partitions, so that every alternate setting a "-a" number
// below reaches exists. Alternate setting 7 is named "2b", a name that starts like a number.
qsim::PhoneConfig many_partitions_phone() {
    // The usual partitions keep their places and names, and the loop appends more until there are
    // 17, numbered 0 to 16. 16 is the highest alternate setting that the table below selects, as
    // "0x10"; a row with a higher number needs a larger limit here.
    qsim::PhoneConfig config = dfu_mode_phone();
    for (std::size_t alt = config.partitions.size(); alt < 17; ++alt) {
        config.partitions.push_back({"spare" + std::to_string(alt), 4096});
    }
    // Has to follow the loop, which is what creates an entry at index 7 when the usual partitions
    // are fewer than eight.
    config.partitions[7].name = "2b";
    return config;
}

// The number in the text makes each partition's content different, so a file read from the wrong
// one cannot pass.
std::string content_of(unsigned alt) {
    return "content of partition " + std::to_string(alt);
}

void fill_partitions(qsim::Phone &phone) {
    // Fills each partition, so that a wrong selection shows up as a wrong text and not as an empty
    // file.
    for (unsigned alt = 0; alt < phone.config().partitions.size(); ++alt) {
        phone.set_partition(alt, to_bytes(content_of(alt)));
    }
}

// "-a" and "-c" in their spellings: the alternate setting and configuration position of
// the selection record.
struct Selection {
    const char *label;
    std::vector<std::string> args;
    unsigned cfg;
    unsigned alt;
};

void PrintTo(const Selection &row, std::ostream *os) {
    print_row(row, os);
}

class SelectionOptions : public ::testing::TestWithParam<Selection> {};

// Follows a selection through three stages: the "Found" line that reports it, the SetInterface
// request that carries it to the phone, and the partition whose content ends up in the file.
TEST_P(SelectionOptions, SetTheSelectionRecordThatTheUploadUses) {
    const Selection &c = GetParam();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(many_partitions_phone());
    fill_partitions(phone);
    qf_test::TempDir dir;

    qf_test::ProcessResult r = run_fwxfer(bed, joined(c.args, {"-U", dir.file("copy")}));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // Only configuration position 0 exists; another one has no name to show.
    const std::string name = c.cfg == 0 ? phone.config().partitions[c.alt].name : "UNDEFINED";
    const std::string start = std::string(banner) + open_without_device_option +
                              found_line("DFU", phone, c.cfg, 0, c.alt, name) +
                              "Claiming USB DFU Interface...\n";
    EXPECT_TRUE(starts_with(r.out, start)) << r.out;
    // The printed line alone would not prove that the number was used. There must be one
    // SetInterface, also for alternate setting 0, and it must carry the expected number.
    std::vector<LogEntry> alts = operations(phone, Kind::SetInterface);
    ASSERT_EQ(alts.size(), 1u);
    EXPECT_EQ(alts[0].altsetting, c.alt);
    // Holds for the rows with configuration 3 as well: the configuration changes what is printed,
    // while the data still comes from the chosen alternate setting.
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), content_of(c.alt));
}

// Numbers follow C notation: "0x10" is 16 and "010" is octal, so 8. "2b" is no number as a whole
// and is looked up as a name, which gives 7; "-c 3x" by contrast is read as 3. A configuration
// keeps its low 8 bits: 259 is 256 + 3, so 3. "--al" and "--c" each match two long options and are
// still accepted, since getopt_long reports no ambiguity when the candidates mean the same. A
// later "-a" replaces an earlier one, also between name and number.
const Selection selections[] = {
    {"AltShort", {"-a", "2"}, 0, 2},
    {"AltAttached", {"-a2"}, 0, 2},
    {"AltLong", {"--alt", "2"}, 0, 2},
    {"AltLongWithEquals", {"--alt=2"}, 0, 2},
    {"AltsettingLong", {"--altsetting", "2"}, 0, 2},
    {"AltsettingAbbreviated", {"--alts=2"}, 0, 2},
    {"PrefixSharedByAltAndAltsetting", {"--al", "2"}, 0, 2},
    {"AltHexadecimal", {"-a", "0x10"}, 0, 16},
    {"AltOctal", {"-a", "010"}, 0, 8},
    {"AltName", {"-a", "kernel"}, 0, 3},
    {"AltNameLongWithEquals", {"--alt=kernel"}, 0, 3},
    {"AltNameThatStartsWithADigit", {"-a", "2b"}, 0, 7},
    {"LastNumberCounts", {"-a", "2", "-a", "5"}, 0, 5},
    {"NameAfterANumberCounts", {"-a", "5", "-a", "kernel"}, 0, 3},
    {"NumberAfterANameCounts", {"-a", "kernel", "-a", "5"}, 0, 5},
    {"CfgShort", {"-c", "3", "-a", "2"}, 3, 2},
    {"CfgAttached", {"-c3", "-a2"}, 3, 2},
    {"CfgLong", {"--cfg", "3"}, 3, 0},
    {"CfgLongWithEquals", {"--cfg=3"}, 3, 0},
    {"ConfigurationLong", {"--configuration", "3"}, 3, 0},
    {"ConfigurationAbbreviated", {"--conf=3"}, 3, 0},
    {"PrefixSharedByCfgAndConfiguration", {"--c", "3"}, 3, 0},
    {"CfgLowEightBits", {"-c", "259"}, 3, 0},
    {"CfgStopsAtText", {"-c", "3x"}, 3, 0},
    {"CfgZeroIsTheOnlyConfiguration", {"-c", "0", "-a", "4"}, 0, 4},
};
INSTANTIATE_TEST_SUITE_P(Spellings, SelectionOptions, ::testing::ValuesIn(selections),
                         label_of<Selection>);

// 255 is the largest alternate setting and goes to the device as it is; the six partitions
// end at 5, so setting it fails there.
TEST(AltOption, LargestNumberReachesTheDevice) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    qf_test::ProcessResult r = run_fwxfer(bed, {"-a", "0xff", "-U", dir.file("copy")});
    // Status 1 is a failure at the device. 256, one higher, ends with status 2 while the command
    // line is being checked and never gets this far.
    ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_TRUE(starts_with(r.err, "Cannot set alternate interface: ")) << r.err;
    std::vector<LogEntry> alts = operations(phone, Kind::SetInterface);
    // The refused request is in the log too, which is what proves that 255 was sent unchanged.
    ASSERT_EQ(alts.size(), 1u);
    EXPECT_EQ(alts[0].altsetting, 255u);
}

// Text that is not wholly a number is a name, however it starts; the usual six partitions
// carry none of these names.
TEST(AltOption, TextThatIsNotWhollyANumberIsANameAndAnUnknownNameEndsWithStatusOne) {
    // "2b" begins with a decimal digit, "0x1g" with a valid hexadecimal number, and "3 " differs
    // from a number by one trailing space. Cutting them off at the first bad character would
    // select alternate settings 2, 1 and 3.
    for (const char *name : {"2b", "0x1g", "3 "}) {
        SCOPED_TRACE(name);
        // A new testbed for each name keeps the log of one run out of the checks of the next.
        qsim::Testbed bed;
        qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
        qf_test::TempDir dir;
        qf_test::ProcessResult r = run_fwxfer(bed, {"-a", name, "-U", dir.file("copy")});
        ASSERT_TRUE(exited_with(r, 1)) << qf_test::describe(r);
        // The output ends after the opening line: the name is looked up on the opened device, and
        // without a match there is no selection record to print.
        EXPECT_EQ(r.out, banner + open_without_device_option);
        EXPECT_EQ(r.err, std::string("No such Alternate Setting: \"") + name + "\"\n");
        EXPECT_TRUE(operations(phone, Kind::SetInterface).empty());
        // The target file must not be created or emptied when the selection fails, since it may be
        // an earlier copy that the user still needs.
        EXPECT_FALSE(file_exists(dir.file("copy")));
    }
}

// "-i" in its spellings, on a phone whose DFU interface has the number 1: only an
// interface option that reads 1 lets the run claim it and upload.
class InterfaceOption : public ::testing::TestWithParam<Spelling> {};

TEST_P(InterfaceOption, NamesTheInterfaceThatIsClaimed) {
    qsim::PhoneConfig config = dfu_mode_phone();
    config.interface_number = 1;
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    phone.set_partition(0, to_bytes("first partition"));
    qf_test::TempDir dir;

    // A "-i" that was ignored or misread would leave the run with an interface number that this
    // phone does not have.
    qf_test::ProcessResult r = run_fwxfer(bed, joined(GetParam().args, {"-U", dir.file("copy")}));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // The record names interface position 1, which the phone does not have.
    const std::string start = std::string(banner) + open_without_device_option +
                              found_line("DFU", phone, 0, 1, 0, "UNDEFINED");
    EXPECT_TRUE(starts_with(r.out, start)) << r.out;
    std::vector<LogEntry> claims = operations(phone, Kind::Claim);
    // The claim is checked apart from the printed line, because the line shows what was asked for
    // and the claim shows what was used.
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].interface, 1u);
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), "first partition");
}

// 257 is 256 + 1 and keeps its low 8 bits, so it selects interface 1. "--in" fits both long names
// and is accepted because they mean the same option. In the last row the first "-i" names
// interface 0, which would fail if it counted.
const Spelling interface_spellings[] = {
    {"Short", {"-i", "1"}},
    {"Attached", {"-i1"}},
    {"IntfLong", {"--intf", "1"}},
    {"IntfLongWithEquals", {"--intf=1"}},
    {"InterfaceLong", {"--interface", "1"}},
    {"InterfaceAbbreviated", {"--inter=1"}},
    {"PrefixSharedByIntfAndInterface", {"--in", "1"}},
    {"LowEightBits", {"-i", "257"}},
    {"LastOneCounts", {"-i", "0", "-i", "1"}},
};
INSTANTIATE_TEST_SUITE_P(Spellings, InterfaceOption, ::testing::ValuesIn(interface_spellings),
                         label_of<Spelling>);

// "-t" in its spellings: 512 bytes per request instead of the phone's 4096.
class TransferSizeOption : public ::testing::TestWithParam<Spelling> {};

TEST_P(TransferSizeOption, SetsTheBytesPerRequest) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    // 1500 is no multiple of 512: two full blocks make 1024 bytes and 476 remain. The copy is
    // therefore complete only if a short last block is handled as well.
    const std::string image = qf_test::pattern_bytes(1500, 3);
    phone.set_partition(0, to_bytes(image));
    qf_test::TempDir dir;

    qf_test::ProcessResult r = run_fwxfer(bed, joined(GetParam().args, {"-U", dir.file("copy")}));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // 0x0200 is 512. The line breaks on both sides make this match a whole line.
    EXPECT_TRUE(contains(r.out, "\nTransfer Size = 0x0200\n")) << r.out;
    std::vector<LogEntry> uploads = class_requests(phone, Request::Upload);
    // Without this check the loop below would pass for a run that sent no upload request at all.
    ASSERT_FALSE(uploads.empty());
    for (const LogEntry &entry : uploads) {
        // The length is the number of bytes asked for, not the number returned, so the request
        // that brings the short last block also shows 512.
        EXPECT_EQ(entry.length, 512u);
    }
    EXPECT_EQ(qf_test::read_file(dir.file("copy")), image);
}

// "--t" is enough because no other long option starts with t. In the last row 100 would show as
// 0x0064, so a first "-t" that won would be noticed.
const Spelling transfer_size_spellings[] = {
    {"Short", {"-t", "512"}},
    {"Attached", {"-t512"}},
    {"Long", {"--transfer-size", "512"}},
    {"LongWithEquals", {"--transfer-size=512"}},
    {"Abbreviated", {"--transfer", "512"}},
    {"ShortestAbbreviation", {"--t=512"}},
    {"LastOneCounts", {"-t", "100", "-t", "512"}},
};
INSTANTIATE_TEST_SUITE_P(Spellings, TransferSizeOption,
                         ::testing::ValuesIn(transfer_size_spellings), label_of<Spelling>);

// "-U" and "-D" in their spellings and orders. Partition 3 holds "old image" and file b
// "new image"; file a does not exist.
struct ModeCase {
    const char *label;
    std::vector<std::string> args;
    bool downloads; // else it uploads into a
};

void PrintTo(const ModeCase &row, std::ostream *os) {
    print_row(row, os);
}

class ModeOptions : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeOptions, TheLastOfUploadAndDownloadDecidesTheDirectionAndTheFile) {
    const ModeCase &c = GetParam();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    phone.set_partition(3, to_bytes("old image"));
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("b"), "new image");

    // "-a 3" stands in front of the row's arguments, so the rows differ in nothing but the
    // transfer options and their order.
    qf_test::ProcessResult r = run_fwxfer(bed, joined({"-a", "3"}, in_dir(c.args, dir)));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    if (c.downloads) {
        EXPECT_EQ(to_string(phone.partition(3)), "new image");
        // In the rows that name both files, a cancelled upload must not leave an empty file a
        // behind.
        EXPECT_FALSE(file_exists(dir.file("a")));
        EXPECT_TRUE(class_requests(phone, Request::Upload).empty());
    } else {
        EXPECT_EQ(qf_test::read_file(dir.file("a")), "old image");
        EXPECT_EQ(to_string(phone.partition(3)), "old image");
        // An upload must not write to the phone, so besides the unchanged partition there must be
        // no download request in the log, not even an empty one.
        EXPECT_TRUE(class_requests(phone, Request::Dnload).empty());
    }
    // File b is the source or is not used, so it stays the same in both directions. After "-D b -U
    // a" this shows that the upload went to its own file and not to the one named first.
    EXPECT_EQ(qf_test::read_file(dir.file("b")), "new image");
}

// "--do" is the shortest form of download, as "--d" could also be device. When both directions are
// given, the later option sets the direction and the file together. Words that are not options may
// stand before or after the request; the last row names file a twice that way, and it must still
// not be created.
const ModeCase mode_cases[] = {
    {"UploadShort", {"-U", "{dir}/a"}, false},
    {"UploadAttached", {"-U{dir}/a"}, false},
    {"UploadLong", {"--upload", "{dir}/a"}, false},
    {"UploadLongWithEquals", {"--upload={dir}/a"}, false},
    {"UploadAbbreviated", {"--up={dir}/a"}, false},
    {"DownloadShort", {"-D", "{dir}/b"}, true},
    {"DownloadAttached", {"-D{dir}/b"}, true},
    {"DownloadLong", {"--download", "{dir}/b"}, true},
    {"DownloadLongWithEquals", {"--download={dir}/b"}, true},
    {"DownloadAbbreviated", {"--do", "{dir}/b"}, true},
    {"UploadThenDownload", {"-U", "{dir}/a", "-D", "{dir}/b"}, true},
    {"DownloadThenUpload", {"-D", "{dir}/b", "-U", "{dir}/a"}, false},
    {"ArgumentsThatAreNotOptionsAreIgnored", {"{dir}/a", "-D", "{dir}/b", "{dir}/a"}, true},
};
INSTANTIATE_TEST_SUITE_P(Spellings, ModeOptions, ::testing::ValuesIn(mode_cases),
                         label_of<ModeCase>);

// "-R" in its spellings: it takes no argument, so the download option after it keeps its
// file; after the download the phone is detached, reset and back in run-time mode.
class ResetOption : public ::testing::TestWithParam<Spelling> {};

TEST_P(ResetOption, ResetsThePhoneAfterTheDownload) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    qf_test::write_file(dir.file("image"), "new kernel");

    qf_test::ProcessResult r = run_fwxfer(bed, joined({"-a", "3"}, in_dir(GetParam().args, dir)));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_EQ(to_string(phone.partition(3)), "new kernel");
    // The positions in the whole log are needed here, to compare two kinds of request with each
    // other. class_requests returns one kind at a time and loses their order.
    std::vector<LogEntry> log = phone.log();
    std::size_t last_dnload = 0;
    // Position 0 also stands for "not found": without a detach the comparison after the loop is 0
    // against the last download and fails.
    std::size_t detach = 0;
    for (std::size_t at = 0; at < log.size(); ++at) {
        const bool is_class =
            log[at].kind == Kind::Control && (log[at].request_type & 0x60) == 0x20;
        if (is_class && log[at].request == static_cast<std::uint8_t>(Request::Dnload)) {
            // Overwritten by each later download request, so that in the end it holds the last
            // one, and the detach has to follow the complete transfer.
            last_dnload = at;
        }
        if (is_class && log[at].request == static_cast<std::uint8_t>(Request::Detach)) {
            detach = at;
        }
    }
    EXPECT_GT(detach, last_dnload) << "no detach after the download";
    EXPECT_EQ(operations(phone, Kind::Reset).size(), 1u);
    // A reset takes the phone off the bus for a while. Its mode is read only after it is present
    // again, and the limit of five seconds keeps a phone that stays away from hanging the test.
    ASSERT_TRUE(phone.wait_present(std::chrono::seconds(5)));
    EXPECT_EQ(phone.mode(), qsim::Mode::Runtime);
}

// If "-R" took an argument it would swallow the "-D" behind it and the file would be left over as
// a plain word. In "-RD" the group ends with the option that needs a file, so the next word
// belongs to it. The reset comes last even where "-R" is read first.
const Spelling reset_spellings[] = {
    {"Short", {"-R", "-D", "{dir}/image"}},
    {"Long", {"--reset", "-D", "{dir}/image"}},
    {"Abbreviated", {"--res", "-D", "{dir}/image"}},
    {"AfterTheDownload", {"-D", "{dir}/image", "-R"}},
    {"GroupedWithTheDownload", {"-RD", "{dir}/image"}},
};
INSTANTIATE_TEST_SUITE_P(Spellings, ResetOption, ::testing::ValuesIn(reset_spellings),
                         label_of<Spelling>);

// The same download twice on one phone, without and with the options that do nothing:
// the output, the status and the requests that reach the phone are the same.
TEST(IgnoredOptions, VersionAndVerboseChangeNothingInADownload) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(dfu_mode_phone());
    qf_test::TempDir dir;
    // 5000 bytes do not fit into one request of 4096, so the two runs are compared over more than
    // one data block.
    qf_test::write_file(dir.file("image"), qf_test::pattern_bytes(5000, 9));

    qf_test::ProcessResult plain = run_fwxfer(bed, {"-a", "3", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(plain, 0)) << qf_test::describe(plain);
    // A copy taken before the log is cleared; otherwise the second run's entries would follow the
    // first's and the positions below would not match.
    const std::vector<LogEntry> plain_log = phone.log();
    phone.clear_log();
    // The ignored options stand before, between and after "-a 3", in short, long and shortened
    // form. "--verb" is the shortest form used, because "--ver" could also be version.
    qf_test::ProcessResult with = run_fwxfer(
        bed, {"-V", "--verbose", "-a", "3", "-v", "--version", "--verb", "-D", dir.file("image")});
    ASSERT_TRUE(exited_with(with, 0)) << qf_test::describe(with);

    // The output contains the phone's device number, so this comparison relies on both runs using
    // the same phone without a reset in between.
    EXPECT_EQ(with.out, plain.out);
    EXPECT_EQ(with.err, plain.err);
    EXPECT_EQ(to_string(phone.partition(3)), qf_test::read_file(dir.file("image")));
    const std::vector<LogEntry> with_log = phone.log();
    // The loop reads both logs at the same position, so the test has to stop here when their
    // lengths differ.
    ASSERT_EQ(with_log.size(), plain_log.size());
    for (std::size_t at = 0; at < with_log.size(); ++at) {
        // Adds the position to the failure message, as the comparisons below look the same for
        // each entry.
        SCOPED_TRACE("request " + std::to_string(at));
        EXPECT_EQ(with_log[at].kind, plain_log[at].kind);
        EXPECT_EQ(with_log[at].request_type, plain_log[at].request_type);
        EXPECT_EQ(with_log[at].request, plain_log[at].request);
        EXPECT_EQ(with_log[at].value, plain_log[at].value);
        EXPECT_EQ(with_log[at].index, plain_log[at].index);
        EXPECT_EQ(with_log[at].length, plain_log[at].length);
        EXPECT_EQ(with_log[at].interface, plain_log[at].interface);
        EXPECT_EQ(with_log[at].altsetting, plain_log[at].altsetting);
        EXPECT_EQ(with_log[at].result, plain_log[at].result);
    }
}

// "-l" in its spellings: the list, then status 0, whatever comes after it.
class ListRequests : public ::testing::TestWithParam<Spelling> {};

TEST_P(ListRequests, ListThePhoneAndEndWithStatusZero) {
    qsim::Testbed bed;
    // Added without a configuration, so the phone starts in run-time mode and the list has to show
    // it as "Runtime", with the name of its upgrade interface.
    qsim::Phone &phone = bed.add_phone();
    qf_test::ProcessResult r = run_fwxfer(bed, GetParam().args);
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    // The complete output is compared: one line for the one phone, and no usage text even in the
    // row where "-h" follows.
    EXPECT_EQ(r.out, std::string(banner) +
                         found_line("Runtime", phone, 0, 0, 0, "Quorvel firmware upgrade"));
    EXPECT_EQ(r.err, "");
    // Listing must leave the interfaces alone, so that it can be used while something else is
    // working with the phone.
    EXPECT_TRUE(operations(phone, Kind::Claim).empty());
}

// The list is printed as soon as "-l" is read, so an unknown option, an unreadable device or a
// help request behind it has no effect. With the order turned round, "-d 1f -l" is an error in the
// table of rejected devices. A download requested before "-l" is dropped, and its file, which does
// not exist, causes no error.
const Spelling list_requests[] = {
    {"Short", {"-l"}},
    {"Long", {"--list"}},
    {"Abbreviated", {"--li"}},
    {"GroupedAfterVerbose", {"-vl"}},
    {"BeforeAnUnknownOption", {"-l", "--bogus"}},
    {"BeforeAnUnreadableDevice", {"-l", "-d", "1f"}},
    {"BeforeHelp", {"-l", "-h"}},
    {"AfterADownloadRequest", {"-D", unused_image, "-l"}},
};
INSTANTIATE_TEST_SUITE_P(Spellings, ListRequests, ::testing::ValuesIn(list_requests),
                         label_of<Spelling>);

} // namespace
