#include "FlashBench.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace bench {

ScratchFolder::ScratchFolder(const std::string &prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string randomImage() {
    std::string bytes(flashImageSize, '\0');
    std::mt19937_64 generator(flashImageSize);
    for (std::size_t i = 0; i + 8 <= flashImageSize; i += 8) {
        const std::uint64_t value = generator();
        std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
}

void writeFile(const fs::path &path, const std::string &content) {
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}

fs::path cacheImage(const fs::path &home, const std::string &image) {
    const fs::path folder = home / "cache/Quorvel Flasher";
    fs::create_directories(folder);
    writeFile(folder / cachedImageName, image);
    return folder / cachedImageName;
}

qsim::PhoneConfig flashPhoneConfig() {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    config.partitions.at(kernelAlt).capacity = flashImageSize;
    return config;
}

void writeBundleTool(const fs::path &root, const std::vector<std::string> &bedEnv) {
    fs::create_directories(root / "libexec/quorvel-flasher");
    fs::create_directories(root / "lib/quorvel-flasher");
    std::string script = "#!/bin/sh\nexec env";
    for (const std::string &entry : bedEnv)
        script += " '" + entry + "'";
    script += " '" FWXFER_PATH "' \"$@\"\n";
    const fs::path tool = root / "libexec/quorvel-flasher/fwxfer";
    writeFile(tool, script);
    fs::permissions(tool, fs::perms::owner_all);
}

bool holdsImage(const qsim::Phone &phone, const std::string &image) {
    const std::vector<std::uint8_t> stored = phone.partition(kernelAlt);
    return stored.size() == image.size() &&
           std::memcmp(stored.data(), image.data(), image.size()) == 0;
}

} // namespace bench
