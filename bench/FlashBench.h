// What the flash benchmarks share: a 4 MiB image of reproducible bytes in the
// application's cache, written into the kernel partition of emulated phones
// in a real phone's timing, with the real fwxfer run from a bundle like the
// installed one.
#pragma once

#include "phone.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

constexpr std::size_t flashImageSize = 4 * 1024 * 1024;
constexpr unsigned kernelAlt = 3;
// The image's name in the cache folder: the identifier http://srv/dir/uImage-bench.bin.
constexpr const char *cachedImageName = ":srv:dir:uImage-bench.bin";

// A fresh folder "/tmp/PREFIX-XXXXXX", removed with its contents at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string &prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The image: flashImageSize bytes, the same in every run.
std::string randomImage();

void writeFile(const std::filesystem::path &path, const std::string &content);

// Writes `image` into the cache folder below `home` (its XDG_CACHE_HOME is
// home/cache) as the cached http://srv/dir/uImage-bench.bin; its path.
std::filesystem::path cacheImage(const std::filesystem::path &home, const std::string &image);

// A phone in a real phone's timing whose kernel partition holds the image.
qsim::PhoneConfig flashPhoneConfig();

// Lays out the tool part of a bundle under `root`: its library folder, and as
// its fwxfer a script that adds `bedEnv` (what the tool needs to see the
// emulated bus; the application hands the tool nothing but LD_LIBRARY_PATH)
// and runs the built tool.
void writeBundleTool(const std::filesystem::path &root, const std::vector<std::string> &bedEnv);

// Whether the phone's kernel partition holds exactly `image`.
bool holdsImage(const qsim::Phone &phone, const std::string &image);

} // namespace bench
