/*
 * Starts child programs on pipes, gathers what they write and how they end, and adds helpers for
 * accounts, temporary folders and whole files. run_process and RunningProcess both start their
 * child through spawn, read its output with poll and drain against a steady-clock deadline, and
 * translate the wait status with fill_status. When the deadline passes, kill_and_reap ends the
 * child and collects its status. After spawn the parent must close its own copies of the child's
 * pipe ends, because end of file arrives only once no writer is left.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace qf_test {
namespace {

using Clock = std::chrono::steady_clock;

// NULL-terminated pointer arrays over strings that outlive the exec.
std::vector<char *> c_array(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// "PATH=/bin" gives "PATH". Without a '=' find returns npos and the whole entry counts as the
// name.
std::string name_of(const std::string &entry) {
    return entry.substr(0, entry.find('='));
}

// An inherited entry is dropped when extra sets the same name: a parent's "A=1" with extra "A=2"
// leaves only "A=2", so the child cannot pick up the old value. In Exact mode the list starts
// empty and extra is all there is.
std::vector<std::string> child_environment(const std::vector<std::string> &extra, EnvMode mode) {
    std::vector<std::string> env;
    if (mode == EnvMode::Inherit) {
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string &x : extra)
                replaced = replaced || name_of(x) == name_of(entry);
            if (!replaced)
                env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Holds plain descriptors and has no destructor, so whoever makes a Pipe closes both ends or hands
// them on. O_CLOEXEC keeps the ends out of programs that other threads start meanwhile.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
    }
};

// Fork and exec; the child gets its own process group so that a kill reaches all of it,
// and it dies with the test process.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, EnvMode mode,
            int in_fd, int out_fd, int err_fd) {
    if (argv.empty())
        throw std::invalid_argument("run_process: empty argv");
    // Argument and environment lists are built before the fork. In the child of a threaded process
    // another thread may have held the allocator's lock, so allocating there could hang.
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = child_environment(env, mode);
    std::vector<char *> c_args = c_array(args);
    std::vector<char *> c_env = c_array(environment);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        setpgid(0, 0);
        // A test that crashes must not leave its children running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, no death signal will come any more; a changed
        // parent id reveals that. The signal is tied to the thread that forked, so a child should
        // be started from a thread that lives as long as it is needed.
        if (getppid() != parent)
            _exit(127);
        // The test process ignores SIGPIPE (GLib's sockets do so process-wide) and the
        // child would inherit that; a program started from a shell or by QProcess does not.
        signal(SIGPIPE, SIG_DFL);
        // The copies made by dup2 do not carry close-on-exec, so these descriptors stay open in
        // the new program while the pipe originals go away.
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        // A negative err_fd leaves the child on the test's own standard error.
        if (err_fd >= 0)
            dup2(err_fd, STDERR_FILENO);
        close_range(3, ~0U, 0); // nothing else of the test's reaches the child
        execvpe(c_args[0], c_args.data(), c_env.data());
        // Reached only when the exec failed. The parent has already returned from fork, so the
        // failure shows up as text on the child's stderr and status 127, the shell's status for a
        // command not found.
        const char *message = "exec failed: ";
        (void)!write(STDERR_FILENO, message, std::strlen(message));
        (void)!write(STDERR_FILENO, c_args[0], std::strlen(c_args[0]));
        (void)!write(STDERR_FILENO, "\n", 1);
        // _exit skips the exit handlers and the stdio buffers copied from the test process, which
        // exit would run and flush a second time.
        _exit(127);
    }
    return pid;
}

// Append what is available on fd; false at end of file.
bool drain(int fd, std::string &into) {
    // One read per call, at most 64 KiB; callers poll first so that it does not block. An
    // interrupted read counts as still open, any other error as the end.
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
}

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped at zero because poll takes a negative time-out as "wait for ever".
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// "exit 3" gives exited true, status 3, signal 0; a SIGKILL gives exited false, status -1, signal
// 9.
void fill_status(ProcessResult &result, int status) {
    result.exited = WIFEXITED(status);
    result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void kill_and_reap(pid_t pid, ProcessResult &result) {
    // The first kill reaches the whole group. The second covers a child that has not yet run
    // setpgid, when no group with its id exists.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    // Until it is reaped, an ended child keeps its pid, so the kills above cannot hit a stranger.
    // If it had ended by itself just before, the status is its own exit and not SIGKILL.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    fill_status(result, status);
}

int open_null() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("/dev/null: ") + std::strerror(errno));
    return fd;
}

} // namespace

ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                          std::chrono::milliseconds timeout, EnvMode mode) {
    Pipe out;
    Pipe err;
    const int null_fd = open_null();
    const pid_t pid = spawn(argv, env, mode, null_fd, out.write, err.write);
    close(null_fd);
    close(out.write);
    close(err.write);

    ProcessResult result;
    // One deadline covers both phases: if reading takes 15 of 20 seconds, 5 are left for the child
    // to end.
    const Clock::time_point deadline = Clock::now() + timeout;
    bool out_open = true;
    bool err_open = true;
    while ((out_open || err_open) && !result.timed_out) {
        // Both streams are polled together, so a child filling one pipe is not stuck while the
        // other is being read. A finished stream becomes -1, which poll skips; its hang-up would
        // otherwise wake the loop on every turn.
        pollfd fds[2] = {{out_open ? out.read : -1, POLLIN, 0},
                         {err_open ? err.read : -1, POLLIN, 0}};
        const int ready = poll(fds, 2, remaining_ms(deadline));
        if (ready == 0) {
            result.timed_out = true;
        } else if (ready > 0) {
            // Tests for any event, not just POLLIN, because a closed pipe may report only POLLHUP
            // and drain must then see the end of file.
            if (fds[0].revents)
                out_open = drain(out.read, result.out);
            if (fds[1].revents)
                err_open = drain(err.read, result.err);
        }
    }
    close(out.read);
    close(err.read);
    if (result.timed_out) {
        kill_and_reap(pid, result);
        return result;
    }
    // Output has ended; the child may still be running (e.g. it closed its streams).
    int status = 0;
    // waitpid has no time-out, so the child is polled every 5 ms. The status is checked before the
    // deadline, so a child that has already ended is not reported as timed out.
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            fill_status(result, status);
            return result;
        }
        if (remaining_ms(deadline) == 0) {
            result.timed_out = true;
            kill_and_reap(pid, result);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string describe(const ProcessResult &result) {
    std::ostringstream text;
    // Tested first because a child killed at the time-out normally also carries signal 9.
    if (result.timed_out)
        text << "timed out and killed";
    else if (result.exited)
        text << "exit status " << result.exit_status;
    else
        text << "killed by signal " << result.signal;
    text << "\n--- stdout ---\n" << result.out << "\n--- stderr ---\n" << result.err;
    return text.str();
}

RunningProcess::RunningProcess(const std::vector<std::string> &argv,
                               const std::vector<std::string> &env, EnvMode mode) {
    Pipe in;
    Pipe out;
    pid_ = spawn(argv, env, mode, in.read, out.write, -1);
    close(in.read);
    close(out.write);
    stdin_fd_ = in.write;
    stdout_fd_ = out.read;
}

RunningProcess::~RunningProcess() {
    // wait sets pid_ to -1 once the child is reaped, so a number the system may have reused is not
    // signalled here.
    if (pid_ > 0) {
        ProcessResult ignored;
        kill_and_reap(pid_, ignored);
    }
    close_stdin();
    if (stdout_fd_ >= 0)
        close(stdout_fd_);
}

// Buffered text is searched before polling. If one read brings "a\nb\nc", this call returns "a",
// the next returns "b" without reading, and "c" stays in pending_ until its newline comes or wait
// collects it. On false, line is left unchanged.
bool RunningProcess::read_line(std::string &line, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (pending_.find('\n') == std::string::npos) {
        pollfd fd = {stdout_fd_, POLLIN, 0};
        if (poll(&fd, 1, remaining_ms(deadline)) <= 0 || !drain(stdout_fd_, pending_))
            return false;
    }
    const std::size_t end = pending_.find('\n');
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return true;
}

// A child that has already ended must not take the test down with SIGPIPE:
// the signal is held back in this thread and discarded, the write fails with EPIPE.
void RunningProcess::write_stdin(const std::string &text) {
    sigset_t pipe_signal;
    sigset_t old_mask;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    std::size_t done = 0;
    int error = 0;
    // A pipe may take only part of the text, so the loop goes on from done. Once stdin is closed
    // nothing is written and no error is raised.
    while (stdin_fd_ >= 0 && done < text.size() && error == 0) {
        const ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
        if (n >= 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            error = errno;
    }
    // A pending SIGPIPE must be taken before the old mask returns, or it would be delivered at
    // that moment. The zero time-out makes the call return at once when there is none.
    const timespec no_wait = {0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (error != 0)
        throw std::runtime_error(std::string("write to child: ") + std::strerror(error));
}

void RunningProcess::close_stdin() {
    if (stdin_fd_ >= 0)
        close(stdin_fd_);
    stdin_fd_ = -1;
}

void RunningProcess::close_stdout() {
    if (stdout_fd_ >= 0)
        close(stdout_fd_);
    stdout_fd_ = -1;
    // Text read but not returned is dropped too, so a later wait reports empty output.
    pending_.clear();
}

void RunningProcess::send_signal(int signal) {
    // Goes to the child alone, not to its group as in kill_and_reap.
    if (pid_ > 0)
        kill(pid_, signal);
}

ProcessResult RunningProcess::wait(std::chrono::milliseconds timeout) {
    ProcessResult result;
    if (pid_ <= 0)
        return result;
    // stdin is left open here: a child that reads to the end of its input needs close_stdin first,
    // or it runs into the time-out.
    const Clock::time_point deadline = Clock::now() + timeout;
    bool out_open = stdout_fd_ >= 0;
    while (out_open) {
        pollfd fd = {stdout_fd_, POLLIN, 0};
        const int ready = poll(&fd, 1, remaining_ms(deadline));
        // Leaves the time-out to the loop below, which still gives a child that has already ended
        // its real status.
        if (ready == 0)
            break;
        if (ready > 0)
            out_open = drain(stdout_fd_, pending_);
    }
    result.out = pending_;
    pending_.clear();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (remaining_ms(deadline) == 0) {
            result.timed_out = true;
            kill_and_reap(pid_, result);
            pid_ = -1;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fill_status(result, status);
    pid_ = -1;
    return result;
}

std::vector<std::string> as_account(const std::string &user, std::vector<std::string> argv) {
    const char *const setpriv = "/usr/bin/setpriv";
    const passwd *account = getpwnam(user.c_str());
    if (geteuid() != 0 || account == nullptr || access(setpriv, X_OK) != 0)
        return {};
    // The "--" ends setpriv's own options, so arguments of argv that start with a dash go to the
    // command.
    std::vector<std::string> command = {setpriv, "--reuid=" + std::to_string(account->pw_uid),
                                        "--regid=" + std::to_string(account->pw_gid),
                                        "--clear-groups", "--"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

TempDir::TempDir() {
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so pattern holds the real path only after the call.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qf-test.XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, as a destructor must not let an
    // exception out.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string &name) const {
    return path_ + "/" + name;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(content.data(), static_cast<std::streamsize>(content.size())))
        throw std::runtime_error("cannot write " + path);
}

// The same seed gives the same bytes, and a shorter result is a prefix of a longer one. The state
// wraps at 32 bits and its top byte is used, since the low bits of such a generator repeat
// quickly. Seed 0 starts at state 1, steps to 1015568748, and yields 60 as its first byte.
std::string pattern_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace qf_test
