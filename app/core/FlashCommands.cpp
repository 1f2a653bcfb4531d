#include "core/FlashCommands.h"

#include <QStringList>

namespace {

ToolCommand toolCommand(const FlashTool &tool, const QStringList &arguments) {
    return {tool.program, arguments, {{QStringLiteral("LD_LIBRARY_PATH"), tool.libraryPath}}};
}

// The arguments that choose the phone and the partition.
QStringList phoneArguments(const FlashTarget &target, const FlashOptions &options) {
    QStringList arguments;
    if (options.port)
        arguments << QStringLiteral("-p") << *options.port;
    return arguments << QStringLiteral("-a") << QString::asprintf("%d", target.tag);
}

} // namespace

std::vector<ToolCommand> flashCommands(const FlashTool &tool, const FlashTarget &target,
                                       const FlashOptions &options) {
    QStringList write = phoneArguments(target, options);
    if (!options.verify)
        write << QStringLiteral("-R");
    std::vector<ToolCommand> commands{
        toolCommand(tool, write << QStringLiteral("-D") << target.imagePath)};
    if (options.verify)
        commands.push_back(toolCommand(tool, phoneArguments(target, options)
                                                 << QStringLiteral("-R") << QStringLiteral("-n")
                                                 << QString::number(options.imageSize)
                                                 << QStringLiteral("-U") << options.readBackPath));
    return commands;
}
