// The request layer's texts for the state and status numbers a device sends.
#include "dfu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StateNames, DefinedStatesHaveTheirDfuNames) {
    const char *const names[] = {"appIDLE",          "appDETACH",   "dfuIDLE",
                                 "dfuDNLOAD-SYNC",   "dfuDNBUSY",   "dfuDNLOAD-IDLE",
                                 "dfuMANIFEST-SYNC", "dfuMANIFEST", "dfuMANIFEST-WAIT-RESET",
                                 "dfuUPLOAD-IDLE",   "dfuERROR"};
    for (int state = 0; state <= 10; ++state) {
        EXPECT_STREQ(dfu_state_to_string(state), names[state]) << state;
    }
}

TEST(StateNames, DefinedStatusesHaveTheirDfuNames) {
    const char *const names[] = {"OK",         "errTARGET",       "errFILE",     "errWRITE",
                                 "errERASE",   "errCHECK_ERASED", "errPROG",     "errVERIFY",
                                 "errADDRESS", "errNOTDONE",      "errFIRMWARE", "errVENDOR",
                                 "errUSBR",    "errPOR",          "errUNKNOWN",  "errSTALLEDPKT"};
    for (int status = 0; status <= 15; ++status) {
        EXPECT_STREQ(dfu_status_to_string(status), names[status]) << status;
    }
}

// Every other byte value gets a text that names it, so a misbehaving device is still reported
// readably.
TEST(StateNames, UndefinedValuesNameTheirNumber) {
    for (int value = 0; value <= 255; ++value) {
        if (value > 10) {
            EXPECT_EQ(std::string(dfu_state_to_string(value)),
                      "unknown state " + std::to_string(value));
        }
        if (value > 15) {
            EXPECT_EQ(std::string(dfu_status_to_string(value)),
                      "unknown status " + std::to_string(value));
        }
    }
}

} // namespace
