// The bundle's fwxfer for tests against the emulated phone. The application
// gives the tool nothing but LD_LIBRARY_PATH, so the test bundle's fwxfer is
// a small shell script that adds what the tool needs to see the emulated bus,
// runs the built fwxfer and records its exit status.
#pragma once

#include "phone.h"

#include <QByteArray>
#include <QString>

// The script, which writes the exit status into `statusFile` when the tool
// has ended, and passes SIGTERM on to it.
QByteArray toolWrapperFor(const qsim::Testbed &bed, const QString &statusFile);

// The script for a tool that takes no notice of SIGTERM, as one that the
// kernel keeps inside a transfer does not end at once: only SIGKILL ends
// it. It writes its process id, which the built fwxfer keeps, into `pidFile`.
QByteArray stubbornToolFor(const qsim::Testbed &bed, const QString &pidFile);

// The committed content of a partition of the phone.
QByteArray partitionOf(const qsim::Phone &phone, unsigned alt);
