/*
 * Turns a flash job's settings into command lines and runs none of them. phoneArguments() gives
 * the part they share, and toolCommand() adds the program and its one environment variable. The
 * order of the vector matters, since FlashJob knows a command's purpose by its position alone.
 */
#include "core/FlashCommands.h"

#include <QStringList>

namespace {

ToolCommand toolCommand(const FlashTool &tool, const QStringList &arguments) {
    return {tool.program, arguments, {{QStringLiteral("LD_LIBRARY_PATH"), tool.libraryPath}}};
}

// The arguments that choose the phone and the partition.
QStringList phoneArguments(int tag, const std::optional<QString> &port) {
    QStringList arguments;
    if (port)
        arguments << QStringLiteral("-p") << *port;
    return arguments << QStringLiteral("-a") << QString::asprintf("%d", tag);
}

QStringList phoneArguments(const FlashTarget &target, const FlashOptions &options) {
    return phoneArguments(target.tag, options.port);
}

} // namespace

std::vector<ToolCommand> flashCommands(const FlashTool &tool, const FlashTarget &target,
                                       const FlashOptions &options) {
    QStringList write = phoneArguments(target, options);
    // With verify on, the reset is left to the read-back, which still has to find the phone.
    if (!options.verify)
        write << QStringLiteral("-R");
    std::vector<ToolCommand> commands;
    if (!options.backupPath.isEmpty())
        commands.push_back(toolCommand(tool, phoneArguments(target, options)
                                                 << QStringLiteral("-U") << options.backupPath));
    commands.push_back(toolCommand(tool, write << QStringLiteral("-D") << target.imagePath));
    // The read stops at the image's size: for 4096 bytes the arguments end in "-R -n 4096 -U" and
    // the path. A longer read would count as a difference at byte 4096.
    if (options.verify)
        commands.push_back(toolCommand(tool, phoneArguments(target, options)
                                                 << QStringLiteral("-R") << QStringLiteral("-n")
                                                 << QString::number(options.imageSize)
                                                 << QStringLiteral("-U") << options.readBackPath));
    return commands;
}

ToolCommand backupCommand(const FlashTool &tool, int tag, const std::optional<QString> &port,
                          const QString &path) {
    return toolCommand(tool, phoneArguments(tag, port)
                                 << QStringLiteral("-R") << QStringLiteral("-U") << path);
}
