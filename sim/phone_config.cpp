/*
 * Builds the default partition list and the two timing presets for emulated phones.
 */
#include "phone_config.h"

namespace qsim {

std::vector<Partition> default_partitions() {
    constexpr std::size_t MiB = 1024 * 1024;
    return {{"RAM", 16 * MiB},   {"u-boot", 1 * MiB}, {"u-boot_env", 1 * MiB},
            {"kernel", 4 * MiB}, {"splash", 1 * MiB}, {"rootfs", 24 * MiB}};
}

Timing Timing::fast() {
    return Timing{};
}

Timing Timing::realistic() {
    using std::chrono::milliseconds;
    // The values go by position in Timing's member order, so reordering those members would
    // silently swap delays.
    return Timing{milliseconds(280), milliseconds(750), milliseconds(1), milliseconds(100),
                  milliseconds(20)};
}

} // namespace qsim
