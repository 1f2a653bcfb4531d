// The installation check of "quorvel-flasher --check": the tool and the
// resource folder where the application looks for them, and one run of
// "fwxfer -h" started the way a flash job starts the tool.
#pragma once

#include "platform/Services.h"

#include <QTextStream>

// Prints what it found on `out` and every problem on `err`; answers the exit
// status, 0 when the bundle is complete.
int checkBundle(const platform::Services &services, QTextStream &out, QTextStream &err);
