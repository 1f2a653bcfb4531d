// The application's command line: an optional repository URL, --check, --help
// and --version. It is read before the application object exists, so that
// --help and --version answer without a display.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, Check, Help, Version, Error };
    Action action = Action::Run;
    QString repository; // the repository text to start with; empty for the default
    QString message;    // the text to print for Help, Version and Error
};

// `arguments` begins with the program name, as argv does. Qt's own options
// (-platform, -style, ...) are accepted and left for QApplication.
CommandLine parseCommandLine(const QStringList &arguments);
