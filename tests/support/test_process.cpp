// The process-test helpers: what a child wrote, how it ended, its environment,
// and that nothing outlives a test.
#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace qf_test {
namespace {

using namespace std::chrono_literals;

TEST(RunProcess, KeepsTheOutputStreamsApartAndReportsTheExitStatus) {
    // Each stream has its own pipe, so the order within a stream is kept but the order between the
    // two is not known.
    const ProcessResult r = run_process({"sh", "-c", "echo out; echo err >&2; echo more; exit 3"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "out\nmore\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_FALSE(r.timed_out);
}

TEST(RunProcess, ReportsTheSignalThatEndedTheChild) {
    // $$ is the shell itself, so the direct child dies by the signal. Had the signal ended only a
    // program run by the shell, the shell would have exited with a status instead.
    const ProcessResult r = run_process({"sh", "-c", "kill -SEGV $$"});
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(RunProcess, AddsEntriesToTheParentEnvironmentOrUsesOnlyThem) {
    // These stay set in the test process after this test, so the names are ones no other test here
    // uses.
    setenv("QF_TEST_PARENT_ONLY", "parent", 1);
    setenv("QF_TEST_REPLACED", "parent", 1);
    const ProcessResult inherit = run_process({"env"}, {"QF_TEST_REPLACED=child"});
    EXPECT_NE(inherit.out.find("QF_TEST_PARENT_ONLY=parent\n"), std::string::npos) << inherit.out;
    EXPECT_NE(inherit.out.find("QF_TEST_REPLACED=child\n"), std::string::npos) << inherit.out;
    // The parent's entry must be gone, not merely followed by the new one.
    EXPECT_EQ(inherit.out.find("QF_TEST_REPLACED=parent"), std::string::npos) << inherit.out;

    // env is run directly because a shell would add variables of its own, and the output must be
    // this single line.
    const ProcessResult exact = run_process({"/usr/bin/env"}, {"ONLY=this"}, 10s, EnvMode::Exact);
    EXPECT_EQ(exact.out, "ONLY=this\n");
}

// The trap shows that the kill does not rely on SIGTERM. The sleep started by the shell is in the
// same group and dies with it, and output from before the time-out is kept.
TEST(RunProcess, KillsAChildThatIgnoresTermAtTheTimeOut) {
    const ProcessResult r =
        run_process({"sh", "-c", "trap '' TERM; echo started; sleep 30"}, {}, 300ms);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "started\n");
}

TEST(RunProcess, MissingProgramEndsWithStatus127AndSaysWhy) {
    // The exec fails in the child after the fork, so run_process returns a result and does not
    // throw.
    const ProcessResult r = run_process({"/nonexistent/program"});
    EXPECT_EQ(r.exit_status, 127);
    EXPECT_NE(r.err.find("/nonexistent/program"), std::string::npos) << r.err;
}

TEST(RunningProcess, TalksThroughStdinAndStdoutAndIsKilledWhenDestroyed) {
    pid_t pid = 0;
    {
        RunningProcess child({"sh", "-c", "echo ready; read line; echo got $line; sleep 30"});
        pid = child.pid();
        std::string line;
        ASSERT_TRUE(child.read_line(line, 10s));
        EXPECT_EQ(line, "ready");
        // A time-out here leaves the child and the buffered text alone, so the conversation goes
        // on below.
        EXPECT_FALSE(child.read_line(line, 50ms)) << "nothing more until it gets input";
        child.write_stdin("hello\n");
        ASSERT_TRUE(child.read_line(line, 10s));
        EXPECT_EQ(line, "got hello");
    }
    // Signal 0 only asks whether the process exists. An unreaped child would still count, so this
    // also shows that the destructor waited for it.
    EXPECT_NE(kill(pid, 0), 0) << "the child outlived its RunningProcess";
}

TEST(RunningProcess, ChildDiesWithACrashingTestProcess) {
    // The death test runs in a process of its own and its variables do not come back, so the pid
    // travels through a file. abort skips the destructor of child, which leaves only the
    // parent-death signal to end it.
    TempDir dir;
    const std::string pid_file = dir.file("pid");
    // The death test's process stands for a test that crashes while its child runs.
    EXPECT_DEATH(
        {
            // The child lets go of the death test's stderr, so only its own death ends it.
            RunningProcess child({"sh", "-c", "exec 2>/dev/null; exec sleep 30"});
            write_file(pid_file, std::to_string(child.pid()));
            std::abort();
        },
        "");
    const pid_t pid = static_cast<pid_t>(std::stol(read_file(pid_file)));
    // The kernel kills the orphan at once; wait for it to be gone.
    bool gone = false;
    // Up to 500 checks 10 ms apart, about 5 seconds. The killed orphan exists until its new parent
    // reaps it.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = kill(pid, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "child " << pid << " outlived the crashed test";
    if (!gone)
        kill(pid, SIGKILL);
}

TEST(RunningProcess, WritingToAChildThatEndedFailsWithoutSigpipe) {
    RunningProcess child({"true"});
    // After wait the child is gone and so is the reading end of its stdin, while the writing end
    // here is still open; the write therefore fails with EPIPE.
    child.wait(10s);
    EXPECT_THROW(child.write_stdin("anyone there?\n"), std::runtime_error);
}

TEST(RunningProcess, WaitReturnsTheExitAndTheUnreadOutput) {
    RunningProcess child({"sh", "-c", "cat; echo done"});
    // cat ends only at the end of its input; with stdin open, wait would run into its time-out.
    child.close_stdin();
    const ProcessResult r = child.wait(10s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "done\n");
}

TEST(AsAccount, RunsTheCommandAsThatAccountOnlyOrSaysItCannot) {
    const std::vector<std::string> command = as_account("nobody", {"sh", "-c", "id -u; id -G"});
    if (geteuid() != 0) {
        EXPECT_TRUE(command.empty()) << "only root may change its account";
        return;
    }
    ASSERT_FALSE(command.empty());
    const passwd *nobody = getpwnam("nobody");
    const ProcessResult r = run_process(command);
    EXPECT_TRUE(exited_with(r, 0)) << describe(r);
    // id -G lists every group of the process, so a single number shows that root's other groups
    // were dropped.
    EXPECT_EQ(r.out, std::to_string(nobody->pw_uid) + "\n" + std::to_string(nobody->pw_gid) + "\n")
        << "nobody, in its own group only";
    // Checked only as root, since for other users the result is empty whatever the name.
    EXPECT_TRUE(as_account("no-such-account", {"true"}).empty());
}

TEST(TempDir, IsRemovedWithItsContent) {
    std::string path;
    {
        TempDir dir;
        path = dir.path();
        // The explicit length 3 keeps the zero byte and what follows; without it the string would
        // end after "x".
        write_file(dir.file("a"), std::string("x\0y", 3));
        EXPECT_EQ(read_file(dir.file("a")), std::string("x\0y", 3));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(read_file(path + "/a"), std::runtime_error);
}

} // namespace
} // namespace qf_test
