// The commands quorvel-phone-sim reads on standard input, one a line: "unplug [K]" and
// "plug [K] [runtime|dfu]", K the phone's number from 1 (default 1).
#pragma once

#include "phone.h"

#include <string>
#include <vector>

namespace qsim {

// Carries out one command line on the phones; the answer is one line without its newline,
// starting with "ok" or "error".
std::string run_command(const std::string &line, const std::vector<Phone *> &phones);

} // namespace qsim
