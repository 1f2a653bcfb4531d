// Starts the window for the command line `command` and runs it until it
// closes; answers the exit status.
#pragma once

#include "gui/CommandLine.h"

int runWindow(int argc, char *argv[], const CommandLine &command);
