// A Load through the real window and controller, in a child process of its
// own so that its peak memory is its own: the benchmark starts itself again,
// and the child refreshes the image's folder and loads the image into the
// cache folder of its environment.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>

namespace bench {

// What one Load measured: the seconds from load until the download left the
// session's downloads (the rename into the cache included), the child's peak
// resident memory before the load (the idle window) and at the end, and the
// image's status tool tip once it was cached (empty when it has none).
struct WindowLoad {
    double seconds = 0;
    long idleKiB = 0;
    long peakKiB = 0;
    std::string statusToolTip;
};

// When this process was started by loadInChild, runs the child's Load and
// answers its exit status; nothing otherwise.
std::optional<int> runLoadChild(int argc, char *argv[]);

// Starts `self` as the child, with its cache, settings, data and runtime
// folders in `home`, and loads `url`, which must come to `bytes` bytes in
// the cache. Nothing when it failed, which it says on standard error.
std::optional<WindowLoad> loadInChild(const char *self, const std::string &url, long long bytes,
                                      const std::string &home);

// The main of a benchmark of Loads, "NAME [MiB] [rounds]": the child's Load
// when this process was started as one, else `benchmark` with the size and
// rounds given or these defaults; its exit status, 2 for bad arguments, 1
// when it throws.
int loadBenchmarkMain(int argc, char *argv[], const char *name, std::size_t mib, int rounds,
                      int (*benchmark)(int argc, char *argv[], std::size_t mib, int rounds));

// Writes an image of `mib` MiB of reproducible bytes and answers its SHA-256.
QByteArray writeImage(const std::string &path, std::size_t mib);

} // namespace bench
