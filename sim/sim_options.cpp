/*
 * Turns the command line of the phone simulator into a SimOptions, and prints the usage text from
 * the same table. parse_sim_options() looks each argument up in kOptions and calls that entry's
 * apply function, which checks the value with the small parsers above the table and stores it.
 * Options take effect strictly in order, so a later one overwrites or builds on what earlier ones
 * stored. A value that fails a check ends the parse with a BadOption exception, and no partial
 * result comes back. Afterwards phone_config() derives the configuration of one phone from the
 * shared one.
 */
#include "sim_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace qsim {
namespace {

using std::chrono::milliseconds;

// Bounds both --phones and the phone number in --serial. The help text of --phones spells the
// limit out as "1 to 15", so change the two together.
constexpr unsigned kMaxPhones = 15;

// Being noreturn lets functions such as named() and partition_number() end in a call to it without
// returning a value.
[[noreturn]] void bad(const std::string &message) {
    throw BadOption(message);
}

// The sizes are compared first because this form of std::equal has no end for b and would read
// past a shorter one. The casts matter too: std::tolower is undefined for negative char values
// other than EOF.
bool same_text(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Converts the whole text or throws; the result is between 0 and max, so callers can narrow it
// without losing bits. The base is strtoul's: 16 also takes a "0x" prefix, and 0 picks the base
// from the prefix. The word in `what` only serves the error message.
unsigned long number(const std::string &text, int base, unsigned long max, const char *what) {
    const char *start = text.c_str();
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a bad number. When max is the largest unsigned long, an overflow is
    // clamped to exactly max, and errno is the only sign of it.
    errno = 0;
    const unsigned long value = std::strtoul(start, &end, base);
    // strtoul by itself skips leading blanks and accepts a sign, turning "-1" into a huge value;
    // the test of the first character rules both out. The test of *end refuses trailing text such
    // as "12x", and also a text without digits, where end stays at the start.
    if (text.empty() || !std::isalnum(static_cast<unsigned char>(text[0])) || errno != 0 ||
        *end != '\0' || value > max)
        bad(std::string("invalid ") + what + ": " + text);
    return value;
}

// Hexadecimal with or without a prefix: "2b0e" and "0x2b0e" give the same ID. The limit of 0xFFFF
// makes the cast lossless.
std::uint16_t id(const std::string &text, const char *what) {
    return static_cast<std::uint16_t>(number(text, 16, 0xFFFF, what));
}

// A decimal number that fits T.
template <typename T> T decimal(const std::string &text, const char *what) {
    // The limit comes from T itself, so decimal<std::uint8_t>("256", ...) throws instead of
    // wrapping to 0.
    return static_cast<T>(number(text, 10, std::numeric_limits<T>::max(), what));
}

// Whole milliseconds from 0 to 3600000, which is one hour; a unit suffix is refused as trailing
// text.
milliseconds duration(const std::string &text, const char *what) {
    return milliseconds(number(text, 10, 3600000, what));
}

// The value of a name from a table, compared without regard to case.
template <typename T>
std::optional<T> find_named(const std::string &text,
                            std::initializer_list<std::pair<const char *, T>> names) {
    // The first match wins, so entries that differ only in case would hide one another.
    for (const auto &[name, value] : names)
        if (same_text(text, name))
            return value;
    // An empty result is not an error yet: error_number() goes on to try the text as a number,
    // while named() throws.
    return std::nullopt;
}

// For values that have names only, with no numeric form. Callers give T explicitly, since it
// cannot be deduced from a nested braced list.
template <typename T>
T named(const std::string &text, std::initializer_list<std::pair<const char *, T>> names,
        const char *what) {
    if (const std::optional<T> value = find_named(text, names))
        return *value;
    bad(std::string("invalid ") + what + ": " + text);
}

// Takes just the three states that PhoneConfig describes for run-time mode. Others, such as
// appDETACH, are refused although DfuState has them.
DfuState runtime_state(const std::string &text) {
    return named<DfuState>(text,
                           {{"appIDLE", DfuState::AppIdle},
                            {"dfuERROR", DfuState::Error},
                            {"dfuIDLE", DfuState::DfuIdle}},
                           "run-time state");
}

// The set differs from runtime_state(): dfuDNLOAD-IDLE is allowed here, appIDLE is not.
DfuState dfu_start_state(const std::string &text) {
    return named<DfuState>(text,
                           {{"dfuIDLE", DfuState::DfuIdle},
                            {"dfuDNLOAD-IDLE", DfuState::DnloadIdle},
                            {"dfuERROR", DfuState::Error}},
                           "DFU state");
}

// Accepts a name or a number. The number may be any byte, even one without a DfuStatus name, so
// that a phone can report an undefined status; the enum's fixed 8-bit type can hold it.
DfuStatus status(const std::string &text) {
    // The position in this array is the status code, so the order must match DfuStatus without
    // gaps: "errWRITE" stands at index 3, which is ErrWrite.
    static const char *const names[] = {
        "OK",      "errTARGET", "errFILE",    "errWRITE",     "errERASE",    "errCHECK_ERASED",
        "errPROG", "errVERIFY", "errADDRESS", "errNOTDONE",   "errFIRMWARE", "errVENDOR",
        "errUSBR", "errPOR",    "errUNKNOWN", "errSTALLEDPKT"};
    for (std::size_t code = 0; code < std::size(names); ++code)
        if (same_text(text, names[code]))
            return static_cast<DfuStatus>(code);
    // Base 0 goes by the prefix: "10", "0x0A" and "012" all mean status 10, the last one being
    // octal.
    return static_cast<DfuStatus>(number(text, 0, 0xFF, "status"));
}

// Serves both --fail and --reset-errno. Zero passes here and means something different in each: a
// request answered without effect for the first, resets that work as usual for the second.
int error_number(const std::string &text) {
    if (const std::optional<int> value = find_named<int>(text, {{"EPIPE", EPIPE},
                                                                {"EIO", EIO},
                                                                {"ETIMEDOUT", ETIMEDOUT},
                                                                {"ENODEV", ENODEV},
                                                                {"EPROTO", EPROTO},
                                                                {"ESHUTDOWN", ESHUTDOWN},
                                                                {"EBUSY", EBUSY},
                                                                {"EOVERFLOW", EOVERFLOW}}))
        return *value;
    // Reached for every text that is not a listed name, so a misspelt name is reported as an
    // invalid errno.
    return static_cast<int>(number(text, 10, 4095, "errno"));
}

// REQUEST[@N[+]][=ERRNO]
RequestFault request_fault(const std::string &text) {
    // Traced for "DNLOAD@3+=EIO": at is 6 and equals is 9, so the request is "DNLOAD", the count
    // is "3+" and the errno text is "EIO". The fault then starts at the third DNLOAD and hits all
    // later ones with EIO.
    const std::size_t at = text.find('@');
    const std::size_t equals = text.find('=');
    // npos is the largest size_t, so the minimum is whichever separator is present, and with
    // neither the whole text is the request name.
    const std::string request = text.substr(0, std::min(at, equals));
    RequestFault fault{named<Request>(request,
                                      {{"DETACH", Request::Detach},
                                       {"DNLOAD", Request::Dnload},
                                       {"UPLOAD", Request::Upload},
                                       {"GETSTATUS", Request::GetStatus},
                                       {"CLRSTATUS", Request::ClrStatus},
                                       {"GETSTATE", Request::GetState},
                                       {"ABORT", Request::Abort}},
                                      "request")};
    // Without "@" the defaults of RequestFault stay: the first occurrence, once. A bare "@" leaves
    // an empty count, which decimal() refuses.
    if (at != std::string::npos) {
        std::string count =
            text.substr(at + 1, equals == std::string::npos ? equals : equals - at - 1);
        // The "+" must go before the conversion, because number() refuses trailing characters.
        if (!count.empty() && count.back() == '+') {
            fault.and_later = true;
            count.pop_back();
        }
        fault.occurrence = decimal<unsigned>(count, "occurrence");
        // Occurrences count from 1, so 0 would name no request.
        if (fault.occurrence == 0)
            bad("invalid occurrence: " + text);
    }
    if (equals != std::string::npos)
        fault.error = error_number(text.substr(equals + 1));
    return fault;
}

// NAME:SIZE[,NAME:SIZE...], sizes in bytes with an optional K or M (1024-based).
std::vector<Partition> partitions(const std::string &text) {
    std::vector<Partition> result;
    std::size_t start = 0;
    // The comparison is <= so that an empty item after a trailing comma is still seen and refused,
    // as is an empty text. After the last item start becomes text.size() + 1, which ends the loop.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        // The last colon splits the item, so a name may itself contain colons: "a:b:4K" is the
        // partition "a:b" of 4096 bytes. A name cannot contain a comma.
        const std::size_t colon = item.rfind(':');
        if (colon == std::string::npos || colon == 0)
            bad("--partitions wants NAME:SIZE[,NAME:SIZE...]: " + text);
        std::string size = item.substr(colon + 1);
        std::size_t unit = 1;
        // Only capital K and M count as units. A lower-case letter stays in the text and makes
        // number() throw, and a lone "K" leaves an empty text, which throws too.
        if (!size.empty() && (size.back() == 'K' || size.back() == 'M')) {
            unit = size.back() == 'K' ? 1024 : 1024 * 1024;
            size.pop_back();
        }
        // The limit is applied before the unit. The largest product is 2^40 times 2^20, or 2^60,
        // which fits a 64-bit size.
        result.push_back({item.substr(0, colon), number(size, 10, 1UL << 40, "size") * unit});
        start = comma + 1;
    }
    if (result.size() > 255)
        bad("more than 255 partitions: " + text);
    return result;
}

// Returns the alternate setting for a name or a decimal index. Names are compared with regard to
// case, and the index as text, so "3" matches but "03" does not. The lowest matching alternate
// setting wins: a partition 0 named "3" is chosen before the partition at index 3.
unsigned partition_number(const PhoneConfig &config, const std::string &part) {
    for (unsigned alt = 0; alt < config.partitions.size(); ++alt)
        if (config.partitions[alt].name == part || std::to_string(alt) == part)
            return alt;
    bad("no such partition: " + part);
}

// PART=FILE, PART a name or a number of the partitions given so far.
std::pair<unsigned, std::string> load(const PhoneConfig &config, const std::string &text) {
    // The first "=" separates the two, so the file name may contain more of them. With the default
    // partitions "kernel=a=b.img" gives alternate setting 3 and the file "a=b.img".
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        bad("--load wants PART=FILE: " + text);
    return {partition_number(config, text.substr(0, eq)), text.substr(eq + 1)};
}

// Characters that real udev keeps as they are in ID_SERIAL_SHORT, so that the
// descriptor's string, the sysfs attribute and the udev property agree.
bool serial_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("#+-.:=@_").find(c) != std::string_view::npos;
}

// K:TEXT, K a phone's number from 1, TEXT at most 126 characters (a string descriptor's).
std::pair<unsigned, std::string> serial(const std::string &text) {
    // The first colon ends the phone number, since a colon is also allowed in the serial number:
    // "2:AB:1" gives phone 2 the text "AB:1".
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        bad("--serial wants K:TEXT: " + text);
    const unsigned k = decimal<unsigned>(text.substr(0, colon), "phone number");
    const std::string value = text.substr(colon + 1);
    // Checks only against the general maximum, because --phones may still follow;
    // parse_sim_options() compares with the real number of phones at the end.
    if (k == 0 || k > kMaxPhones)
        bad("invalid phone number: " + text);
    if (value.empty() || value.size() > 126 ||
        !std::all_of(value.begin(), value.end(), serial_character))
        bad("invalid serial number (1 to 126 letters, digits or #+-.:=@_): " + text);
    return {k, value};
}

// One row of the option table, which drives both parsing and the usage text. The argument pointer
// decides whether parse_sim_options() fetches a value; without one, apply gets an empty string.
// Being a plain function pointer, apply takes only lambdas without captures, so everything it
// changes goes through SimOptions.
struct OptionSpec {
    const char *name;     // without the leading "--"
    const char *argument; // what the value is, or null for an option without one
    const char *help;
    void (*apply)(SimOptions &o, const std::string &value);
};

// clang-format off
const OptionSpec kOptions[] = {
    {"mode", "runtime|dfu", "mode at plug-in (default runtime)",
     [](SimOptions &o, const std::string &v) {
         o.config.start_mode = named<Mode>(v, {{"runtime", Mode::Runtime}, {"dfu", Mode::Dfu}}, "mode");
     }},
    {"vendor", "HEX", "vendor ID in both modes",
     [](SimOptions &o, const std::string &v) { o.config.vendor_id = id(v, "vendor ID"); }},
    {"runtime-product", "HEX", "product ID in run-time mode",
     [](SimOptions &o, const std::string &v) { o.config.runtime_product_id = id(v, "product ID"); }},
    {"dfu-product", "HEX", "product ID in DFU mode",
     [](SimOptions &o, const std::string &v) { o.config.dfu_product_id = id(v, "product ID"); }},
    {"runtime-state", "STATE", "run-time state: appIDLE, dfuERROR or dfuIDLE (non-conforming)",
     [](SimOptions &o, const std::string &v) { o.config.runtime_state = runtime_state(v); }},
    {"runtime-error-status", "STATUS", "bStatus of the run-time dfuERROR (default errUNKNOWN)",
     [](SimOptions &o, const std::string &v) { o.config.runtime_error_status = status(v); }},
    {"dfu-state", "STATE", "DFU state at plug-in: dfuIDLE, dfuDNLOAD-IDLE or dfuERROR (bad firmware)",
     [](SimOptions &o, const std::string &v) { o.config.dfu_start_state = dfu_start_state(v); }},
    {"partitions", "NAME:SIZE,...", "the alternate settings in DFU mode, sizes in bytes, K or M",
     [](SimOptions &o, const std::string &v) {
         // Each --load has already been turned into an alternate setting number of the list known
         // then. Replacing the list afterwards would make that number point to a different
         // partition or to none.
         if (!o.loads.empty())
             bad("--partitions must come before --load");
         // Replaces the whole list, the defaults included, rather than adding to it.
         o.config.partitions = partitions(v);
     }},
    {"interface", "N", "bInterfaceNumber of the DFU interface",
     [](SimOptions &o, const std::string &v) {
         o.config.interface_number = decimal<std::uint8_t>(v, "interface");
     }},
    {"composite", nullptr, "run-time mode has a vendor interface 0 and the DFU interface 1",
     [](SimOptions &o, const std::string &) { o.config.composite_runtime = true; }},
    {"transfer-size", "N", "wTransferSize of the functional descriptor (default 4096)",
     [](SimOptions &o, const std::string &v) {
         // Zero and sizes above 4096 pass on purpose, as PhoneConfig offers them as faults.
         o.config.transfer_size = decimal<std::uint16_t>(v, "transfer size");
     }},
    {"detach-timeout", "MS", "wDetachTimeOut (default 1000)",
     [](SimOptions &o, const std::string &v) {
         o.config.detach_timeout_ms = decimal<std::uint16_t>(v, "detach time-out");
     }},
    {"poll-timeout", "MS", "bwPollTimeout of every status reply",
     [](SimOptions &o, const std::string &v) {
         // bwPollTimeout is a three-byte field in the DFU status reply, hence the limit of
         // 0xFFFFFF.
         o.config.poll_timeout_ms = static_cast<std::uint32_t>(number(v, 10, 0xFFFFFF, "poll time-out"));
     }},
    {"busy-time", "MS", "time in dfuDNBUSY per block",
     [](SimOptions &o, const std::string &v) { o.config.busy_time = duration(v, "busy time"); }},
    {"manifest-time", "MS", "time in each phase of dfuMANIFEST",
     [](SimOptions &o, const std::string &v) { o.config.manifest_time = duration(v, "manifest time"); }},
    {"not-tolerant", nullptr, "end downloads in dfuMANIFEST-WAIT-RESET",
     [](SimOptions &o, const std::string &) { o.config.manifestation_tolerant = false; }},
    {"upload-full-capacity", nullptr, "upload whole partitions, padded with 0xFF",
     [](SimOptions &o, const std::string &) { o.config.upload_full_capacity = true; }},
    {"no-upload", nullptr, "bitCanUpload clear: every UPLOAD stalls",
     [](SimOptions &o, const std::string &) { o.config.can_upload = false; }},
    {"timing", "fast|realistic", "fast (default), or a real phone's: reset 280 ms, back at 750 ms, 1 ms a transfer, and udev's pace",
     [](SimOptions &o, const std::string &v) {
         // Overwrites all five delays, so single ones belong after it: "--timing realistic
         // --reset-time 50" resets in 50 ms, while the reverse order gives 280 ms.
         o.config.timing = named<Timing>(v, {{"fast", Timing::fast()}, {"realistic", Timing::realistic()}}, "timing");
     }},
    {"reset-time", "MS", "how long a USB reset takes",
     [](SimOptions &o, const std::string &v) { o.config.timing.reset_time = duration(v, "reset time"); }},
    {"return-time", "MS", "from a mode-changing reset until the phone is back on the bus",
     [](SimOptions &o, const std::string &v) { o.config.timing.return_time = duration(v, "return time"); }},
    {"control-latency", "MS", "how long each control transfer takes",
     [](SimOptions &o, const std::string &v) { o.config.timing.control_latency = duration(v, "latency"); }},
    {"bind-delay", "MS", "from udev's \"add\" of a phone to its \"bind\" (default 35)",
     [](SimOptions &o, const std::string &v) { o.config.timing.bind_delay = duration(v, "bind delay"); }},
    {"remove-delay", "MS", "from udev's \"unbind\" of a phone to its \"remove\" (default 12)",
     [](SimOptions &o, const std::string &v) { o.config.timing.remove_delay = duration(v, "remove delay"); }},
    {"never-returns", nullptr, "a mode-changing reset takes the phone off the bus for good",
     [](SimOptions &o, const std::string &) { o.config.never_returns = true; }},
    {"reset-replugs", nullptr, "a mode-changing reset answers 0 instead of ENODEV",
     [](SimOptions &o, const std::string &) { o.config.reset_replugs = true; }},
    {"fail", "REQ[@N[+]][=ERRNO]", "request REQ fails at its N-th time (+: and later ones too); repeatable",
     [](SimOptions &o, const std::string &v) { o.config.request_faults.push_back(request_fault(v)); }},
    {"error-status-at-block", "N", "block N (from 0) of a download ends in dfuERROR",
     [](SimOptions &o, const std::string &v) {
         // Blocks count from 0 here, unlike the occurrences of --fail, so 0 is the first block of
         // a download.
         o.config.error_status_at_block = decimal<unsigned>(v, "block");
     }},
    {"error-status", "STATUS", "the status of --error-status-at-block (default errWRITE)",
     [](SimOptions &o, const std::string &v) { o.config.error_status = status(v); }},
    {"stuck-busy", nullptr, "every block stays in dfuDNBUSY",
     [](SimOptions &o, const std::string &) { o.config.stuck_busy = true; }},
    {"vanish-at-block", "N", "the phone leaves the bus at block N (from 0) of a download",
     [](SimOptions &o, const std::string &v) {
         o.config.vanish_at_block = decimal<unsigned>(v, "block");
     }},
    {"corrupt-write", "OFFSET", "a download stores the byte at OFFSET inverted and still succeeds",
     [](SimOptions &o, const std::string &v) {
         o.config.corrupt_write_offset = decimal<std::size_t>(v, "offset");
     }},
    {"manifest-fails", nullptr, "manifestation ends in dfuERROR (errVERIFY)",
     [](SimOptions &o, const std::string &) { o.config.manifest_fails = true; }},
    {"manifest-extra-replies", "N", "a tolerant phone manifests in N extra phases",
     [](SimOptions &o, const std::string &v) {
         o.config.manifest_extra_replies = decimal<unsigned>(v, "count");
     }},
    {"stuck-manifest", nullptr, "manifestation never ends",
     [](SimOptions &o, const std::string &) { o.config.stuck_manifest = true; }},
    {"idle-error-status", "STATUS", "DFU mode starts in dfuIDLE with this status (non-conforming)",
     [](SimOptions &o, const std::string &v) { o.config.idle_error_status = status(v); }},
    {"lenient-clrstatus", nullptr, "CLRSTATUS is accepted in dfuIDLE (non-conforming)",
     [](SimOptions &o, const std::string &) { o.config.lenient_clrstatus = true; }},
    {"idle-error-sticks", nullptr, "with --lenient-clrstatus, CLRSTATUS leaves the status",
     [](SimOptions &o, const std::string &) { o.config.idle_error_sticks = true; }},
    {"short-status-from", "N", "status replies from the N-th (from 1) on are short",
     [](SimOptions &o, const std::string &v) {
         o.config.short_status_from = decimal<unsigned>(v, "count");
     }},
    {"short-status-length", "N", "bytes of a short status reply, 0 to 5 (default 3)",
     [](SimOptions &o, const std::string &v) {
         // A full DFU status reply has six bytes, so every length up to 5 is truly short; 0 gives
         // an empty reply.
         o.config.short_status_length = static_cast<std::uint16_t>(number(v, 10, 5, "length"));
     }},
    {"no-strings", nullptr, "no string descriptors at all",
     [](SimOptions &o, const std::string &) { o.config.no_strings = true; }},
    {"strings-fail", nullptr, "every string request stalls",
     [](SimOptions &o, const std::string &) { o.config.strings_fail = true; }},
    {"functional-descriptor-fails", nullptr, "GET_DESCRIPTOR for the functional descriptor stalls",
     [](SimOptions &o, const std::string &) { o.config.functional_descriptor_fails = true; }},
    {"stays-runtime", nullptr, "a reset after DETACH leaves the phone in run-time mode",
     [](SimOptions &o, const std::string &) { o.config.stays_runtime_after_reset = true; }},
    {"reset-errno", "ERRNO", "USB resets fail with this errno",
     [](SimOptions &o, const std::string &v) { o.config.reset_errno = error_number(v); }},
    {"node-mode", "OCTAL", "permissions of the device nodes (default 0664, as udev gives them)",
     [](SimOptions &o, const std::string &v) {
         // Read as octal with or without the leading zero: "664" and "0664" are the same. The
         // limit keeps out bits above the nine permission bits, such as set-user-ID.
         o.config.node_mode = static_cast<unsigned>(number(v, 8, 0777, "node mode"));
     }},
    {"root-owned-node", nullptr, "device nodes owned by root:root, as udev makes them (run as root)",
     [](SimOptions &o, const std::string &) { o.config.root_owned_node = true; }},
    {"open-to-every-account", nullptr, "every account may see the phones and follow their events",
     [](SimOptions &o, const std::string &) { o.open_to_every_account = true; }},
    {"phones", "N", "N phones, 1 to 15, on ports 1-1, 1-2, ...; the other options shape each",
     [](SimOptions &o, const std::string &v) {
         // A repeated --phones replaces the earlier number.
         o.phones = decimal<unsigned>(v, "number of phones");
         if (o.phones == 0 || o.phones > kMaxPhones)
             bad("invalid number of phones: " + v);
     }},
    {"serial", "K:TEXT", "phone K (from 1) has the serial number TEXT (default QV0001 for each); repeatable",
     [](SimOptions &o, const std::string &v) {
         auto [k, text] = serial(v);
         // A second --serial for the same phone replaces the first one, whereas --fail and --load
         // collect their values.
         o.serials.insert_or_assign(k, std::move(text));
     }},
    {"load", "PART=FILE", "preload a partition (name or number) of every phone from FILE; repeatable",
     [](SimOptions &o, const std::string &v) { o.loads.push_back(load(o.config, v)); }},
    {"dump-dir", "DIR", "at the end write each partition to DIR/NAME.bin (DIR/K/NAME.bin for phone K of several)",
     [](SimOptions &o, const std::string &v) { o.dump_dir = v; }},
    {"ignore-stdin", nullptr, "run until a signal only",
     [](SimOptions &o, const std::string &) { o.ignore_stdin = true; }},
    {"help", nullptr, "print this text",
     [](SimOptions &o, const std::string &) { o.help = true; }},
};
// clang-format on

const OptionSpec *find_option(const std::string &name) {
    // Names must match in full and in case; abbreviations are not recognised. The returned pointer
    // refers to the static table, so it stays valid and nobody frees it.
    for (const OptionSpec &spec : kOptions)
        if (name == spec.name)
            return &spec;
    return nullptr;
}

} // namespace

// Takes the arguments without the program name, as the first element is already parsed as an
// option. --help only sets a flag and does not stop the loop, so a bad argument after it still
// throws.
SimOptions parse_sim_options(const std::vector<std::string> &args) {
    SimOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (arg.rfind("--", 0) != 0)
            bad("unexpected argument: " + arg);
        // The first "=" ends the option name, so the value keeps any others: "--load=kernel=a.img"
        // has the name "load" and the value "kernel=a.img".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
        const OptionSpec *spec = find_option(name);
        if (spec == nullptr)
            bad("unknown option: " + arg);
        std::string value;
        // "--mode=" counts as a value given, an empty one, and does not take the next argument;
        // the option's own parser decides whether empty is acceptable.
        if (spec->argument != nullptr && equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (spec->argument != nullptr) {
            // Steps over the value so that the loop does not read it as an option. It is taken as
            // it stands, even if it starts with "--".
            if (++i == args.size())
                bad(arg + " wants " + spec->argument);
            value = args[i];
        } else if (equals != std::string::npos) {
            bad(arg + " takes no value");
        }
        spec->apply(o, value);
    }
    // Must wait until all options are read, since --phones and --serial may come in either order.
    // The serials are ordered by phone number, so checking the last key covers the rest.
    if (!o.serials.empty() && o.serials.rbegin()->first > o.phones)
        bad("--serial names phone " + std::to_string(o.serials.rbegin()->first) + " of " +
            std::to_string(o.phones));
    return o;
}

// Returns a copy for phone k, counted from 1 as in --serial, so the shared options stay unchanged.
// A phone without its own entry keeps the common serial number, which means that several phones
// can carry the same one.
PhoneConfig phone_config(const SimOptions &options, unsigned k) {
    PhoneConfig config = options.config;
    if (const auto found = options.serials.find(k); found != options.serials.end())
        config.serial = found->second;
    return config;
}

std::string sim_usage() {
    std::string text = "Usage: quorvel-phone-sim [options]\n"
                       "Starts an emulated Quorvel phone and prints the two lines of environment\n"
                       "(UMOCKDEV_DIR=..., LD_PRELOAD=...) a libusb or libudev program needs to\n"
                       "see it. Runs until SIGTERM, SIGINT or the end of standard input. Options\n"
                       "apply in order; times are in milliseconds.\n";
    // Options appear in table order, so a new row in kOptions shows up here without further work.
    // The lists of names and commands below the table are fixed text and need updating by hand.
    for (const OptionSpec &spec : kOptions) {
        std::string left = std::string("  --") + spec.name;
        if (spec.argument != nullptr)
            left += std::string(" ") + spec.argument;
        // Help texts start at column 34, counted from 0, and a longer left side still gets two
        // spaces. "  --mode runtime|dfu" has 20 characters and is padded with 14 blanks.
        left.resize(std::max<std::size_t>(left.size() + 2, 34), ' ');
        text += left + spec.help + "\n";
    }
    return text +
           "REQ: DETACH, DNLOAD, UPLOAD, GETSTATUS, CLRSTATUS, GETSTATE or ABORT.\n"
           "ERRNO: EPIPE (a stall, the default), EIO, ETIMEDOUT, ENODEV, EPROTO, ESHUTDOWN,\n"
           "EBUSY, EOVERFLOW or a number; 0 answers the request without acting on it.\n"
           "STATUS: OK, errTARGET, errFILE, ... errSTALLEDPKT, or a number.\n"
           "Commands on standard input, one a line, each answered by a line that starts\n"
           "with \"ok\" or \"error\" once udev's events of it are sent (K: the phone's\n"
           "number, default 1):\n"
           "  unplug [K]                      pull phone K's cable\n"
           "  plug [K] [runtime|dfu]          plug it in again, in run-time mode (default)\n"
           "                                  or in DFU mode\n";
}

} // namespace qsim
