// The device nodes the tool holds open: a device opened to read names during a walk is closed
// when the walk ends; only the chosen device stays open. Counted from /proc/<pid>/fd while the
// tool runs against three phones.
#include "fwxfer_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace fwxfer_test;
using qsim::Request;

namespace {

// Three phones in DFU mode that fwxfer tells apart by their product IDs.
struct ThreePhones {
    qsim::Testbed bed;
    std::vector<qsim::Phone *> phones;

    explicit ThreePhones(std::chrono::milliseconds control_latency) {
        for (std::uint16_t product : {0x0a02, 0x0a12, 0x0a22}) {
            qsim::PhoneConfig config = dfu_mode_phone();
            config.dfu_product_id = product;
            config.transfer_size = 512;
            config.timing.control_latency = control_latency;
            phones.push_back(&bed.add_phone(config));
        }
    }
};

// How many descriptors of the process are open on the phone's device node.
std::size_t open_on(pid_t pid, const qsim::Phone &phone) {
    std::size_t count = 0;
    std::error_code error;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        count += ends_with(target, phone.devnode()) ? 1 : 0;
    }
    return count;
}

std::string open_counts(pid_t pid, const ThreePhones &three) {
    std::string counts;
    for (const qsim::Phone *phone : three.phones) {
        counts += phone->devnode() + ": " + std::to_string(open_on(pid, *phone)) + " open\n";
    }
    return counts;
}

// The alternate setting is looked up by name, a walk that opens the device for the names;
// during the transfer only the one handle of the chosen phone is open.
TEST(OpenDevices, OnlyTheChosenPhoneStaysOpen) {
    ThreePhones three(std::chrono::milliseconds(10));
    qsim::Phone &chosen = *three.phones[1];
    qf_test::TempDir dir;
    const std::string image = qf_test::pattern_bytes(40 * 512, 3);
    qf_test::write_file(dir.file("image"), image);

    std::unique_ptr<qf_test::RunningProcess> tool =
        start_fwxfer(three.bed, {"-d", "2b0e:0a12", "-a", "kernel", "-D", dir.file("image")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (class_requests(chosen, Request::Dnload).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(class_requests(chosen, Request::Dnload).empty());
    const std::string counts = open_counts(tool->pid(), three);
    EXPECT_EQ(open_on(tool->pid(), chosen), 1u) << counts;
    EXPECT_EQ(open_on(tool->pid(), *three.phones[0]), 0u) << counts;
    EXPECT_EQ(open_on(tool->pid(), *three.phones[2]), 0u) << counts;

    qf_test::ProcessResult r = tool->wait(std::chrono::seconds(60));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
    EXPECT_TRUE(to_string(chosen.partition(3)) == image);
}

// The list opens each phone to read its names; once the next phone's first line is out, the
// phone listed before it is closed again.
TEST(OpenDevices, ListModeClosesEachPhoneAfterItsLines) {
    // At 80 ms per request the tool spends about a second on each phone.
    ThreePhones three(std::chrono::milliseconds(80));
    std::unique_ptr<qf_test::RunningProcess> tool = start_fwxfer(three.bed, {"-l"});

    std::vector<const qsim::Phone *> listed; // in the order of their first lines
    std::string line;
    while (listed.size() < 2 && tool->read_line(line, std::chrono::seconds(20))) {
        for (const qsim::Phone *phone : three.phones) {
            const std::string mark = "devnum=" + std::to_string(phone->devnum()) + ",";
            bool is_new = listed.empty() || listed.back() != phone;
            if (starts_with(line, "Found DFU: ") && contains(line, mark) && is_new) {
                listed.push_back(phone);
            }
        }
    }
    ASSERT_EQ(listed.size(), 2u) << line;
    const std::string counts = open_counts(tool->pid(), three);
    EXPECT_EQ(open_on(tool->pid(), *listed[0]), 0u) << counts;
    // Still reading the names of the second: the count above was taken while the tool ran.
    EXPECT_EQ(open_on(tool->pid(), *listed[1]), 1u) << counts;

    qf_test::ProcessResult r = tool->wait(std::chrono::seconds(60));
    ASSERT_TRUE(exited_with(r, 0)) << qf_test::describe(r);
}

} // namespace
