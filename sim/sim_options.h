// The command line of quorvel-phone-sim: every option of the phone's configuration, and
// what the program does around the phone.
#pragma once

#include "phone_config.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qsim {

struct SimOptions {
    PhoneConfig config;
    // Partitions to preload: alternate setting, file. A "--load" names a partition of the
    // layout given so far.
    std::vector<std::pair<unsigned, std::string>> loads;
    unsigned phones = 1; // how many phones, each on its own port
    // The serial number of phone K (from 1), instead of the configuration's.
    std::map<unsigned, std::string> serials;
    std::string dump_dir;               // where the partitions are written at the end, or empty
    bool ignore_stdin = false;          // run until a signal only
    bool open_to_every_account = false; // other accounts may use the testbed
    bool help = false;                  // print the usage text and do nothing else
};

// A command line that cannot be used; what() says why.
struct BadOption : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads the arguments that follow the program's name, in order: a later option overrides
// an earlier one. Throws BadOption.
SimOptions parse_sim_options(const std::vector<std::string> &args);

// The configuration of phone K (from 1) of the options' phones.
PhoneConfig phone_config(const SimOptions &options, unsigned k);

// The usage text: one line per option.
std::string sim_usage();

} // namespace qsim
