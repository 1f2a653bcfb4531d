// The commands, each run to its end: they answer the exit status, having
// told `report` what they did.
#pragma once

#include "cli/Arguments.h"
#include "cli/Report.h"
#include "platform/Services.h"

namespace cli {

// phones: each attached phone's port path, mode, access and serial number.
int listPhones(platform::Services &services, Report &report);
// list [--partition P] [REPOSITORY...]: the catalogue as the table shows it.
int listImages(const Arguments &arguments, platform::Services &services, Report &report);
// load URL|IDENTIFIER...: downloads into the cache, verified as Load does.
int loadImages(const Arguments &arguments, platform::Services &services, Report &report);
// flash --partition P [--phone PORT] [--verify] [--force] IMAGE.
int flashImage(const Arguments &arguments, platform::Services &services, Report &report);
// keys list | add FILE | remove FINGERPRINT: the trusted keys.
int manageKeys(const Arguments &arguments, platform::Services &services, Report &report);

} // namespace cli
