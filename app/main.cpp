// Process entry: a command, the check of the bundle, or the window.
#include "cli/Cli.h"
#include "core/BundleCheck.h"
#include "gui/CommandLine.h"
#include "gui/WindowApp.h"
#include "platform/qt/Bundle.h"
#include "rules/command_arguments.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[]) {
    // A command runs without the window, and without a display.
    if (cli::isCommandLine(argc, argv))
        return cli::run(argc, argv);
    const CommandLine command = parseCommandLine(command_arguments::of(argc, argv));
    switch (command.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        QTextStream(stdout) << command.message;
        return 0;
    case CommandLine::Action::Error:
        QTextStream(stderr) << command.message;
        return 2;
    case CommandLine::Action::Check: {
        // No window and no display: only the program's own path is needed.
        const QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return checkBundle(platform::Bundle::mainBundle(), out, err);
    }
    case CommandLine::Action::Run:
        break;
    }

    return runWindow(argc, argv, command);
}
