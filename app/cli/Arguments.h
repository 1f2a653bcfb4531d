// A command's arguments: which command, its options and its operands, read
// from the command line before anything else is done.
#pragma once

#include "rules/partitions.h"

#include <QString>
#include <QStringList>

namespace cli {

enum class Command { Phones, List, Load, Flash, Keys };

struct Arguments {
    Command command = Command::Phones;
    bool json = false;    // JSON lines on standard output instead of text for a person
    bool verbose = false; // the tool's output as it comes
    bool verify = false;  // read the partition back after writing
    bool force = false;   // flash an image whose name does not fit the partition
    const partitions::Partition *partition = nullptr; // --partition, when given
    QString phone;                                    // --phone PORT, when given
    bool allPhones = false;                           // --all-phones: every phone attached
    bool requireSigned = false; // --require-signed: only images a trusted key signed
    QStringList operands;       // repositories, images; for keys its sub-command first
};

// What the command line asks: the arguments of a command to run, or a text to
// print and the status to end with (help, or a usage error).
struct Parsed {
    bool run = false;
    Arguments arguments;
    QString text; // for standard output (help) or standard error (an error)
    int status = 0;
};

// Whether `word` names a command, so that the command line runs instead of
// the window.
bool isCommand(const QString &word);

// `arguments` begins with the program name, then the command's name.
Parsed parseArguments(const QStringList &arguments);

} // namespace cli
