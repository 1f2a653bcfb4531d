/*
 * Turns the argument list into a CommandLine value; nothing is printed and the process does not
 * end here, so acting on the result is left to the caller. Qt's options are declared to the parser
 * beside the application's own. The parsed list is then judged in a fixed order: parse errors,
 * help, version, operands, and the first that applies decides the result.
 */
#include "gui/CommandLine.h"

#include "Info.h"
#include "rules/package.h"

#include <QCommandLineParser>

namespace {

// Returned whole in place of help generated by the parser, so a new option must be written in here
// too.
const char helpText[] =
    "Usage: quorvel-flasher [options] [repository]\n"
    "       quorvel-flasher COMMAND [options] [operands]\n"
    "Lists the firmware images of Quorvel phone repositories and of the image\n"
    "cache, and writes them into the phone's flash partitions over USB.\n"
    "\n"
    "Commands, which run without a window ('quorvel-flasher COMMAND --help'\n"
    "tells more):\n"
    "  phones         list the phones attached\n"
    "  list           list the images of the catalogue\n"
    "  load           download images into the cache\n"
    "  flash          write an image into a partition of the phone\n"
    "  keys           list, add and remove the keys trusted to sign checksum files\n"
    "\n"
    "Arguments:\n"
    "  repository     an http:// or https:// repository URL, shown as the\n"
    "                 repository at start\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "  --check        check that the tool fwxfer runs and that the translations,\n"
    "                 the udev rule and a platform plugin are in place, then exit\n"
    "\n"
    "Qt's own options, such as -platform and -style, are passed on to Qt.\n";

// The options QGuiApplication and QApplication take out of the arguments.
const char *const qtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme",
    "plugin",      "qmljsdebugger",      "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",
    "display",     "geometry",           "style",
    "stylesheet",
};
const char *const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

CommandLine error(const QString &message) {
    return {CommandLine::Action::Error,
            {},
            QStringLiteral("quorvel-flasher: %1\nTry 'quorvel-flasher --help' for more "
                           "information.\n")
                .arg(message)};
}

// Declares Qt's options so that parse() does not refuse them as unknown. The value name makes an
// option take the next argument: in "-platform offscreen", the second word would otherwise count
// as the repository.
void addQtOptions(QCommandLineParser &parser) {
    for (const char *name : qtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // With no value name, the word after one of these stays an operand.
    for (const char *name : qtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments) {
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // In the mode set above, -h works as a one-letter name, but -hv is looked up as one option
    // "hv" and refused.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption check(QStringLiteral("check"));
    parser.addOptions({help, version, check});
    addQtOptions(parser);

    // parse() only returns false on failure, where process() would end the program itself. An
    // unknown option is an error even beside --help.
    if (!parser.parse(arguments))
        return error(parser.errorText());
    // Comes before the operand checks, so "--help a b" still gives the help.
    if (parser.isSet(help))
        return {CommandLine::Action::Help, {}, QString::fromLatin1(helpText)};
    if (parser.isSet(version))
        return {CommandLine::Action::Version,
                {},
                QStringLiteral("%1 %2\n").arg(QLatin1String(info::application),
                                              QLatin1String(info::version))};

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return error(QStringLiteral("only one repository can be given, not %1: %2")
                         .arg(positional.size())
                         .arg(positional.join(QLatin1Char(' '))));
    if (!positional.isEmpty() && !package::isRepositoryURL(positional.first()))
        return error(QStringLiteral("the repository must be an http:// or https:// URL: '%1'")
                         .arg(positional.first()));
    const auto action = parser.isSet(check) ? CommandLine::Action::Check : CommandLine::Action::Run;
    // value(0) is an empty string when no operand was given. With --check a given repository is
    // kept, having passed the same checks.
    return {action, positional.value(0), {}};
}
