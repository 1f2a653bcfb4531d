#include "descriptors.h"

namespace qsim {
namespace {

constexpr std::uint8_t kDeviceType = 0x01;
constexpr std::uint8_t kConfigurationType = 0x02;
constexpr std::uint8_t kStringType = 0x03;
constexpr std::uint8_t kInterfaceType = 0x04;
constexpr std::uint8_t kEndpointType = 0x05;
constexpr std::uint8_t kVendorClass = 0xFF;
constexpr std::uint8_t kDfuClass = 0xFE;
constexpr std::uint8_t kDfuSubclass = 0x01;
constexpr std::uint8_t kRuntimeProtocol = 0x01;
constexpr std::uint8_t kDfuModeProtocol = 0x02;
// Bits of bmAttributes in the DFU functional descriptor, combined with OR.
constexpr std::uint8_t kCanDownload = 0x01;
constexpr std::uint8_t kCanUpload = 0x02;
constexpr std::uint8_t kManifestationTolerant = 0x04;
// In a composite run-time phone, the vendor function comes first.
constexpr std::uint8_t kVendorInterface = 0;
constexpr std::uint8_t kCompositeDfuInterface = 1;

// USB sends 16-bit fields low byte first, so callers write low() before high(): 0x0409 goes out as
// 09 04.
std::uint8_t low(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

std::uint8_t high(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}

// Each descriptor is built whole from one list: growing a vector piece by piece makes
// GCC 12 at -O3 warn about a read of zero bytes inside std::vector.
void append(Bytes &out, const Bytes &more) {
    out.reserve(out.size() + more.size());
    for (std::uint8_t byte : more)
        out.push_back(byte);
}

// The string indexes 1, 2 and 3 are fixed here and must match the order in which build_descriptors
// fills the string table. Index 0 tells the host that there is no string.
Bytes device_descriptor(std::uint8_t device_class, std::uint16_t vendor, std::uint16_t product,
                        std::uint16_t release, bool with_strings) {
    const std::uint8_t manufacturer = with_strings ? 1 : 0;
    const std::uint8_t name = with_strings ? 2 : 0;
    const std::uint8_t serial = with_strings ? 3 : 0;
    return {18,
            kDeviceType,
            0x00,
            0x02, // bcdUSB 2.0
            device_class,
            0,
            0,
            64,
            low(vendor),
            high(vendor),
            low(product),
            high(product),
            low(release),
            high(release),
            manufacturer,
            name,
            serial,
            1};
}

// Bus powered, 500 mA, configuration value 1.
Bytes configuration_header(std::uint16_t total_length, std::uint8_t interfaces) {
    // The current field counts in units of 2 mA, so 250 stands for 500 mA.
    return {9,  kConfigurationType, low(total_length), high(total_length), interfaces, 1, 0, 0x80,
            250};
}

Bytes interface_descriptor(std::uint8_t number, std::uint8_t alt, std::uint8_t interface_class,
                           std::uint8_t subclass, std::uint8_t protocol, std::uint8_t name_index) {
    return {9, kInterfaceType, number, alt, 0, interface_class, subclass, protocol, name_index};
}

// DFU mode repeats these bytes after every alternate setting, and the host learns from them the
// block size and the detach timeout that DfuMachine enforces.
Bytes functional_descriptor(const PhoneConfig &config) {
    std::uint8_t attributes = kCanDownload;
    if (config.can_upload)
        attributes |= kCanUpload;
    if (config.manifestation_tolerant)
        attributes |= kManifestationTolerant;
    return {9,
            kFunctionalDescriptorType,
            attributes,
            low(config.detach_timeout_ms),
            high(config.detach_timeout_ms),
            low(config.transfer_size),
            high(config.transfer_size),
            0x00,
            0x01}; // bcdDFUVersion 1.0
}

// The interfaces of one configuration, with the string table their names go into.
class ConfigurationBuilder {
  public:
    ConfigurationBuilder(DescriptorSet &set, bool strings) : set_(set), strings_(strings) {}

    // Each call appends one alternate setting. Calls with the same number raise that interface's
    // count of settings instead of adding an interface.
    void add(std::uint8_t number, std::uint8_t alt, std::uint8_t interface_class,
             std::uint8_t subclass, std::uint8_t protocol, const std::string &name,
             const Bytes &extra) {
        append(body_, interface_descriptor(number, alt, interface_class, subclass, protocol,
                                           name_index(name)));
        append(body_, extra);
        ++set_.interfaces[number];
    }

    // Call this after the last add(). The length includes the 9-byte header: three partitions in
    // DFU mode give 9 + 3 * (9 + 9) = 63 bytes. The interface count is the number of distinct
    // interface numbers, so those three settings count as one.
    Bytes finish() const {
        const auto count = static_cast<std::uint8_t>(set_.interfaces.size());
        Bytes configuration =
            configuration_header(static_cast<std::uint16_t>(9 + body_.size()), count);
        append(configuration, body_);
        return configuration;
    }

  private:
    // Stores the name and returns its position. With four entries already in the table, the first
    // interface name gets index 4. Without strings nothing is stored and 0 means unnamed.
    std::uint8_t name_index(const std::string &name) {
        if (!strings_)
            return 0;
        set_.strings.push_back(name);
        return static_cast<std::uint8_t>(set_.strings.size() - 1);
    }

    // Held by reference, so the set must outlive the builder.
    DescriptorSet &set_;
    bool strings_;
    Bytes body_;
};

} // namespace

DescriptorSet build_descriptors(const PhoneConfig &config, Mode mode) {
    const bool runtime = mode == Mode::Runtime;
    const bool strings = !config.no_strings;
    DescriptorSet set;
    set.device = device_descriptor(0, config.vendor_id,
                                   runtime ? config.runtime_product_id : config.dfu_product_id,
                                   0x0100, strings);
    set.functional = functional_descriptor(config);
    if (strings)
        set.strings = {"", "Quorvel", "Quorvel Phone", config.serial};

    ConfigurationBuilder builder(set, strings);
    if (runtime && config.composite_runtime) {
        builder.add(kVendorInterface, 0, kVendorClass, 0, 0, "Quorvel data", {});
        set.dfu_interface = kCompositeDfuInterface;
    } else {
        set.dfu_interface = config.interface_number;
    }
    if (runtime) {
        builder.add(set.dfu_interface, 0, kDfuClass, kDfuSubclass, kRuntimeProtocol,
                    "Quorvel firmware upgrade", set.functional);
    } else {
        for (std::size_t alt = 0; alt < config.partitions.size(); ++alt)
            builder.add(set.dfu_interface, static_cast<std::uint8_t>(alt), kDfuClass, kDfuSubclass,
                        kDfuModeProtocol, config.partitions[alt].name, set.functional);
    }
    set.configuration = builder.finish();
    return set;
}

// Each character becomes two bytes, the second one zero, so three characters give a length of 2 +
// 2 * 3 = 8. The length field is a single byte, which limits the text to 126 characters.
Bytes string_descriptor(const std::string &text) {
    Bytes s = {static_cast<std::uint8_t>(2 + 2 * text.size()), kStringType};
    for (char c : text) {
        s.push_back(static_cast<std::uint8_t>(c));
        s.push_back(0);
    }
    return s;
}

Bytes language_descriptor() {
    return {4, kStringType, 0x09, 0x04}; // 0x0409, US English
}

Bytes root_hub_file() {
    Bytes file = device_descriptor(0x09, 0x1d6b, 0x0002, 0x0601, false);
    // 25 is the header, one interface and one endpoint: 9 + 9 + 7. It must change if a descriptor
    // is added below.
    append(file, configuration_header(25, 1));
    append(file, {9, kInterfaceType, 0, 0, 1, 0x09, 0, 0, 0}); // one endpoint
    // Interrupt IN endpoint 1 with packets of up to 4 bytes.
    append(file, {7, kEndpointType, 0x81, 0x03, 4, 0, 12});
    return file;
}

} // namespace qsim
