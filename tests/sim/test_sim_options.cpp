// quorvel-phone-sim's command line read into the phone's configuration: every option,
// both spellings of a value, and the arguments it refuses.
#include "sim_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace qsim {
namespace {

using namespace std::chrono_literals;

// One row of the table: a command line and the predicate its parsed result must meet. A predicate
// instead of a full expected SimOptions lets a row check just the fields it is about, so a new
// option or a changed default elsewhere leaves the row alone.
struct OptionCase {
    std::vector<std::string> args;
    std::function<bool(const SimOptions &)> holds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. A failing row is then shown as its command line instead of as raw object bytes; the
// row without arguments prints nothing.
void PrintTo(const OptionCase &c, std::ostream *os) {
    for (const std::string &arg : c.args)
        *os << arg << ' ';
}

// True if the parsed options hold exactly one fault and it matches in all four fields. The rows
// that use it spell out the syntax NAME[@occurrence][+][=error]: "DETACH" alone means occurrence 1
// with EPIPE, "ABORT@1+=0" means the first ABORT and those after it with error 0, and
// "UPLOAD@2=110" gives the error as a number, which is ETIMEDOUT on Linux.
bool has_fault(const SimOptions &o, Request request, unsigned occurrence, bool and_later,
               int error) {
    // The size is compared first because && stops there: with an empty list, the [0] in the later
    // terms would be out of range.
    return o.config.request_faults.size() == 1 && o.config.request_faults[0].request == request &&
           o.config.request_faults[0].occurrence == occurrence &&
           o.config.request_faults[0].and_later == and_later &&
           o.config.request_faults[0].error == error;
}

class EveryOption : public ::testing::TestWithParam<OptionCase> {};

// Runs once per row of kOptionCases. An option the parser refuses throws BadOption, which
// GoogleTest reports as a failure of that row while the others still run.
TEST_P(EveryOption, ReachesThePhonesConfiguration) {
    const SimOptions options = parse_sim_options(GetParam().args);
    EXPECT_TRUE(GetParam().holds(options));
}

// clang-format off
const OptionCase kOptionCases[] = {
    {{"--mode", "dfu"}, [](const SimOptions &o) { return o.config.start_mode == Mode::Dfu; }},
    {{"--mode=runtime"}, [](const SimOptions &o) { return o.config.start_mode == Mode::Runtime; }},
    {{"--vendor", "1d50"}, [](const SimOptions &o) { return o.config.vendor_id == 0x1d50; }},
    {{"--runtime-product", "0x6001"}, [](const SimOptions &o) { return o.config.runtime_product_id == 0x6001; }},
    {{"--dfu-product", "FFFF"}, [](const SimOptions &o) { return o.config.dfu_product_id == 0xffff; }},
    {{"--runtime-state", "dfuERROR"}, [](const SimOptions &o) { return o.config.runtime_state == DfuState::Error; }},
    {{"--runtime-state", "dfuidle"}, [](const SimOptions &o) { return o.config.runtime_state == DfuState::DfuIdle; }},
    {{"--runtime-error-status", "errVENDOR"}, [](const SimOptions &o) { return o.config.runtime_error_status == DfuStatus::ErrVendor; }},
    {{"--dfu-state", "dfuDNLOAD-IDLE"}, [](const SimOptions &o) { return o.config.dfu_start_state == DfuState::DnloadIdle; }},
    {{"--dfu-state", "dfuERROR"}, [](const SimOptions &o) { return o.config.dfu_start_state == DfuState::Error; }},
    {{"--partitions", "boot:64K,system:3M,tiny:10"},
     [](const SimOptions &o) {
         // K and M are powers of 1024 and a bare number is bytes: 64K is 64 * 1024 = 65536, 3M is
         // 3145728 and 10 stays 10. The size is tested first so that the indexing after it stays
         // in range.
         const auto &p = o.config.partitions;
         return p.size() == 3 && p[0].name == "boot" && p[0].capacity == 65536 &&
                p[1].name == "system" && p[1].capacity == 3 * 1024 * 1024 && p[2].capacity == 10;
     }},
    {{"--interface", "2"}, [](const SimOptions &o) { return o.config.interface_number == 2; }},
    {{"--composite"}, [](const SimOptions &o) { return o.config.composite_runtime; }},
    {{"--transfer-size", "512"}, [](const SimOptions &o) { return o.config.transfer_size == 512; }},
    {{"--detach-timeout", "250"}, [](const SimOptions &o) { return o.config.detach_timeout_ms == 250; }},
    {{"--poll-timeout", "70000"}, [](const SimOptions &o) { return o.config.poll_timeout_ms == 70000; }},
    {{"--busy-time", "25"}, [](const SimOptions &o) { return o.config.busy_time == 25ms; }},
    {{"--manifest-time", "300"}, [](const SimOptions &o) { return o.config.manifest_time == 300ms; }},
    {{"--not-tolerant"}, [](const SimOptions &o) { return !o.config.manifestation_tolerant; }},
    {{"--upload-full-capacity"}, [](const SimOptions &o) { return o.config.upload_full_capacity; }},
    {{"--no-upload"}, [](const SimOptions &o) { return !o.config.can_upload; }},
    {{"--corrupt-write", "300"}, [](const SimOptions &o) { return o.config.corrupt_write_offset == 300u; }},
    {{"--timing", "realistic"},
     [](const SimOptions &o) {
         // The preset name fills several delays at once, so the row checks five of them; a change
         // to the realistic preset has to be repeated here.
         return o.config.timing.reset_time == 280ms && o.config.timing.return_time == 750ms &&
                o.config.timing.control_latency == 1ms && o.config.timing.bind_delay == 100ms &&
                o.config.timing.remove_delay == 20ms;
     }},
    {{"--bind-delay", "180", "--remove-delay", "25"},
     [](const SimOptions &o) {
         // Delays that are not named keep their value from the fast preset, which is therefore
         // what applies when --timing is absent.
         return o.config.timing.bind_delay == 180ms && o.config.timing.remove_delay == 25ms &&
                o.config.timing.reset_time == Timing::fast().reset_time;
     }},
    {{"--timing", "realistic", "--return-time", "3000"},
     [](const SimOptions &o) {
         // A single delay given after the preset replaces just that one: the return time becomes
         // 3000 ms instead of 750 ms, while the reset time stays at the preset's 280 ms.
         return o.config.timing.reset_time == 280ms && o.config.timing.return_time == 3000ms;
     }},
    {{"--reset-time", "5", "--control-latency", "2"},
     [](const SimOptions &o) {
         return o.config.timing.reset_time == 5ms && o.config.timing.control_latency == 2ms &&
                o.config.timing.return_time == Timing::fast().return_time;
     }},
    {{"--never-returns"}, [](const SimOptions &o) { return o.config.never_returns; }},
    {{"--reset-replugs"}, [](const SimOptions &o) { return o.config.reset_replugs; }},
    {{"--fail", "DNLOAD@3"}, [](const SimOptions &o) { return has_fault(o, Request::Dnload, 3, false, EPIPE); }},
    {{"--fail", "getstatus@4=EIO"}, [](const SimOptions &o) { return has_fault(o, Request::GetStatus, 4, false, EIO); }},
    {{"--fail", "ABORT@1+=0"}, [](const SimOptions &o) { return has_fault(o, Request::Abort, 1, true, 0); }},
    {{"--fail", "DETACH"}, [](const SimOptions &o) { return has_fault(o, Request::Detach, 1, false, EPIPE); }},
    {{"--fail", "UPLOAD@2=110"}, [](const SimOptions &o) { return has_fault(o, Request::Upload, 2, false, ETIMEDOUT); }},
    {{"--fail", "CLRSTATUS", "--fail", "GETSTATE@2"},
     [](const SimOptions &o) { return o.config.request_faults.size() == 2; }},
    {{"--error-status-at-block", "2", "--error-status", "errPROG"},
     [](const SimOptions &o) {
         // A status can be given by its DFU name, as here, or by its number: the next row passes
         // 7, which the DFU specification assigns to errVERIFY.
         return o.config.error_status_at_block == 2u && o.config.error_status == DfuStatus::ErrProg;
     }},
    {{"--error-status", "7"}, [](const SimOptions &o) { return o.config.error_status == DfuStatus::ErrVerify; }},
    {{"--stuck-busy"}, [](const SimOptions &o) { return o.config.stuck_busy; }},
    {{"--vanish-at-block", "0"}, [](const SimOptions &o) { return o.config.vanish_at_block == 0u; }},
    {{"--manifest-fails"}, [](const SimOptions &o) { return o.config.manifest_fails; }},
    {{"--manifest-extra-replies", "3"}, [](const SimOptions &o) { return o.config.manifest_extra_replies == 3; }},
    {{"--stuck-manifest"}, [](const SimOptions &o) { return o.config.stuck_manifest; }},
    {{"--idle-error-status", "errTARGET"},
     [](const SimOptions &o) { return o.config.idle_error_status == DfuStatus::ErrTarget; }},
    {{"--lenient-clrstatus", "--idle-error-sticks"},
     [](const SimOptions &o) { return o.config.lenient_clrstatus && o.config.idle_error_sticks; }},
    {{"--short-status-from", "4", "--short-status-length", "0"},
     [](const SimOptions &o) {
         // Zero is a valid length, a status reply with no data at all. The refusal test below
         // passes 6, the size of a complete DFU status reply, which would not be short.
         return o.config.short_status_from == 4u && o.config.short_status_length == 0;
     }},
    {{"--no-strings"}, [](const SimOptions &o) { return o.config.no_strings; }},
    {{"--strings-fail"}, [](const SimOptions &o) { return o.config.strings_fail; }},
    {{"--functional-descriptor-fails"}, [](const SimOptions &o) { return o.config.functional_descriptor_fails; }},
    {{"--stays-runtime"}, [](const SimOptions &o) { return o.config.stays_runtime_after_reset; }},
    {{"--reset-errno", "EIO"}, [](const SimOptions &o) { return o.config.reset_errno == EIO; }},
    {{"--load", "kernel=/tmp/k", "--load", "1=/tmp/u"},
     [](const SimOptions &o) {
         // The part before "=" is a partition name or an alternate setting number. "kernel"
         // becomes 3, its place in the default table, and "1" is taken as it is. The pairs keep
         // command line order, so 3 comes before 1.
         return o.loads == std::vector<std::pair<unsigned, std::string>>{{3, "/tmp/k"}, {1, "/tmp/u"}};
     }},
    {{"--partitions", "a:1K,b:2K", "--load", "b=/tmp/b"},
     [](const SimOptions &o) { return o.loads.size() == 1 && o.loads[0].first == 1; }},
    {{"--dump-dir", "/tmp/out"}, [](const SimOptions &o) { return o.dump_dir == "/tmp/out"; }},
    {{"--phones", "15"}, [](const SimOptions &o) { return o.phones == 15; }},
    {{"--serial", "2:SN-2", "--phones", "3", "--serial", "3:A#+-.:=@_z", "--serial", "2:SN-22"},
     [](const SimOptions &o) {
         // For a repeated phone number the last serial wins, so phone 2 ends up with SN-22, and
         // phone 1, which was given none, keeps QV0001. The first --serial comes before --phones 3
         // and is still accepted, so phone numbers have to be checked against the final count, not
         // while the options are being read.
         return phone_config(o, 1).serial == "QV0001" && phone_config(o, 2).serial == "SN-22" &&
                phone_config(o, 3).serial == "A#+-.:=@_z";
     }},
    {{"--node-mode", "0600"}, [](const SimOptions &o) { return o.config.node_mode == 0600; }},
    {{"--root-owned-node"}, [](const SimOptions &o) { return o.config.root_owned_node; }},
    {{"--open-to-every-account"}, [](const SimOptions &o) { return o.open_to_every_account; }},
    {{"--ignore-stdin"}, [](const SimOptions &o) { return o.ignore_stdin; }},
    {{"--help"}, [](const SimOptions &o) { return o.help; }},
    {{}, [](const SimOptions &o) {
         // The empty command line pins the defaults: one phone in run-time mode, nothing loaded,
         // and a node with octal mode 0664. Changing a default means changing this row.
         return !o.help && o.config.start_mode == Mode::Runtime && o.loads.empty() && o.phones == 1 &&
                o.config.node_mode == 0664 && !o.config.root_owned_node && !o.open_to_every_account;
     }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Options, EveryOption, ::testing::ValuesIn(kOptionCases));

// Each refusal must come as BadOption; another exception type, or none, fails the case. Some pairs
// with the table above mark a limit: 15 phones are accepted and 16 refused, vendor ids are
// hexadecimal so 10000 is one more than the 16-bit maximum ffff, and --runtime-state takes
// dfuERROR but not dfuDNLOAD-IDLE.
TEST(SimOptions, RefusesWhatItCannotUse) {
    // Some cases fail because of their combination. "kernel" is in the default table, but
    // --partitions a:1 replaces that table, and the load is refused although it was given first.
    // Serial 2 is refused because there is one phone by default. A flag such as --composite takes
    // no value, and 0800 is not octal. The serial of 127 characters is one too long for a USB
    // string descriptor, whose 255 bytes less a 2-byte header hold 126 UTF-16 units.
    const std::vector<std::vector<std::string>> cases = {
        {"--mode", "sideways"},
        {"--mode"},
        {"--vendor", "10000"},
        {"--vendor", "-1"},
        {"--transfer-size", "4k"},
        {"--runtime-state", "dfuDNLOAD-IDLE"},
        {"--dfu-state", "appIDLE"},
        {"--timing", "slow"},
        {"--fail", "RESET@1"},
        {"--fail", "DNLOAD@0"},
        {"--fail", "DNLOAD@x"},
        {"--fail", "DNLOAD=ENOSUCH"},
        {"--error-status", "errNOSUCH"},
        {"--short-status-length", "6"},
        {"--partitions", "kernel"},
        {"--partitions", "a:1,"},
        {"--load", "kernel=/k", "--partitions", "a:1"},
        {"--load", "nosuch=/dev/null"},
        {"--load", "kernel"},
        {"--composite=yes"},
        {"--no-upload=yes"},
        {"--corrupt-write", "-1"},
        {"--corrupt-write", "0x10"},
        {"--phones", "0"},
        {"--phones", "16"},
        {"--serial", "2:SN"},
        {"--serial", "0:SN"},
        {"--serial", "SN"},
        {"--serial", "1:"},
        {"--serial", "1:two words"},
        {"--serial", "1:" + std::string(127, 'x')},
        {"--node-mode", "0800"},
        {"--node-mode", "01777"},
        {"--bogus"},
        {"extra"},
    };
    // EXPECT_THROW does not end the loop, so one run reports all the cases that were wrongly
    // accepted. args[0] and back() need at least one argument, so an empty list must not be added
    // to the cases.
    for (const auto &args : cases)
        EXPECT_THROW(parse_sim_options(args), BadOption) << args[0] << " " << args.back();
}

} // namespace
} // namespace qsim
