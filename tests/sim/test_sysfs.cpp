// The emulated phone as a libudev program sees it: sysfs devices with the kernel's
// attributes and udev's properties, and udev events on plug, unplug and re-enumeration in
// real udev's order, pace and properties.
#include "phone.h"
#include "process.h"
#include "sysfs_device.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qsim::Mode;
using qsim::PhoneConfig;

// A final newline adds no empty entry: "a\nb\n" gives two lines and empty text gives none. A blank
// line in the middle is kept and would show up in the comparisons.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Once udev has sent everything: the drivers are bound.
std::vector<std::string> udev_list(qsim::Testbed &bed) {
    EXPECT_TRUE(bed.settle());
    const qf_test::ProcessResult r =
        qf_test::run_process({QSIM_UDEV_CLIENT, "list"}, bed.client_env(), 20s);
    EXPECT_TRUE(qf_test::exited_with(r, 0)) << qf_test::describe(r);
    return lines_of(r.out);
}

TEST(Sysfs, ShowsTheRootHubAndEachPhoneAsTheKernelAndUdevDo) {
    qsim::Testbed bed;
    bed.add_phone();
    PhoneConfig dfu;
    dfu.start_mode = Mode::Dfu;
    bed.add_phone(dfu);
    PhoneConfig composite;
    composite.composite_runtime = true;
    composite.node_mode = 0660;
    bed.add_phone(composite);

    // The nodes belong to whoever runs the emulator, here this test.
    const std::string owner = std::to_string(geteuid()) + ":" + std::to_string(getegid());
    const std::vector<std::string> expected = {
        "present usb1 usb_device DEVNAME=/dev/bus/usb/001/001 BUSNUM=001 DEVNUM=001 "
        "DRIVER=usb ID_VENDOR_ID=1d6b ID_MODEL_ID=0002 ID_USB_INTERFACES=:090000: busnum=1 "
        "devnum=1 devpath=0 idVendor=1d6b idProduct=0002 node=664 owner=" +
            owner,
        "present 1-0:1.0 usb_interface DRIVER=hub bInterfaceClass=09 bInterfaceSubClass=00 "
        "bInterfaceProtocol=00",
        "present 1-1 usb_device DEVNAME=/dev/bus/usb/001/002 BUSNUM=001 DEVNUM=002 "
        "DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a01 ID_USB_INTERFACES=:fe0101: busnum=1 "
        "devnum=2 devpath=1 idVendor=2b0e idProduct=0a01 node=664 owner=" +
            owner,
        "present 1-1:1.0 usb_interface bInterfaceClass=fe bInterfaceSubClass=01 "
        "bInterfaceProtocol=01",
        "present 1-2 usb_device DEVNAME=/dev/bus/usb/001/003 BUSNUM=001 DEVNUM=003 "
        "DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a02 ID_USB_INTERFACES=:fe0102: busnum=1 "
        "devnum=3 devpath=2 idVendor=2b0e idProduct=0a02 node=664 owner=" +
            owner,
        "present 1-2:1.0 usb_interface bInterfaceClass=fe bInterfaceSubClass=01 "
        "bInterfaceProtocol=02",
        "present 1-3 usb_device DEVNAME=/dev/bus/usb/001/004 BUSNUM=001 DEVNUM=004 "
        "DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a01 ID_USB_INTERFACES=:ff0000:fe0101: "
        "busnum=1 devnum=4 devpath=3 idVendor=2b0e idProduct=0a01 node=660 owner=" +
            owner,
        "present 1-3:1.0 usb_interface bInterfaceClass=ff bInterfaceSubClass=00 "
        "bInterfaceProtocol=00",
        "present 1-3:1.1 usb_interface bInterfaceClass=fe bInterfaceSubClass=01 "
        "bInterfaceProtocol=01",
    };
    EXPECT_EQ(udev_list(bed), expected);
}

// The kernel's "descriptors" attribute holds what usbfs read() returns; "dev" the node's
// numbers, ended by a newline like every text attribute.
TEST(Sysfs, AttributesHoldTheNodesDescriptorsAndNumbers) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone();
    const std::string sys = bed.root_dir() + "/sys/devices/" + qsim::kHostController + "/usb1/1-1";
    const std::string node = qf_test::read_file(bed.root_dir() + phone.devnode());
    EXPECT_FALSE(node.empty());
    EXPECT_EQ(qf_test::read_file(sys + "/descriptors"), node);
    EXPECT_EQ(qf_test::read_file(sys + "/dev"), "189:1\n");
}

TEST(Sysfs, InterfacesPropertyListsEachClassTripleOnce) {
    // Device descriptor, configuration, then three alternate settings of one DFU interface
    // and a vendor interface.
    qsim::Bytes file(18, 0);
    // Each interface descriptor is nine bytes starting with 9, 4, then the interface number and
    // the alternate setting. The configuration's total length is left at 0, so the expected
    // results depend on each descriptor's own length byte.
    const qsim::Bytes rest = {9, 2, 0,    0, 2, 1, 0, 0x80, 50,   9, 4, 0,    0, 0, 0xfe,
                              1, 2, 0,    9, 4, 0, 1, 0,    0xfe, 1, 2, 0,    9, 4, 0,
                              2, 0, 0xfe, 1, 2, 0, 9, 4,    1,    0, 0, 0xff, 0, 0, 0};
    file.insert(file.end(), rest.begin(), rest.end());
    // Length 18 and type 1 make the zeroed bytes a device descriptor, so a reader that steps by
    // length lands on the configuration next.
    file[0] = 18;
    file[1] = 1;
    // Four interface descriptors give two entries: fe0102 occurs three times but is listed once,
    // in the place where it first appeared.
    EXPECT_EQ(qsim::usb_interfaces_property(file), ":fe0102:ff0000:");
    // "1-4.2" is port 2 of a hub on port 4, so the path has to pass through that hub's folder 1-4.
    EXPECT_EQ(qsim::sysfs_device(file, 1, 5, "1-4.2").device.path,
              std::string(qsim::kHostController) + "/usb1/1-4/1-4.2");
    EXPECT_EQ(qsim::sysfs_device(file, 1, 5, "1-4.2").interfaces.size(), 2u)
        << "one child per interface, not per alternate setting";
}

// Starts a libudev monitor in a child and waits until it listens.
struct Monitor {
    qf_test::RunningProcess process;
    bool ready = false;
    // The child gets the number of events to wait for. That number must match what the test
    // causes: with too few events the child keeps waiting and events() runs into its time limit.
    Monitor(const qsim::Testbed &bed, int events)
        : process({QSIM_UDEV_CLIENT, "monitor", std::to_string(events)}, bed.client_env()) {
        std::string line;
        // Events sent before the monitor listens would be lost, so tests assert ready before they
        // touch the phone.
        ready = process.read_line(line, 10s) && line == "ready";
    }
    // Waits for the child to end, so call it after the last event has been caused.
    std::vector<std::string> events() {
        const qf_test::ProcessResult r = process.wait(20s);
        EXPECT_TRUE(qf_test::exited_with(r, 0)) << qf_test::describe(r);
        return lines_of(r.out);
    }
};

// An event's line without the time the monitor received it.
std::string without_time(const std::string &line) {
    return line.substr(0, line.rfind(" at="));
}

// Real udev's sequence: "add", then "bind" a while later, both with udev's own properties;
// "unbind", then "remove" a while later, both without them and without DRIVER.
TEST(Sysfs, EventsFollowUnplugPlugAndTheResetIntoDfuModeAsRealUdevSendsThem) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone();
    ASSERT_TRUE(bed.settle());
    Monitor monitor(bed, 8);
    ASSERT_TRUE(monitor.ready);
    ASSERT_TRUE(phone.unplug());
    EXPECT_FALSE(phone.unplug()) << "unplugged already";
    ASSERT_TRUE(phone.plug(Mode::Runtime));
    EXPECT_FALSE(phone.plug(Mode::Dfu)) << "plugged in already";
    // DETACH and a reset: the phone comes back in DFU mode on the same port.
    const qf_test::ProcessResult r = qf_test::run_process(
        {QSIM_USB_CLIENT, "open", "2b0e:0a01", "control", "21", "0", "3e8", "0", "0", "reset"},
        bed.client_env(), 20s);
    EXPECT_TRUE(qf_test::exited_with(r, 0)) << qf_test::describe(r);
    ASSERT_TRUE(phone.wait_present(5s));

    std::vector<std::string> events;
    for (const std::string &line : monitor.events())
        events.push_back(without_time(line));
    const std::string node = "1-1 usb_device DEVNAME=/dev/bus/usb/001/";
    const std::string kernel_only = " BUSNUM=001 DEVNUM=00";
    const std::vector<std::string> expected = {
        "unbind " + node + "002" + kernel_only + "2",
        "remove " + node + "002" + kernel_only + "2",
        "add " + node + "003" + kernel_only +
            "3 ID_VENDOR_ID=2b0e ID_MODEL_ID=0a01 ID_USB_INTERFACES=:fe0101:",
        "bind " + node + "003" + kernel_only +
            "3 DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a01 ID_USB_INTERFACES=:fe0101:",
        "unbind " + node + "003" + kernel_only + "3",
        "remove " + node + "003" + kernel_only + "3",
        "add " + node + "004" + kernel_only +
            "4 ID_VENDOR_ID=2b0e ID_MODEL_ID=0a02 ID_USB_INTERFACES=:fe0102:",
        "bind " + node + "004" + kernel_only +
            "4 DRIVER=usb ID_VENDOR_ID=2b0e ID_MODEL_ID=0a02 ID_USB_INTERFACES=:fe0102:",
    };
    EXPECT_EQ(events, expected);
    // What sysfs holds is read when the listener asks, not sent with the event: the attributes
    // are tested on the devices as listed. The pace between the events of a pair is the
    // timeline's (test_timeline.cpp): a listener that reads one event late sees the pair
    // closer together than they were sent.
}

TEST(Sysfs, PlugInDfuModeStartsTheBootLoaderAndKeepsThePartitions) {
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone();
    // Set before the unplug, so the later comparison shows that the contents outlive the loss of
    // the device.
    phone.set_partition(3, {1, 2, 3});
    ASSERT_TRUE(phone.unplug());
    EXPECT_EQ(phone.devnode(), "");
    ASSERT_TRUE(phone.plug(Mode::Dfu));
    EXPECT_EQ(phone.mode(), Mode::Dfu);
    EXPECT_EQ(phone.state(), qsim::DfuState::DfuIdle);
    EXPECT_EQ(phone.partition(3), (std::vector<std::uint8_t>{1, 2, 3}));
    const std::vector<std::string> lines = udev_list(bed);
    // The root hub, its interface, the phone and its one interface, in that order, so the phone is
    // at index 2. Asserted because the next line indexes the list.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("ID_USB_INTERFACES=:fe0102:"), std::string::npos) << lines[2];
}

} // namespace
