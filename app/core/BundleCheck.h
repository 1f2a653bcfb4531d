// The installation check of "quorvel-flasher --check": what a working
// installation needs where the application looks for it (the tool, the
// translations, the udev rule and a platform plugin that opens windows on a
// desktop), and one run of "fwxfer -h" started the way a flash job starts
// the tool.
#pragma once

#include "platform/qt/Bundle.h"

#include <QTextStream>

// Prints what it found on `out` and every problem on `err`; answers the exit
// status, 0 when the installation is complete. Needs the application object
// (Qt's plugin folder is read from it).
int checkBundle(const platform::Bundle &bundle, QTextStream &out, QTextStream &err);
