// Stands in for fwxfer in a test bundle. It finds the folder it shares with
// the test through LD_LIBRARY_PATH, the one variable the application passes,
// records there how it was started, and then follows the script the test left
// there, one step a line:
//   out HEX / err HEX   write the bytes to standard output / standard error
//   pause MS            sleep
//   wait NAME           wait until the file NAME appears in the folder
//   exit STATUS         end with this exit status
//   kill SIGNAL         end by this signal
// The end of the script is exit 0. SIGTERM is recorded in the file
// "terminated" before it ends the process.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

std::string folder;
char terminatedPath[PATH_MAX];

void writeAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            std::exit(96);
        done += std::size_t(written);
    }
}

void record(const std::string &name, const std::string &content) {
    std::ofstream(folder + "/" + name, std::ios::binary) << content;
}

// Entries each followed by a NUL.
std::string joined(char *const *entries) {
    std::string text;
    for (; *entries; ++entries)
        text += std::string(*entries) + '\0';
    return text;
}

std::string link(const char *path) {
    char target[PATH_MAX];
    const ssize_t size = readlink(path, target, sizeof target);
    return size < 0 ? std::string() : std::string(target, std::size_t(size));
}

// What each descriptor past the standard streams refers to, such as
// "pipe:[1234]", each followed by a NUL.
std::string descriptors() {
    std::string text;
    for (int fd = 3; fd < 256; ++fd) {
        const std::string target = link(("/proc/self/fd/" + std::to_string(fd)).c_str());
        if (!target.empty())
            text += target + '\0';
    }
    return text;
}

std::string fromHex(const std::string &hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void onTerminate(int) {
    const int fd = open(terminatedPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        close(fd);
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
}

void waitFor(const std::string &name) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    struct stat info;
    while (stat((folder + "/" + name).c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() > giveUp)
            std::exit(99);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void step(const std::string &command, const std::string &argument) {
    if (command == "out")
        writeAll(STDOUT_FILENO, fromHex(argument));
    else if (command == "err")
        writeAll(STDERR_FILENO, fromHex(argument));
    else if (command == "pause")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
    else if (command == "wait")
        waitFor(argument);
    else if (command == "exit")
        std::exit(std::stoi(argument));
    else if (command == "kill")
        kill(getpid(), std::stoi(argument));
    else
        std::exit(98);
}

} // namespace

int main(int argc, char *argv[]) {
    (void)argc;
    const char *shared = std::getenv("LD_LIBRARY_PATH");
    if (!shared) {
        std::fputs("fwxfer stand-in: no LD_LIBRARY_PATH\n", stderr);
        return 97;
    }
    folder = shared;
    std::snprintf(terminatedPath, sizeof terminatedPath, "%s/terminated", shared);
    signal(SIGTERM, onTerminate);

    char cwd[PATH_MAX];
    // Before argv, which tests wait for.
    record("fds", descriptors());
    record("argv", joined(argv));
    record("environ", joined(environ));
    record("stdin", link("/proc/self/fd/0"));
    record("cwd", getcwd(cwd, sizeof cwd) ? cwd : "");
    record("pid", std::to_string(getpid()));

    std::ifstream script(folder + "/script");
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        step(command, argument);
    }
    return 0;
}
