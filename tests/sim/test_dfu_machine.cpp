// The DFU 1.0 state machine of the phone, driven directly as a unit with a
// controlled clock: every state against every request, then the timed and
// data-carrying behaviour.
#include "descriptors.h"
#include "dfu_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qsim {
namespace {

using namespace std::chrono_literals;
using S = DfuState;
using R = Request;

// Also the size of the data that Driver holds at first, so a DNLOAD longer than this needs
// Driver::block enlarged before it is sent.
constexpr std::uint16_t kBlock = 16;

bool device_to_host(Request r) {
    return r == R::Upload || r == R::GetStatus || r == R::GetState;
}

// A machine plus its clock and the helpers that drive it like a host would.
struct Driver {
    DfuMachine machine;
    // Time moves only when a test calls wait(), so no test sleeps or depends on the speed of the
    // computer.
    Clock::time_point now = Clock::time_point() + 1h;
    // The payload of the next DNLOAD. send() passes only its address, so the length given for a
    // DNLOAD must not exceed the size of this buffer.
    Bytes block = Bytes(kBlock, 0x5A);

    explicit Driver(const PhoneConfig &config) : machine(config) {}

    // GETSTATUS and GETSTATE have fixed reply sizes of 6 and 1 bytes, so a length passed for them
    // is ignored. This lets the stall loop use the same arguments for every request.
    DfuReply send(Request r, std::uint16_t value = 0, std::uint16_t length = 0) {
        const std::uint16_t len = r == R::GetStatus ? 6 : r == R::GetState ? 1 : length;
        return machine.request(static_cast<std::uint8_t>(r), device_to_host(r), value, block.data(),
                               len, now);
    }
    // The state depends on the clock as well as on the requests: a detach window or a
    // manifestation that has run out shows here without another request.
    S state() { return machine.state(now); }
    void wait(std::chrono::milliseconds d) { now += d; }
};

// With 10 ms for each phase, dfuDNBUSY and dfuMANIFEST last until a test moves the clock. Tests
// that want to pass straight through them use a plain PhoneConfig instead.
PhoneConfig timed_config(Mode mode, bool tolerant = true) {
    PhoneConfig c;
    c.start_mode = mode;
    c.busy_time = 10ms;
    c.manifest_time = 10ms;
    c.manifestation_tolerant = tolerant;
    return c;
}

// Bring a fresh machine into the given state with valid requests only.
std::unique_ptr<Driver> reach(S target) {
    // Only these two states are reached from run-time mode; the other targets start in DFU mode. A
    // machine that tolerates manifestation would return to dfuIDLE, so dfuMANIFEST-WAIT-RESET
    // needs the non-tolerant setting.
    const bool runtime = target == S::AppIdle || target == S::AppDetach;
    auto d = std::make_unique<Driver>(
        timed_config(runtime ? Mode::Runtime : Mode::Dfu, target != S::ManifestWaitReset));
    // Four full blocks, so that uploading block 0 and then block 1 gives two full replies. A short
    // reply would end the upload and leave dfuUPLOAD-IDLE.
    d->machine.set_partition(0, Bytes(4 * kBlock, 0x11));
    auto step = [&](Request r, std::uint16_t value = 0, std::uint16_t length = 0) {
        EXPECT_GE(d->send(r, value, length).result, 0) << "while reaching state " << int(target);
    };
    switch (target) {
    case S::AppIdle:
    case S::DfuIdle:
        break;
    case S::AppDetach:
        // The clock stands still after this, so the window of 1000 ms is still open when the
        // caller gets the machine.
        step(R::Detach, 1000);
        break;
    case S::Error:
        // CLRSTATUS is not allowed in dfuIDLE, so its stall is the way into dfuERROR. It does not
        // go through step(), which would report the negative result as a failure.
        EXPECT_EQ(d->send(R::ClrStatus).result, -EPIPE);
        break;
    case S::UploadIdle:
        step(R::Upload, 0, kBlock);
        break;
    // The remaining targets lie on one road, and each break gets off at its own state:
    // dfuDNLOAD-SYNC, dfuDNBUSY, dfuDNLOAD-IDLE, dfuMANIFEST-SYNC, dfuMANIFEST,
    // dfuMANIFEST-WAIT-RESET. The order of the steps must stay as it is.
    default: // the download road
        step(R::Dnload, 0, kBlock);
        if (target == S::DnloadSync)
            break;
        step(R::GetStatus);
        if (target == S::DnBusy)
            break;
        // The whole busy time has to pass first; a GETSTATUS sent earlier stalls and would end in
        // dfuERROR.
        d->wait(10ms);
        step(R::GetStatus);
        if (target == S::DnloadIdle)
            break;
        // A DNLOAD without data marks the end of the image. It carries the next block number, 1,
        // after the single block 0.
        step(R::Dnload, 1, 0);
        if (target == S::ManifestSync)
            break;
        step(R::GetStatus);
        if (target == S::Manifest)
            break;
        d->wait(10ms); // non-tolerant: manifestation ends in dfuMANIFEST-WAIT-RESET
        break;
    }
    // This check does not stop the test, so the caller gets the machine even when the wrong state
    // was reached, and its own checks may then fail as well.
    EXPECT_EQ(d->state(), target);
    return d;
}

// One row of the table: value and length are sent with the request, and the state is compared with
// the last field at the same clock time, before any phase can run out.
struct Transition {
    S from;
    Request request;
    std::uint16_t value;
    std::uint16_t length;
    S to;
};

// Every request DFU 1.0 allows in each state, and where it leads.
const std::vector<Transition> kValid = {
    {S::AppIdle, R::Detach, 1000, 0, S::AppDetach},
    {S::AppIdle, R::GetStatus, 0, 0, S::AppIdle},
    {S::AppIdle, R::GetState, 0, 0, S::AppIdle},
    {S::AppDetach, R::GetStatus, 0, 0, S::AppDetach},
    {S::AppDetach, R::GetState, 0, 0, S::AppDetach},
    {S::DfuIdle, R::Dnload, 0, kBlock, S::DnloadSync},
    {S::DfuIdle, R::Upload, 0, kBlock, S::UploadIdle},
    {S::DfuIdle, R::Abort, 0, 0, S::DfuIdle},
    {S::DfuIdle, R::GetStatus, 0, 0, S::DfuIdle},
    {S::DfuIdle, R::GetState, 0, 0, S::DfuIdle},
    {S::DnloadSync, R::GetStatus, 0, 0, S::DnBusy},
    {S::DnloadSync, R::GetState, 0, 0, S::DnloadSync},
    {S::DnloadIdle, R::Dnload, 1, kBlock, S::DnloadSync},
    {S::DnloadIdle, R::Dnload, 1, 0, S::ManifestSync},
    {S::DnloadIdle, R::Abort, 0, 0, S::DfuIdle},
    {S::DnloadIdle, R::GetStatus, 0, 0, S::DnloadIdle},
    {S::DnloadIdle, R::GetState, 0, 0, S::DnloadIdle},
    {S::ManifestSync, R::GetStatus, 0, 0, S::Manifest},
    {S::ManifestSync, R::GetState, 0, 0, S::ManifestSync},
    {S::ManifestWaitReset, R::GetStatus, 0, 0, S::ManifestWaitReset},
    {S::ManifestWaitReset, R::GetState, 0, 0, S::ManifestWaitReset},
    {S::UploadIdle, R::Upload, 1, kBlock, S::UploadIdle},
    {S::UploadIdle, R::Abort, 0, 0, S::DfuIdle},
    {S::UploadIdle, R::GetStatus, 0, 0, S::UploadIdle},
    {S::UploadIdle, R::GetState, 0, 0, S::UploadIdle},
    {S::Error, R::ClrStatus, 0, 0, S::DfuIdle},
    {S::Error, R::GetStatus, 0, 0, S::Error},
    {S::Error, R::GetState, 0, 0, S::Error},
};

// The stall test crosses this list with kRequests: 11 states by 7 requests are 77 pairs. A state
// or request left out here would lose its stall checks without any test failing.
const std::vector<S> kStates = {
    S::AppIdle,      S::AppDetach, S::DfuIdle,           S::DnloadSync, S::DnBusy, S::DnloadIdle,
    S::ManifestSync, S::Manifest,  S::ManifestWaitReset, S::UploadIdle, S::Error};
const std::vector<Request> kRequests = {R::Detach,    R::Dnload,   R::Upload, R::GetStatus,
                                        R::ClrStatus, R::GetState, R::Abort};

// Where a stalled request leaves the phone, per DFU 1.0 (dfuMANIFEST-WAIT-RESET
// only waits for the reset).
S after_stall(S from) {
    // In run-time mode a stall does not lead to dfuERROR. From appDETACH it also closes the detach
    // window, since the phone falls back to appIDLE.
    if (from == S::AppIdle || from == S::AppDetach)
        return S::AppIdle;
    return from == S::ManifestWaitReset ? from : S::Error;
}

TEST(DfuStateMachine, EveryStateAnswersEveryRequestAsDfu10Says) {
    // Pairs that kValid has tested. DNLOAD in dfuDNLOAD-IDLE has two rows, with and without data,
    // but counts as one pair, so 28 rows leave 50 of the 77 pairs to stall.
    std::set<std::pair<S, Request>> covered;
    for (const Transition &t : kValid) {
        // Each row gets a fresh machine, so no transition depends on what an earlier row did.
        auto d = reach(t.from);
        const DfuReply reply = d->send(t.request, t.value, t.length);
        EXPECT_GE(reply.result, 0) << "state " << int(t.from) << " request " << int(t.request);
        EXPECT_EQ(d->state(), t.to) << "state " << int(t.from) << " request " << int(t.request);
        // A row that ends in dfuERROR, such as GETSTATUS there, keeps its error status, so OK is
        // expected only for the others.
        if (t.to != S::Error) {
            EXPECT_EQ(d->machine.status(), DfuStatus::Ok);
        }
        covered.insert({t.from, t.request});
    }
    for (S from : kStates) {
        for (Request r : kRequests) {
            // What is left must stall. dfuDNBUSY and dfuMANIFEST have no row in kValid, so there
            // even GETSTATUS and GETSTATE stall while the phase runs.
            if (covered.count({from, r}))
                continue;
            auto d = reach(from);
            const bool wait_reset = from == S::ManifestWaitReset;
            // The arguments are those of an ordinary first block, so the stall comes from the
            // state and not from a bad length or block number.
            EXPECT_EQ(d->send(r, 0, kBlock).result, -EPIPE)
                << "state " << int(from) << " request " << int(r) << " must stall";
            EXPECT_EQ(d->state(), after_stall(from))
                << "state " << int(from) << " request " << int(r);
            // The status is checked only where the stall leads to dfuERROR; the run-time states
            // and dfuMANIFEST-WAIT-RESET are left out.
            if (after_stall(from) == S::Error && !wait_reset) {
                EXPECT_EQ(d->machine.status(), DfuStatus::ErrStalledPkt);
            }
        }
    }
}

TEST(DfuStateMachine, StatusReplyNamesTheStateEnteredAndThePollTimeout) {
    struct Case {
        // The poll timeout takes bytes 1 to 3 of the reply, lowest byte first: 0x012345 is sent as
        // 0x45, 0x23, 0x01. With 0 the phone reports its real busy time instead, 10 in dfuDNBUSY
        // and 0 once it is idle.
        std::uint32_t configured;
        std::vector<std::uint8_t> busy_reply; // the reply that enters dfuDNBUSY (busy time 10 ms)
        std::vector<std::uint8_t> idle_reply; // the reply after the busy time
    };
    const std::vector<Case> cases = {
        {0x012345, {0x00, 0x45, 0x23, 0x01, 4, 0}, {0x00, 0x45, 0x23, 0x01, 5, 0}},
        {0, {0x00, 10, 0, 0, 4, 0}, {0x00, 0, 0, 0, 5, 0}},
    };
    for (const Case &c : cases) {
        PhoneConfig config = timed_config(Mode::Dfu);
        config.poll_timeout_ms = c.configured;
        Driver d(config);
        d.send(R::Dnload, 0, kBlock);
        // The reply already names dfuDNBUSY (4), the state that this very request enters, and not
        // dfuDNLOAD-SYNC, in which it arrived.
        EXPECT_EQ(d.send(R::GetStatus).data, c.busy_reply);
        d.wait(10ms);
        EXPECT_EQ(d.send(R::GetStatus).data, c.idle_reply);
    }
}

TEST(DfuStateMachine, PollingBeforeTheBusyTimeEndsStalls) {
    auto d = reach(S::DnBusy);
    // Half of the 10 ms busy time, so the phone is still in dfuDNBUSY when the poll arrives.
    d->wait(5ms);
    EXPECT_EQ(d->send(R::GetStatus).result, -EPIPE);
    EXPECT_EQ(d->state(), S::Error);
    EXPECT_EQ(d->machine.status(), DfuStatus::ErrStalledPkt);
}

TEST(DfuStateMachine, DetachWindowDecidesWhetherTheResetEntersDfuMode) {
    Driver within(timed_config(Mode::Runtime));
    within.send(R::Detach, 500);
    // One millisecond before the window of 500 ms closes.
    within.wait(499ms);
    EXPECT_EQ(within.machine.usb_reset(within.now), ResetEffect::ModeChanged);
    EXPECT_EQ(within.machine.mode(), Mode::Dfu);
    EXPECT_EQ(within.state(), S::DfuIdle);

    Driver late(timed_config(Mode::Runtime));
    late.send(R::Detach, 5000); // capped by wDetachTimeOut (1000 ms)
    // Just past the cap. Had the requested 5000 ms been used, the window would still be open and
    // the reset would enter DFU mode.
    late.wait(1001ms);
    EXPECT_EQ(late.state(), S::AppIdle);
    EXPECT_EQ(late.machine.usb_reset(late.now), ResetEffect::SameDescriptors);
    EXPECT_EQ(late.machine.mode(), Mode::Runtime);

    PhoneConfig stubborn = timed_config(Mode::Runtime);
    stubborn.stays_runtime_after_reset = true;
    Driver stays(stubborn);
    stays.send(R::Detach, 1000);
    // The reset comes at once, well inside the window, so only the configured fault keeps the
    // phone in run-time mode.
    EXPECT_EQ(stays.machine.usb_reset(stays.now), ResetEffect::SameDescriptors);
    EXPECT_EQ(stays.machine.mode(), Mode::Runtime);
    EXPECT_EQ(stays.state(), S::AppIdle);
}

// A run-time dfuERROR carries an error status, as dfuERROR always does.
TEST(DfuStateMachine, RuntimeStateFaultsAreReportedAndCleared) {
    struct Case {
        S state;
        std::uint8_t status;
    };
    for (const Case &c : {Case{S::Error, 0x0E}, Case{S::DfuIdle, 0}}) {
        PhoneConfig config;
        config.runtime_state = c.state;
        Driver d(config);
        EXPECT_EQ(d.send(R::GetStatus).data,
                  (Bytes{c.status, 0, 0, 0, static_cast<std::uint8_t>(c.state), 0}));
        // This stall must not change the state: the CLRSTATUS below is accepted only because the
        // first case is still in dfuERROR.
        EXPECT_EQ(d.send(R::Detach, 1000).result, -EPIPE) << "DETACH is valid in appIDLE only";
        EXPECT_EQ(d.send(R::ClrStatus).result, c.state == S::Error ? 0 : -EPIPE);
        // In run-time mode a cleared dfuERROR leads to appIDLE, not to dfuIDLE. The dfuIDLE case
        // stalls twice and still stays where it was.
        EXPECT_EQ(d.state(), c.state == S::Error ? S::AppIdle : c.state);
        EXPECT_EQ(d.machine.status(), DfuStatus::Ok);
    }
}

// Download blocks, the end of data and GETSTATUS until manifestation ends;
// the states that the status replies reported, up to the first unexpected one.
std::vector<std::uint8_t> download(Driver &d, const Bytes &image, std::uint16_t size) {
    // The caller's config must have no busy or manifestation time that has to be waited for, as
    // the clock does not move in here. An image of 40 bytes in blocks of 16 is sent as 16, 16 and
    // 8 bytes, then an empty block 3.
    std::vector<std::uint8_t> states;
    std::uint16_t block = 0;
    for (std::size_t sent = 0; sent < image.size(); sent += size, ++block) {
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(size, image.size() - sent));
        // This also sets the size of the buffer to the size of the block, and the last block may
        // leave it shorter than kBlock.
        d.block.assign(image.begin() + static_cast<std::ptrdiff_t>(sent),
                       image.begin() + static_cast<std::ptrdiff_t>(sent + n));
        EXPECT_EQ(d.send(R::Dnload, block, n).result, n);
        // Byte 4 of a status reply is the state. at() throws on a reply that is too short, which
        // fails the test instead of reading past the end.
        states.push_back(d.send(R::GetStatus).data.at(4));
        if (states.back() != static_cast<std::uint8_t>(S::DnloadIdle))
            return states;
    }
    d.send(R::Dnload, block, 0);
    // Four polls at most, so that a phone which stays in manifestation cannot hang the test.
    for (int i = 0; i < 4; ++i) {
        const DfuReply reply = d.send(R::GetStatus);
        // A stalled poll adds no state to the list, so it shows up as a list that is shorter than
        // expected.
        if (reply.result < 0)
            break;
        states.push_back(reply.data.at(4));
        // 6 is dfuMANIFEST-SYNC and 7 is dfuMANIFEST; any other state means that manifestation is
        // over, whether it went well or not.
        if (reply.data.at(4) != 6 && reply.data.at(4) != 7)
            break;
    }
    return states;
}

// Neighbouring bytes differ, so a lost or swapped block shows in a comparison. The second term
// keeps the pattern from repeating after 256 bytes: byte 0 is 0 and byte 256 is 1. A shorter image
// is the beginning of a longer one.
Bytes image_of(std::size_t size) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return image;
}

// A reset in DFU mode boots the firmware when it is valid: none was written, or the last
// download manifested. Otherwise the phone stays in DFU mode in dfuERROR with errFIRMWARE.
TEST(DfuStateMachine, ResetInDfuModeBootsOnlyValidFirmware) {
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and have
        // to build their own machine.
        std::unique_ptr<Driver> (*prepare)();
        bool boots;
    };
    const Case cases[] = {
        {"nothing written", [] { return reach(S::DfuIdle); }, true},
        {"after an upload", [] { return reach(S::UploadIdle); }, true},
        {"after a stall", [] { return reach(S::Error); }, true},
        {"after a manifested download", [] { return reach(S::ManifestWaitReset); }, true},
        {"in the middle of a download", [] { return reach(S::DnloadIdle); }, false},
        {"after an aborted download",
         [] {
             auto d = reach(S::DnloadIdle);
             // ABORT brings the phone back to dfuIDLE, the same state as in the first case, yet
             // the reset must not boot. The state alone therefore does not decide the outcome.
             d->send(R::Abort);
             return d;
         },
         false},
        {"after a failed manifestation",
         [] {
             PhoneConfig config;
             config.start_mode = Mode::Dfu;
             config.manifest_fails = true;
             auto d = std::make_unique<Driver>(config);
             // The 40 bytes fit in one block of 64, so the download itself succeeds and only the
             // manifestation fails.
             download(*d, image_of(40), 64);
             return d;
         },
         false},
    };
    for (const Case &c : cases) {
        auto d = c.prepare();
        const ResetEffect effect = d->machine.usb_reset(d->now);
        if (c.boots) {
            EXPECT_EQ(effect, ResetEffect::ModeChanged) << c.what;
            EXPECT_EQ(d->machine.mode(), Mode::Runtime) << c.what;
            EXPECT_EQ(d->state(), S::AppIdle) << c.what;
            EXPECT_EQ(d->machine.status(), DfuStatus::Ok) << c.what;
        } else {
            EXPECT_EQ(effect, ResetEffect::SameDescriptors) << c.what;
            EXPECT_EQ(d->machine.mode(), Mode::Dfu) << c.what;
            EXPECT_EQ(d->state(), S::Error) << c.what;
            EXPECT_EQ(d->machine.status(), DfuStatus::ErrFirmware) << c.what;
        }
    }
}

// A phone plugged in DFU mode in the middle of a download, or without valid firmware: once
// the host has aborted or cleared, a reset still finds no firmware, until a download manifests.
TEST(DfuStateMachine, DfuStartStatesWantADownloadBeforeTheFirmwareBoots) {
    struct Case {
        S start;
        DfuStatus status;
        // The request that brings the phone from its start state back to dfuIDLE: ABORT for a
        // download under way, CLRSTATUS for dfuERROR.
        Request remedy;
    };
    for (const Case &c : {Case{S::DnloadIdle, DfuStatus::Ok, R::Abort},
                          Case{S::Error, DfuStatus::ErrFirmware, R::ClrStatus}}) {
        PhoneConfig config;
        config.start_mode = Mode::Dfu;
        config.dfu_start_state = c.start;
        Driver d(config);
        EXPECT_EQ(d.send(R::GetStatus).data, (Bytes{static_cast<std::uint8_t>(c.status), 0, 0, 0,
                                                    static_cast<std::uint8_t>(c.start), 0}));
        ASSERT_EQ(d.send(c.remedy).result, 0) << int(c.start);
        EXPECT_EQ(d.state(), S::DfuIdle);

        // The remedy changed the state but wrote no firmware, so this reset leads to dfuERROR for
        // both start states.
        EXPECT_EQ(d.machine.usb_reset(d.now), ResetEffect::SameDescriptors) << int(c.start);
        EXPECT_EQ(d.state(), S::Error);
        EXPECT_EQ(d.machine.status(), DfuStatus::ErrFirmware);

        // The reset left the phone in dfuERROR, where DNLOAD stalls, so the error has to be
        // cleared before the download.
        ASSERT_EQ(d.send(R::ClrStatus).result, 0);
        EXPECT_EQ(download(d, image_of(40), 64), (std::vector<std::uint8_t>{5, 7, 2}));
        EXPECT_EQ(d.machine.usb_reset(d.now), ResetEffect::ModeChanged) << int(c.start);
        EXPECT_EQ(d.machine.mode(), Mode::Runtime);
    }
}

TEST(DfuStateMachine, DownloadIsCommittedOnlyWhenManifestationEnds) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    config.manifest_time = 10ms;
    Driver d(config);
    // The alternate setting selects the partition that is written, so the image must turn up in
    // partition 3.
    d.machine.select_alt(3);
    const Bytes image = image_of(100);
    // Four blocks of 25 bytes make up the 100 bytes of the image, so the end of data below is
    // block 4.
    for (std::uint16_t b = 0; b < 4; ++b) {
        d.block.assign(image.begin() + b * 25, image.begin() + b * 25 + 25);
        ASSERT_EQ(d.send(R::Dnload, b, 25).result, 25);
        ASSERT_EQ(d.send(R::GetStatus).data.at(4), static_cast<std::uint8_t>(S::DnloadIdle));
    }
    d.send(R::Dnload, 4, 0);
    EXPECT_EQ(d.send(R::GetStatus).data.at(4), static_cast<std::uint8_t>(S::Manifest));
    // All data has arrived by now, but the partition must stay untouched while dfuMANIFEST lasts.
    EXPECT_TRUE(d.machine.partition(3).empty());
    d.wait(10ms);
    EXPECT_EQ(d.send(R::GetStatus).data.at(4), static_cast<std::uint8_t>(S::DfuIdle));
    EXPECT_EQ(d.machine.partition(3), image);
}

TEST(DfuStateMachine, ManifestationEndsAsConfigured) {
    struct Case {
        bool tolerant;
        bool fails;
        // Each list starts with 5 for the stored block and 7 for dfuMANIFEST. The last entry tells
        // the outcomes apart: 2 is dfuIDLE, 8 is dfuMANIFEST-WAIT-RESET and 10 is dfuERROR.
        std::vector<std::uint8_t> states; // GETSTATUS replies after the single block
        DfuStatus status;
        bool committed;
    };
    const std::vector<Case> cases = {
        {true, false, {5, 7, 2}, DfuStatus::Ok, true},
        {false, false, {5, 7, 8}, DfuStatus::Ok, true},
        {true, true, {5, 7, 10}, DfuStatus::ErrVerify, false},
    };
    for (const Case &c : cases) {
        PhoneConfig config;
        config.start_mode = Mode::Dfu;
        config.manifestation_tolerant = c.tolerant;
        config.manifest_fails = c.fails;
        Driver d(config);
        EXPECT_EQ(download(d, image_of(40), 64), c.states) << c.tolerant << c.fails;
        EXPECT_EQ(d.machine.status(), c.status);
        EXPECT_EQ(d.machine.partition(0).size(), c.committed ? 40u : 0u);
    }
}

// Manifestation in phases: each status request in dfuMANIFEST-SYNC starts another dfuMANIFEST
// until the last phase has ended, and is asked for after the wait the reply before requested
// (the 10 ms manifestation time). Phases are a tolerant phone's: the other has one.
TEST(DfuStateMachine, SlowManifestationAnswersEveryStatusRequestUntilItEnds) {
    struct Case {
        // Further phases after the first: 3 gives four replies of 7 before the 2. The non-tolerant
        // case sets 2 and still sees a single 7.
        unsigned extra;
        bool stuck;
        bool tolerant;
        std::vector<std::uint8_t> states; // GETSTATUS replies after the end of data
        bool committed;
    };
    const std::vector<Case> cases = {
        {0, false, true, {7, 2}, true},
        {1, false, true, {7, 7, 2}, true},
        {3, false, true, {7, 7, 7, 7, 2}, true},
        {2, false, false, {7, 8}, true},
        {0, true, true, {7, 7, 7, 7, 7, 7, 7, 7}, false}, // still going after 8 replies
    };
    for (const Case &c : cases) {
        PhoneConfig config = timed_config(Mode::Dfu, c.tolerant);
        config.busy_time = 0ms;
        // Differs from the manifestation time of 10 ms, so the check of byte 1 below can tell
        // which of the two values a reply carries.
        config.poll_timeout_ms = 3;
        config.manifest_extra_replies = c.extra;
        config.stuck_manifest = c.stuck;
        Driver d(config);
        ASSERT_EQ(d.send(R::Dnload, 0, kBlock).result, kBlock);
        ASSERT_EQ(d.send(R::GetStatus).data.at(4), static_cast<std::uint8_t>(S::DnloadIdle));
        ASSERT_EQ(d.send(R::Dnload, 1, 0).result, 0);
        std::vector<std::uint8_t> states;
        // The limit of 8 replies is what ends the loop for the stuck phone, which stays in
        // dfuMANIFEST.
        while (states.size() < 8 && (states.empty() || states.back() == 6 || states.back() == 7)) {
            const DfuReply reply = d.send(R::GetStatus);
            ASSERT_EQ(reply.result, 6) << c.extra << " after " << states.size() << " replies";
            states.push_back(reply.data.at(4));
            EXPECT_EQ(reply.data.at(1), states.back() == 7 ? 10 : 3) << c.extra;
            EXPECT_EQ(reply.data.at(0), 0) << c.extra;
            // Waits exactly as long as the reply asked. A poll sent before the phase has ended
            // would stall and fail the assertion on the next round.
            d.wait(std::chrono::milliseconds(reply.data.at(1)));
        }
        EXPECT_EQ(states, c.states) << c.extra << c.stuck << c.tolerant;
        EXPECT_EQ(d.machine.partition(0).size(), c.committed ? kBlock : 0u) << c.extra;
    }
}

// A non-OK status in dfuIDLE. DFU 1.0 takes CLRSTATUS in dfuERROR only, so it stalls and the
// phone enters dfuERROR; a lenient phone accepts it and clears the status, or keeps it.
TEST(DfuStateMachine, ErrorStatusOutsideDfuErrorIsClearedOrSticks) {
    struct Case {
        bool lenient;
        bool sticks;
        // Expected result of CLRSTATUS: 0 when it is accepted, -EPIPE when it stalls.
        int clear;
        S state;
        DfuStatus after_clear;
    };
    const std::vector<Case> cases = {
        {false, false, -EPIPE, S::Error, DfuStatus::ErrStalledPkt},
        {true, false, 0, S::DfuIdle, DfuStatus::Ok},
        {true, true, 0, S::DfuIdle, DfuStatus::ErrTarget},
    };
    for (const Case &c : cases) {
        PhoneConfig config;
        config.idle_error_status = DfuStatus::ErrTarget;
        config.lenient_clrstatus = c.lenient;
        config.idle_error_sticks = c.sticks;
        Driver d(config);
        EXPECT_EQ(d.send(R::GetStatus).data.at(0), 0) << "run-time mode reports OK";
        // The configured status shows only in DFU mode, so the phone is taken there with a detach
        // and a reset inside the window.
        ASSERT_EQ(d.send(R::Detach, 1000).result, 0);
        ASSERT_EQ(d.machine.usb_reset(d.now), ResetEffect::ModeChanged);
        // Status 1 is errTARGET and state 2 is dfuIDLE: an error status without the dfuERROR
        // state.
        EXPECT_EQ(d.send(R::GetStatus).data, (Bytes{1, 0, 0, 0, 2, 0}));
        EXPECT_EQ(d.send(R::ClrStatus).result, c.clear) << c.lenient << c.sticks;
        EXPECT_EQ(d.state(), c.state) << c.lenient << c.sticks;
        EXPECT_EQ(d.machine.status(), c.after_clear) << c.lenient << c.sticks;
        EXPECT_EQ(d.send(R::GetStatus).data.at(0), static_cast<std::uint8_t>(c.after_clear));
    }
}

// Short GETSTATUS replies carry the first bytes of the full reply; the state changes as usual.
TEST(DfuStateMachine, ShortStatusRepliesStartAtTheirOccurrence) {
    // An empty reply, and one that lacks only its last byte.
    for (std::uint16_t length : {0, 5}) {
        PhoneConfig config;
        config.start_mode = Mode::Dfu;
        // Counts the GETSTATUS requests from 1, so the first reply is whole and the second, sent
        // after the block, is the first short one.
        config.short_status_from = 2;
        config.short_status_length = length;
        Driver d(config);
        EXPECT_EQ(d.send(R::GetStatus).result, 6) << "the first reply is whole";
        ASSERT_EQ(d.send(R::Dnload, 0, kBlock).result, kBlock);
        const DfuReply reply = d.send(R::GetStatus);
        EXPECT_EQ(reply.result, length);
        const Bytes whole = {0, 0, 0, 0, 5, 0};
        EXPECT_EQ(reply.data, Bytes(whole.begin(), whole.begin() + length));
        EXPECT_EQ(d.state(), S::DnloadIdle) << "a short reply is not a stall";
        EXPECT_EQ(d.send(R::GetStatus).result, length) << "and every later one is short";
    }
}

TEST(DfuStateMachine, DownloadFaultsEndInDfuErrorAndCommitNothing) {
    struct Case {
        const char *name;
        void (*apply)(PhoneConfig &);
        DfuStatus status;
    };
    const std::vector<Case> cases = {
        {"error status at block 1",
         [](PhoneConfig &c) {
             // Block 0 is still accepted, which gives the 5 at the front of the list; the error
             // comes with the second block.
             c.error_status_at_block = 1;
             c.error_status = DfuStatus::ErrProg;
         },
         DfuStatus::ErrProg},
        {"image larger than the partition", [](PhoneConfig &c) { c.partitions[0].capacity = 100; },
         DfuStatus::ErrAddress},
    };
    for (const Case &c : cases) {
        PhoneConfig config;
        config.start_mode = Mode::Dfu;
        c.apply(config);
        Driver d(config);
        // The blocks would be 64, 64 and 22 bytes. For a capacity of 100 the second block reaches
        // 128 and is too much. Its DNLOAD still succeeds; the error appears only in the following
        // GETSTATUS, where download() stops.
        const std::vector<std::uint8_t> states = download(d, image_of(150), 64);
        EXPECT_EQ(states.at(0), 5) << c.name;
        EXPECT_EQ(states.at(1), 10) << c.name;
        EXPECT_EQ(d.machine.status(), c.status) << c.name;
        EXPECT_TRUE(d.machine.partition(0).empty()) << c.name;
    }
}

TEST(DfuStateMachine, StuckPhoneReportsBusyForever) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    config.stuck_busy = true;
    Driver d(config);
    d.send(R::Dnload, 0, kBlock);
    for (int i = 0; i < 5; ++i) {
        d.wait(1ms);
        // No poll stalls here and the state stays 4, so a host needs a limit of its own to stop
        // polling.
        EXPECT_EQ(d.send(R::GetStatus).data.at(4), static_cast<std::uint8_t>(S::DnBusy));
    }
}

TEST(DfuStateMachine, BlockNumbersMustFollowEachOtherAndMayWrap) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    Driver d(config);
    // A download may start at any block number; only the numbers after the first have to follow
    // on.
    ASSERT_EQ(d.send(R::Dnload, 65535, kBlock).result, kBlock);
    // Takes the phone from dfuDNLOAD-SYNC to dfuDNLOAD-IDLE, without which the next DNLOAD would
    // stall for its state and not for its number.
    d.send(R::GetStatus);
    EXPECT_EQ(d.send(R::Dnload, 0, kBlock).result, kBlock) << "65535 is followed by 0";
    d.send(R::GetStatus);
    EXPECT_EQ(d.send(R::Dnload, 2, kBlock).result, -EPIPE) << "block 1 was skipped";
    EXPECT_EQ(d.state(), S::Error);
}

// wTransferSize bounds every block: a longer DNLOAD stalls, and a longer UPLOAD gets at most
// that many bytes, a full block after which the upload goes on.
TEST(DfuStateMachine, TransferSizeBoundsEveryBlock) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    config.transfer_size = kBlock;
    Driver down(config);
    // The buffer has to hold the extra byte, as send() passes on the length without checking it.
    down.block.assign(kBlock + 1, 0x5A);
    EXPECT_EQ(down.send(R::Dnload, 0, kBlock + 1).result, -EPIPE);
    EXPECT_EQ(down.state(), S::Error);
    EXPECT_EQ(down.machine.status(), DfuStatus::ErrStalledPkt);
    ASSERT_EQ(down.send(R::ClrStatus).result, 0);
    EXPECT_EQ(down.send(R::Dnload, 0, kBlock).result, kBlock) << "wTransferSize itself is fine";

    Driver up(config);
    // 21 bytes: the host asks for 64 at a time and gets 16, then the remaining 5. The second reply
    // is short of wTransferSize, so it ends the upload.
    up.machine.set_partition(0, image_of(kBlock + 5));
    const DfuReply first = up.send(R::Upload, 0, 4 * kBlock);
    EXPECT_EQ(first.data, image_of(kBlock));
    EXPECT_EQ(up.state(), S::UploadIdle);
    EXPECT_EQ(up.send(R::Upload, 1, 4 * kBlock).result, 5);
    EXPECT_EQ(up.state(), S::DfuIdle);
}

TEST(DfuStateMachine, UploadEndsWithAShortOrEmptyBlock) {
    struct Case {
        std::size_t content;
        bool full_capacity;
        // Results of the UPLOAD requests in order. Content of 32 bytes is an exact multiple of 16,
        // so an extra empty reply is needed to mark the end.
        std::vector<int> replies;
    };
    const std::vector<Case> cases = {
        {40, false, {16, 16, 8}},
        {32, false, {16, 16, 0}},
        {0, false, {0}},
        {10, true, {16, 16, 16, 0}}, // capacity 48: 10 bytes of content, then erased bytes
    };
    for (const Case &c : cases) {
        PhoneConfig config;
        config.start_mode = Mode::Dfu;
        config.upload_full_capacity = c.full_capacity;
        config.partitions[2].capacity = 48;
        Driver d(config);
        d.machine.set_partition(2, image_of(c.content));
        d.machine.select_alt(2);
        std::vector<int> replies;
        Bytes received;
        // A reply of exactly kBlock bytes means that more may follow; a shorter one, an empty one
        // or an error ends the loop.
        for (std::uint16_t block = 0; replies.empty() || replies.back() == kBlock; ++block) {
            const DfuReply reply = d.send(R::Upload, block, kBlock);
            replies.push_back(reply.result);
            received.insert(received.end(), reply.data.begin(), reply.data.end());
        }
        EXPECT_EQ(replies, c.replies) << c.content;
        EXPECT_EQ(d.state(), S::DfuIdle);
        Bytes expected = image_of(c.content);
        // The phone sends its whole capacity, so the 10 bytes of content are followed by 38 bytes
        // of 0xFF.
        if (c.full_capacity)
            expected.resize(48, 0xFF);
        EXPECT_EQ(received, expected);
    }
}

// A corrupting phone commits the image with one byte inverted and still reports success; an
// offset past the image changes nothing.
TEST(DfuStateMachine, CorruptWriteInvertsOneCommittedByte) {
    // The first byte, one in the second block, the last byte of the 40, and the first offset past
    // the end.
    for (const std::size_t offset : {0u, 17u, 39u, 40u}) {
        PhoneConfig config;
        config.start_mode = Mode::Dfu;
        config.corrupt_write_offset = offset;
        Driver d(config);
        const Bytes image = image_of(40);
        EXPECT_EQ(download(d, image, 16), (std::vector<std::uint8_t>{5, 5, 5, 7, 2})) << offset;
        EXPECT_EQ(d.machine.status(), DfuStatus::Ok);
        Bytes expected = image;
        if (offset < expected.size())
            expected[offset] = static_cast<std::uint8_t>(~expected[offset]);
        EXPECT_EQ(d.machine.partition(0), expected) << offset;
    }
}

// Without bitCanUpload the functional descriptor says so and UPLOAD stalls like any request
// the state does not allow; downloads still work.
TEST(DfuStateMachine, PhoneWithoutUploadStallsEveryUpload) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    config.can_upload = false;
    // Byte 2 of the functional descriptor holds the attribute bits: 0x01 for download, 0x02 for
    // upload and 0x04 for manifestation tolerant. Switching upload on turns 0x05 into 0x07.
    EXPECT_EQ(build_descriptors(config, Mode::Dfu).functional.at(2), 0x05)
        << "bitCanDnload and bitManifestationTolerant only";
    config.can_upload = true;
    EXPECT_EQ(build_descriptors(config, Mode::Dfu).functional.at(2), 0x07);
    config.can_upload = false;
    Driver d(config);
    // There is content to read, so the stall below comes from the missing upload support and not
    // from an empty partition.
    d.machine.set_partition(0, image_of(40));
    EXPECT_EQ(d.send(R::Upload, 0, kBlock).result, -EPIPE);
    EXPECT_EQ(d.state(), S::Error);
    EXPECT_EQ(d.machine.status(), DfuStatus::ErrStalledPkt);
    ASSERT_EQ(d.send(R::ClrStatus).result, 0);
    EXPECT_EQ(download(d, image_of(20), 16), (std::vector<std::uint8_t>{5, 5, 7, 2}));
}

TEST(DfuStateMachine, InjectedRequestFaultsHitTheirOccurrence) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    // Each entry names the request, the occurrence counted from 1, whether later ones fail too,
    // and the error number. GETSTATUS fails from the second on; ABORT fails once.
    config.request_faults = {{R::GetStatus, 2, true, EIO}, {R::Abort, 1, false, EPIPE}};
    Driver d(config);
    EXPECT_EQ(d.send(R::GetStatus).result, 6);
    EXPECT_EQ(d.send(R::GetStatus).result, -EIO);
    EXPECT_EQ(d.send(R::GetStatus).result, -EIO) << "and every later one";
    EXPECT_EQ(d.state(), S::DfuIdle) << "a failed transfer is not a stall";
    EXPECT_EQ(d.send(R::Abort).result, -EPIPE);
    EXPECT_EQ(d.state(), S::Error) << "an injected stall follows the stall rules";
    // ABORT is not allowed in dfuERROR, so the error must be cleared before the second ABORT can
    // show that the fault is used up.
    EXPECT_EQ(d.send(R::ClrStatus).result, 0);
    EXPECT_EQ(d.send(R::Abort).result, 0) << "only the first ABORT fails";
}

TEST(DfuStateMachine, RequestsInTheWrongDirectionOrUnknownStall) {
    PhoneConfig config;
    config.start_mode = Mode::Dfu;
    Driver d(config);
    Bytes buffer(6);
    // 3 is GETSTATUS, which should return data but is sent here as host to device. The call goes
    // around send(), which would choose the right direction.
    EXPECT_EQ(d.machine.request(3, false, 0, buffer.data(), 6, d.now).result, -EPIPE);
    EXPECT_EQ(d.state(), S::Error);
    // Back to dfuIDLE, so that the dfuERROR checked below comes from the second request.
    d.send(R::ClrStatus);
    // The DFU request numbers run from 0 to 6, so 7 is the first unknown one.
    EXPECT_EQ(d.machine.request(7, true, 0, buffer.data(), 6, d.now).result, -EPIPE);
    EXPECT_EQ(d.state(), S::Error);
}

} // namespace
} // namespace qsim
