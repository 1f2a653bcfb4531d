// Helpers for tests that run real programs: child processes with captured
// output and time-outs, temporary folders and whole-file access.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qf_test {

// How a child ended and what it wrote.
struct ProcessResult {
    bool exited = false;    // ended through exit(); exit_status is valid
    int exit_status = -1;   // its exit status
    int signal = 0;         // the signal that ended it, 0 if none
    bool timed_out = false; // killed with SIGKILL because the time-out passed
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
};

// Whether the child ended by exiting with this status (not by a signal or
// time-out).
inline bool exited_with(const ProcessResult &result, int status) {
    return result.exited && result.exit_status == status;
}

// Whether the child starts from the parent's environment or from nothing.
enum class EnvMode { Inherit, Exact };

// Run argv[0] (a path, or a name looked up in PATH) with stdin from /dev/null and
// wait for it. env entries ("NAME=value") are added to (Inherit) or form (Exact)
// its environment. After the time-out the child is killed with SIGKILL.
ProcessResult run_process(const std::vector<std::string> &argv,
                          const std::vector<std::string> &env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(20),
                          EnvMode mode = EnvMode::Inherit);

// One line describing the result, for test failure messages.
std::string describe(const ProcessResult &result);

// A child that keeps running while the test talks to it through its stdin and
// stdout. Its standard error is passed through. Killed (SIGKILL) when destroyed.
class RunningProcess {
  public:
    RunningProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                   EnvMode mode = EnvMode::Inherit);
    ~RunningProcess();
    RunningProcess(const RunningProcess &) = delete;
    RunningProcess &operator=(const RunningProcess &) = delete;

    // The child's process id.
    pid_t pid() const { return pid_; }
    // The next line of its standard output; false at end of file or after the time-out.
    bool read_line(std::string &line, std::chrono::milliseconds timeout);
    // Input for the child, and the end of its input.
    void write_stdin(const std::string &text);
    void close_stdin();
    // Stop reading its standard output: the child's later writes there find no reader.
    void close_stdout();
    // Deliver a signal to the child.
    void send_signal(int signal);
    // Wait for its end, killing it with SIGKILL after the time-out; out holds the standard
    // output not yet read. Only the first call waits.
    ProcessResult wait(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    std::string pending_; // stdout read but not yet returned as a line
};

// The command that runs argv as the account `user`, with its own group and no other, through
// util-linux's setpriv; empty when this process may not change its account (it is not root)
// or there is no such account.
std::vector<std::string> as_account(const std::string &user, std::vector<std::string> argv);

// A fresh folder below $TMPDIR (or /tmp), removed with its contents when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; } // absolute path of the folder
    std::string file(const std::string &name) const;  // path of a name inside it

  private:
    std::string path_;
};

std::string read_file(const std::string &path); // whole content; throws on failure
void write_file(const std::string &path,
                const std::string &content);                // create or replace; throws on failure
std::string pattern_bytes(std::size_t size, unsigned seed); // reproducible non-repeating test data

} // namespace qf_test
