// The command line: `quorvel-flasher COMMAND ...` runs one command on a
// QCoreApplication, with no display and no session bus, over the same core
// objects as the window.
#pragma once

#include <QString>

namespace cli {

// Whether the first argument names a command, so that the command line runs
// instead of the window.
bool isCommandLine(int argc, char *argv[]);

// Runs the command and answers its exit status.
int run(int argc, char *argv[]);

} // namespace cli
