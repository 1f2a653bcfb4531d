// quorvel-phone-sim as scripts use it: a separate process that prints the
// client environment, serves the phone and dumps the partitions at the end.
#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// The simulator with its two environment lines read.
struct Simulator {
    // Declared before env, so the child is running by the time the constructor body reads its
    // output into env.
    qf_test::RunningProcess process;
    // The printed lines as they came, in NAME=value form, ready to be passed on as a client's
    // environment. It holds fewer than two when a line did not arrive, which is why the tests
    // assert its size before they index it.
    std::vector<std::string> env;

    // Blocks for up to ten seconds per line. A missing line is not reported here; it only leaves
    // env shorter.
    explicit Simulator(std::vector<std::string> args) : process(with_program(std::move(args))) {
        for (int i = 0; i < 2; ++i) {
            std::string line;
            if (process.read_line(line, 10s))
                env.push_back(line);
        }
    }
    // A simulator stopped by SIGKILL would leave its testbed behind.
    ~Simulator() {
        // Runs on every way out of a test, also when a failed ASSERT returns early. Where a
        // TempDir is declared before the simulator, reverse destruction order ends the simulator
        // first, while the folder it dumps into still exists.
        process.send_signal(SIGTERM);
        process.wait(10s);
    }
    // Static because it runs in the constructor's initialiser list, before any member exists. The
    // program goes in front of the options, as argv[0].
    static std::vector<std::string> with_program(std::vector<std::string> args) {
        args.insert(args.begin(), QSIM_PHONE_SIM);
        return args;
    }
    // The testbed folder, cut from the first line: "UMOCKDEV_DIR=/tmp/x" gives "/tmp/x". It reads
    // only env, so it still works after the process has ended, when tests check that the folder is
    // gone.
    std::string root() const { return env.empty() ? "" : env[0].substr(env[0].find('=') + 1); }
    // Runs the libusb client with these commands against the simulator's phone. The two
    // printed lines are all a client needs; a sanitizer build also wants its option.
    qf_test::ProcessResult client(std::vector<std::string> commands) const {
        commands.insert(commands.begin(), QSIM_USB_CLIENT);
        std::vector<std::string> client_env = env;
        // With LD_PRELOAD set, the AddressSanitizer runtime is no longer the first library loaded
        // and would refuse to start; the first setting turns that check off, the second the leak
        // report at exit.
        client_env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
        return qf_test::run_process(commands, client_env, 20s);
    }
};

TEST(PhoneSimProgram, ServesClientsAndDumpsPartitionsWhenInputEnds) {
    qf_test::TempDir dir;
    // Neither length is a multiple of the 4096 given to the client: 5000 is 4096 + 904 and 7000 is
    // 4096 + 2904, so both transfers end in a short piece.
    const std::string kernel = qf_test::pattern_bytes(5000, 4);
    const std::string uboot = qf_test::pattern_bytes(7000, 5);
    qf_test::write_file(dir.file("kernel"), kernel);
    qf_test::write_file(dir.file("u-boot"), uboot);
    // The dumps go into the folder that also holds the inputs. They end in .bin, so "kernel.bin"
    // does not overwrite "kernel".
    Simulator sim(
        {"--mode", "dfu", "--load", "kernel=" + dir.file("kernel"), "--dump-dir", dir.path()});
    ASSERT_EQ(sim.env.size(), 2u);
    // rfind with position 0 can match only at the start, so this asks for a prefix; the slash
    // makes the folder an absolute path.
    EXPECT_EQ(sim.env[0].rfind("UMOCKDEV_DIR=/", 0), 0u);
    EXPECT_EQ(sim.env[1], "LD_PRELOAD=libumockdev-preload.so.0");

    // One client run does both directions: it reads partition 3, where the kernel was loaded, and
    // writes partition 1, which is dumped as u-boot.bin.
    const qf_test::ProcessResult r =
        sim.client({"open", "2b0e:0a02", "upload", "3", dir.file("up"), "4096", "download", "1",
                    dir.file("u-boot"), "4096"});
    EXPECT_EQ(r.exit_status, 0) << qf_test::describe(r);
    // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of pattern bytes.
    EXPECT_TRUE(qf_test::read_file(dir.file("up")) == kernel);

    // End of input is the request to dump and quit. The dump files may be read only after wait has
    // returned.
    sim.process.close_stdin();
    const qf_test::ProcessResult end = sim.process.wait(10s);
    EXPECT_TRUE(qf_test::exited_with(end, 0)) << qf_test::describe(end);
    EXPECT_TRUE(qf_test::read_file(dir.file("u-boot.bin")) == uboot);
    EXPECT_TRUE(qf_test::read_file(dir.file("kernel.bin")) == kernel);
    // Nothing was loaded or written here, so the dump must not be padded to the partition's
    // capacity.
    EXPECT_EQ(qf_test::read_file(dir.file("rootfs.bin")), "");
    EXPECT_FALSE(std::filesystem::exists(sim.root()));
}

// A fault and the realistic timing, set on the command line, shape the phone a client meets.
// Every command is answered by one line; the udev client sees what the commands did.
TEST(PhoneSimProgram, CommandsOnStandardInputPlugAndUnplugEachPhone) {
    qf_test::TempDir dir;
    const std::string kernel = qf_test::pattern_bytes(3000, 7);
    qf_test::write_file(dir.file("kernel"), kernel);
    Simulator sim({"--phones", "2", "--load", "kernel=" + dir.file("kernel"), "--dump-dir",
                   dir.file("dump")});
    ASSERT_EQ(sim.env.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> dialogue = {
        {"unplug 2", "ok unplugged 1-2"},
        {"unplug 2", "error: phone on 1-2 is unplugged already"},
        {"plug 2 dfu", "ok plugged in DFU mode 1-2"},
        {"plug", "error: phone on 1-1 is plugged in already"},
        {"unplug", "ok unplugged 1-1"},
        {"  plug 1 runtime ", "ok plugged in run-time mode 1-1"},
        {"plug 3", "error: no phone 3"},
        {"unplug 0", "error: no phone 0"},
        {"plug 1 sideways", "error: plug takes a phone number and runtime or dfu"},
        {"unplug 1 2", "error: unplug takes a phone number only"},
        {"jump", "error: unknown command: jump"},
    };
    for (const auto &[command, answer] : dialogue) {
        sim.process.write_stdin(command + "\n");
        std::string line;
        ASSERT_TRUE(sim.process.read_line(line, 10s)) << command;
        EXPECT_EQ(line, answer) << command;
    }
    std::vector<std::string> client_env = sim.env;
    client_env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    const qf_test::ProcessResult list =
        qf_test::run_process({QSIM_UDEV_CLIENT, "list"}, client_env, 20s);
    // New device numbers, as the kernel gives them: the next after the last one given. Each
    // answer came once udev had sent the command's events, the driver's "bind" included.
    EXPECT_NE(list.out.find("present 1-1 usb_device DEVNAME=/dev/bus/usb/001/005 BUSNUM=001 "
                            "DEVNUM=005 DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a01 "
                            "ID_USB_INTERFACES=:fe0101:"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("present 1-2 usb_device DEVNAME=/dev/bus/usb/001/004 BUSNUM=001 "
                            "DEVNUM=004 DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a02 "
                            "ID_USB_INTERFACES=:fe0102:"),
              std::string::npos)
        << list.out;

    sim.process.close_stdin();
    const qf_test::ProcessResult end = sim.process.wait(10s);
    EXPECT_TRUE(qf_test::exited_with(end, 0)) << qf_test::describe(end);
    EXPECT_TRUE(qf_test::read_file(dir.file("dump/1/kernel.bin")) == kernel);
    EXPECT_TRUE(qf_test::read_file(dir.file("dump/2/kernel.bin")) == kernel);
}

TEST(PhoneSimProgram, FaultAndTimingOptionsShapeThePhone) {
    Simulator sim({"--transfer-size", "512", "--fail", "GETSTATUS@2=EIO", "--timing", "realistic",
                   "--ignore-stdin"});
    ASSERT_EQ(sim.env.size(), 2u);
    // The DFU functional descriptor, GET_STATUS twice (the second one fails), DETACH and a reset.
    std::vector<std::string> commands = {"open", "2b0e:0a01", "descriptor", "21", "0", "9"};
    // a1 is a class request to an interface that reads, 3 is GETSTATUS and 6 the length of its
    // reply.
    for (int i = 0; i < 2; ++i)
        commands.insert(commands.end(), {"control", "a1", "3", "0", "0", "6"});
    // 21 is the same kind of request but writes, 0 is DETACH, and its value 3e8 is a timeout of
    // 1000 ms.
    commands.insert(commands.end(), {"control", "21", "0", "3e8", "0", "0", "reset"});
    const auto start = std::chrono::steady_clock::now();
    const qf_test::ProcessResult r = sim.client(commands);
    EXPECT_EQ(r.exit_status, 0) << qf_test::describe(r);
    // Multi-byte fields are little-endian: e803 is 0x03e8, a detach timeout of 1000 ms, and 0002
    // is 0x0200, the 512 bytes set by --transfer-size.
    EXPECT_NE(r.out.find("descriptor: rc=9 data=092107e803"
                         "0002"
                         "0001\n"),
              std::string::npos)
        << r.out;
    // The fault hits the second request only; EIO is 5, so libusb's caller sees -5 and no data.
    EXPECT_NE(r.out.find("control: rc=6 data=000000000000\ncontrol: rc=-5 data=\n"),
              std::string::npos)
        << r.out;
    // -19 is -ENODEV: after DETACH the reset brings the phone back as a new device, so the open
    // handle no longer has one.
    EXPECT_NE(r.out.find("reset: rc=-19"), std::string::npos) << r.out;
    // A lower bound only. The measured time also covers starting the client and its other
    // requests, which can only lengthen it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms) << "the realistic reset";
}

// Each phone's serial number is the string its device descriptor names.
TEST(PhoneSimProgram, SerialOptionNamesOnePhone) {
    Simulator sim({"--phones", "3", "--serial", "2:QV-4711", "--ignore-stdin"});
    ASSERT_EQ(sim.env.size(), 2u);
    const qf_test::ProcessResult r = sim.client({"list"});
    EXPECT_EQ(r.exit_status, 0) << qf_test::describe(r);
    // Phone K has device number K + 1, after the root hub's; libusb lists them in any order.
    std::map<std::string, std::string> serials;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("device ", 0) == 0)
            serials[line.substr(7, 7)] = line.substr(line.find(" serial=") + 8);
    EXPECT_EQ(serials, (std::map<std::string, std::string>{{"001/001", "-"},
                                                           {"001/002", "QV0001"},
                                                           {"001/003", "QV-4711"},
                                                           {"001/004", "QV0001"}}))
        << r.out;
}

TEST(PhoneSimProgram, StopsOnSignalsAndRemovesItsTestbed) {
    for (int signal : {SIGTERM, SIGINT}) {
        Simulator sim({"--ignore-stdin"});
        ASSERT_EQ(sim.env.size(), 2u);
        // Checked while the simulator runs; otherwise the check for a missing folder at the end
        // would prove nothing.
        ASSERT_TRUE(std::filesystem::exists(sim.root()));
        sim.process.close_stdin();
        std::string line;
        EXPECT_FALSE(sim.process.read_line(line, 200ms)) << "--ignore-stdin keeps it running";
        sim.process.send_signal(signal);
        const qf_test::ProcessResult end = sim.process.wait(10s);
        EXPECT_TRUE(qf_test::exited_with(end, 0)) << qf_test::describe(end);
        EXPECT_FALSE(std::filesystem::exists(sim.root()));
    }
}

TEST(PhoneSimProgram, TestbedOfAKilledSimulatorIsRemovedByTheNextOne) {
    // Kept outside the block because the killed simulator and its env are destroyed at the closing
    // brace.
    std::string root;
    {
        Simulator sim({"--ignore-stdin"});
        ASSERT_EQ(sim.env.size(), 2u);
        root = sim.root();
        sim.process.send_signal(SIGKILL);
        // Waits until the process is really dead, so the next simulator does not find its owner
        // still alive.
        sim.process.wait(10s);
    }
    // SIGKILL leaves the folder behind (unless another test's testbed already removed it).
    Simulator next({"--ignore-stdin"});
    // The constructor of next has already read its environment lines, so the old folder must be
    // gone by then, not just when next ends.
    EXPECT_FALSE(std::filesystem::exists(root));
}

TEST(PhoneSimProgram, RefusesBadArgumentsWithStatusTwoAndLeavesNothing) {
    // Each case fails in its own way: 10000 is hexadecimal and one above ffff, and /dev/null can
    // be read but "nosuch" names no partition.
    const std::vector<std::vector<std::string>> cases = {
        {"--mode", "sideways"}, {"--vendor", "10000"}, {"--load", "nosuch=/dev/null"},
        {"--load", "kernel"},   {"--bogus"},           {"extra"},
        {"--phones", "0"}};
    for (const auto &args : cases) {
        // A new folder for each case, handed over as TMPDIR, so that anything left behind can be
        // blamed on that one command line.
        qf_test::TempDir tmp; // a testbed would be made in here
        std::vector<std::string> argv = {QSIM_PHONE_SIM};
        argv.insert(argv.end(), args.begin(), args.end());
        const qf_test::ProcessResult r = qf_test::run_process(argv, {"TMPDIR=" + tmp.path()}, 10s);
        EXPECT_TRUE(qf_test::exited_with(r, 2)) << args[0] << "\n" << qf_test::describe(r);
        EXPECT_NE(r.err.find("Usage: quorvel-phone-sim"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << args[0];
    }
}

TEST(PhoneSimProgram, UnreadableImageIsAnErrorWithStatusOne) {
    qf_test::TempDir tmp;
    // The option itself is well formed and only its file cannot be read, hence status 1 and not
    // the 2 given for bad arguments.
    const qf_test::ProcessResult r = qf_test::run_process(
        {QSIM_PHONE_SIM, "--load", "kernel=/nonexistent/image"}, {"TMPDIR=" + tmp.path()}, 10s);
    EXPECT_TRUE(qf_test::exited_with(r, 1)) << qf_test::describe(r);
    EXPECT_NE(r.err.find("cannot read /nonexistent/image"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "no environment is printed for a phone that never started";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the testbed is removed";
}

// A node as udev makes it away from a seat, root:root crw-rw-r--, seen by another account
// in a testbed open to every account; an emulator that is not root cannot make one.
TEST(PhoneSimProgram, RootOwnedNodeIsRootsForEveryAccountAndNeedsRoot) {
    const std::vector<std::string> list_as_nobody =
        qf_test::as_account("nobody", {QSIM_UDEV_CLIENT, "list"});
    if (list_as_nobody.empty())
        GTEST_SKIP()
            << "needs root, to make root-owned nodes and to run clients as another account";
    Simulator sim({"--root-owned-node", "--open-to-every-account"});
    ASSERT_EQ(sim.env.size(), 2u);
    std::vector<std::string> client_env = sim.env;
    client_env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    const qf_test::ProcessResult list = qf_test::run_process(list_as_nobody, client_env, 20s);
    EXPECT_TRUE(qf_test::exited_with(list, 0)) << qf_test::describe(list);
    EXPECT_NE(list.out.find("present 1-1 usb_device DEVNAME=/dev/bus/usb/001/002 "),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("idProduct=0a01 node=664 owner=0:0\n"), std::string::npos) << list.out;

    const qf_test::ProcessResult refused = qf_test::run_process(
        qf_test::as_account("nobody", {QSIM_PHONE_SIM, "--root-owned-node"}), {}, 10s);
    EXPECT_TRUE(qf_test::exited_with(refused, 1)) << qf_test::describe(refused);
    EXPECT_NE(refused.err.find("cannot give /dev/bus/usb/001/002 to root (the emulator must run "
                               "as root for that): Operation not permitted"),
              std::string::npos)
        << refused.err;
}

} // namespace
