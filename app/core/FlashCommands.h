// fwxfer's command lines for a flash job: a pure function of where the tool
// is, what the job writes and how.
#pragma once

#include "core/FlashJob.h"

#include <QString>
#include <optional>
#include <vector>

// The tool of the bundle and the one variable it runs with.
struct FlashTool {
    QString program;
    QString libraryPath; // the bundle's resource folder, its LD_LIBRARY_PATH
};

struct FlashOptions {
    std::optional<QString> port; // the phone's port path, named while several are attached
    bool verify = false;         // read the partition back after the write
    QString readBackPath;        // the file it is read back into
    qint64 imageSize = 0;        // how many bytes are read back
    QString backupPath = {};     // the file the partition is read into first; empty for none
};

// Given a `backupPath`, first the read of the partition into it; then the
// write, which resets the phone to its run-time mode unless a read-back
// follows; with `verify`, then the read-back, which resets it. A reset between
// them would take the phone off the bus while the next one looks for it.
std::vector<ToolCommand> flashCommands(const FlashTool &tool, const FlashTarget &target,
                                       const FlashOptions &options);

// The read of the partition `tag` into `path`, alone, which resets the phone
// to its run-time mode at the end.
ToolCommand backupCommand(const FlashTool &tool, int tag, const std::optional<QString> &port,
                          const QString &path);
