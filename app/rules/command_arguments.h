// The process's arguments as strings, read in the locale's encoding, before
// any application object exists to give them.
#pragma once

#include <QString>
#include <QStringList>

namespace command_arguments {

inline QStringList of(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace command_arguments
