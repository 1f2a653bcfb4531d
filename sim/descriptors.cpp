#include "descriptors.h"

namespace qsim {
namespace {

constexpr std::uint8_t kDeviceType = 0x01;
constexpr std::uint8_t kConfigurationType = 0x02;
constexpr std::uint8_t kStringType = 0x03;
constexpr std::uint8_t kInterfaceType = 0x04;
constexpr std::uint8_t kEndpointType = 0x05;
constexpr std::uint8_t kDfuClass = 0xFE;
constexpr std::uint8_t kDfuSubclass = 0x01;
constexpr std::uint8_t kRuntimeProtocol = 0x01;
constexpr std::uint8_t kDfuModeProtocol = 0x02;
constexpr std::uint8_t kCanDownload = 0x01;
constexpr std::uint8_t kCanUpload = 0x02;
constexpr std::uint8_t kManifestationTolerant = 0x04;

void put16(Bytes &out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes device_descriptor(std::uint8_t device_class, std::uint16_t vendor, std::uint16_t product,
                        std::uint16_t release, bool with_strings) {
    Bytes d = {18, kDeviceType};
    put16(d, 0x0200); // bcdUSB
    d.insert(d.end(), {device_class, 0, 0, 64});
    put16(d, vendor);
    put16(d, product);
    put16(d, release);
    const std::uint8_t none = 0;
    d.insert(d.end(), {with_strings ? std::uint8_t{1} : none, with_strings ? std::uint8_t{2} : none,
                       with_strings ? std::uint8_t{3} : none, 1});
    return d;
}

Bytes configuration_header(std::uint16_t total_length) {
    Bytes c = {9, kConfigurationType};
    put16(c, total_length);
    c.insert(c.end(), {1, 1, 0, 0x80, 250}); // one interface, value 1, bus powered, 500 mA
    return c;
}

Bytes interface_descriptor(std::uint8_t number, std::uint8_t alt, std::uint8_t protocol,
                           std::uint8_t name_index) {
    return {9, kInterfaceType, number, alt, 0, kDfuClass, kDfuSubclass, protocol, name_index};
}

Bytes functional_descriptor(const PhoneConfig &config) {
    std::uint8_t attributes = kCanDownload | kCanUpload;
    if (config.manifestation_tolerant)
        attributes |= kManifestationTolerant;
    Bytes f = {9, kFunctionalDescriptorType, attributes};
    put16(f, config.detach_timeout_ms);
    put16(f, config.transfer_size);
    put16(f, 0x0100); // bcdDFUVersion
    return f;
}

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
        set.strings = {"", "Quorvel", "Quorvel Phone", "QV0001"};

    Bytes body;
    auto add_interface = [&](std::uint8_t alt, std::uint8_t protocol, const std::string &name) {
        const auto index = static_cast<std::uint8_t>(strings ? set.strings.size() : 0);
        if (strings)
            set.strings.push_back(name);
        Bytes iface = interface_descriptor(config.interface_number, alt, protocol, index);
        body.insert(body.end(), iface.begin(), iface.end());
        body.insert(body.end(), set.functional.begin(), set.functional.end());
    };
    if (runtime) {
        add_interface(0, kRuntimeProtocol, "Quorvel firmware upgrade");
    } else {
        for (std::size_t alt = 0; alt < config.partitions.size(); ++alt)
            add_interface(static_cast<std::uint8_t>(alt), kDfuModeProtocol,
                          config.partitions[alt].name);
    }
    set.configuration = configuration_header(static_cast<std::uint16_t>(9 + body.size()));
    set.configuration.insert(set.configuration.end(), body.begin(), body.end());
    return set;
}

Bytes string_descriptor(const std::string &text) {
    Bytes s = {static_cast<std::uint8_t>(2 + 2 * text.size()), kStringType};
    for (char c : text) {
        s.push_back(static_cast<std::uint8_t>(c));
        s.push_back(0);
    }
    return s;
}

Bytes language_descriptor() {
    Bytes s = {4, kStringType};
    put16(s, 0x0409);
    return s;
}

Bytes root_hub_file() {
    Bytes file = device_descriptor(0x09, 0x1d6b, 0x0002, 0x0601, false);
    Bytes config = configuration_header(25);
    config.insert(config.end(), {9, kInterfaceType, 0, 0, 1, 0x09, 0, 0, 0});
    config.insert(config.end(), {7, kEndpointType, 0x81, 0x03, 4, 0, 12});
    file.insert(file.end(), config.begin(), config.end());
    return file;
}

} // namespace qsim
