// Folders that belong to the process that made them, named so that a later
// process can tell whether their maker still runs: the maker's process id,
// its start time in clock ticks after boot and the boot's id, which together
// name one process on this machine, before and after a reuse of its id or a
// restart.
#pragma once

#include <QString>
#include <optional>

namespace platform {

// "PID-START-BOOT" of the process `pid`; none when it does not run (a zombie
// has ended) or its start time cannot be read.
std::optional<QString> processTag(qint64 pid);

// The template for a QTemporaryDir of this process under `parent`: `prefix`,
// this process's tag, then "-XXXXXX".
QString processFolderTemplate(const QString &parent, const QString &prefix);

// Removes, with everything in them, the folders directly under `parent`
// named by processFolderTemplate() with `prefix` whose process has ended.
// Only real folders of this account are touched, never a symbolic link, and
// never the folder of a process that runs or may run.
void removeFoldersOfEndedProcesses(const QString &parent, const QString &prefix);

} // namespace platform
