// The descriptors the phone presents in each mode, as bytes on the wire.
#pragma once

#include "phone_config.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qsim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFunctionalDescriptorType = 0x21;

// Everything a host can read about the phone in one mode.
struct DescriptorSet {
    Bytes device;                     // 18-byte device descriptor
    Bytes configuration;              // the whole configuration, wTotalLength bytes
    Bytes functional;                 // 9-byte DFU functional descriptor
    std::vector<std::string> strings; // string descriptors by index; index 0 is the language list
    std::map<std::uint8_t, unsigned> interfaces; // bInterfaceNumber -> alternate settings
    std::uint8_t dfu_interface = 0;              // bInterfaceNumber of the DFU interface
};

DescriptorSet build_descriptors(const PhoneConfig &config, Mode mode);

// A string descriptor (UTF-16LE) for an ASCII text.
Bytes string_descriptor(const std::string &text);

// The language list (string descriptor 0): US English only.
Bytes language_descriptor();

// Device and configuration descriptors of the bus's root hub, as usbfs read() returns them.
Bytes root_hub_file();

} // namespace qsim
