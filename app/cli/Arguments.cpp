#include "cli/Arguments.h"

#include "cli/ExitStatus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <array>

namespace cli {
namespace {

struct CommandInfo {
    Command command;
    const char *name;
    const char *usage; // the command's help text
};

const std::array<CommandInfo, 5> commands = {{
    {Command::Phones, "phones",
     "Usage: quorvel-flasher phones [--json]\n"
     "Lists the phones attached: port path, mode, access and serial number.\n"},
    {Command::List, "list",
     "Usage: quorvel-flasher list [--partition P] [--json] [REPOSITORY...]\n"
     "Lists the images of the catalogue as the window's table shows them for the\n"
     "partition P (status, package, date, size, identifier), after a scan of each\n"
     "repository given; without --partition, every image.\n"},
    {Command::Load, "load",
     "Usage: quorvel-flasher load [--require-signed] [--json] URL|IDENTIFIER...\n"
     "Downloads each image into the cache, verified against the checksum file its\n"
     "repository publishes, as Load does in the window, and tells who signed that file.\n"},
    {Command::Flash, "flash",
     "Usage: quorvel-flasher flash --partition P [--phone PORT | --all-phones] [--verify]\n"
     "                             [--force] [--require-signed] [--json] [--verbose] IMAGE\n"
     "Writes IMAGE into the partition P of the phone: a cached identifier, a URL\n"
     "(loaded into the cache first) or a local file (added to the cache first).\n"
     "With --all-phones, into that of every phone attached, each by a job of its own.\n"},
    {Command::Keys, "keys",
     "Usage: quorvel-flasher keys list [--json]\n"
     "       quorvel-flasher keys add [--json] FILE\n"
     "       quorvel-flasher keys remove [--json] FINGERPRINT\n"
     "Lists the trusted keys (user id, fingerprint, expiry, system or user), trusts\n"
     "the keys of a key file (armoured or binary) from now on, or stops trusting a\n"
     "key the user added.\n"},
}};

struct OptionInfo {
    const char *name;
    const char *help; // its line in the help text
};

const std::array<OptionInfo, 8> optionInfos = {{
    {"partition", "  --partition P  the partition, by its title (Boot loader, Boot loader\n"
                  "                 environment, Kernel, Splash screen, Root file system)\n"
                  "                 or its number (1 to 5)\n"},
    {"phone", "  --phone PORT   the phone on the USB port path PORT, as 'phones' lists it\n"},
    {"all-phones", "  --all-phones   every phone attached, each by its own job, all at once\n"},
    {"verify", "  --verify       read the partition back after writing and compare it\n"},
    {"force", "  --force        flash an image whose file name does not fit the partition\n"},
    {"require-signed", "  --require-signed\n"
                       "                 only an image that a trusted key signed (its checksum\n"
                       "                 file or itself), for this run, as Require Signed Images\n"
                       "                 does in the window\n"},
    {"json", "  --json         one JSON object per line on standard output\n"},
    {"verbose", "  --verbose      show the tool's output as it comes\n"},
}};

bool takesValue(QStringView name) {
    return name == u"partition" || name == u"phone";
}

// lupdate files the texts of tr() calls in the namespace under "cli".
QString tr(const char *text) {
    return QCoreApplication::translate("cli", text);
}

Parsed usageError(const QString &message) {
    Parsed parsed;
    parsed.status = Usage;
    parsed.text = QStringLiteral("quorvel-flasher: %1\n").arg(message) +
                  tr("Try 'quorvel-flasher --help' for more information.") + QLatin1Char('\n');
    return parsed;
}

const CommandInfo *commandNamed(const QString &word) {
    for (const CommandInfo &info : commands) {
        if (word == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

// Which options each command takes.
QStringList optionsOf(Command command) {
    switch (command) {
    case Command::Phones:
        return {QStringLiteral("json")};
    case Command::List:
        return {QStringLiteral("json"), QStringLiteral("partition")};
    case Command::Load:
        return {QStringLiteral("json"), QStringLiteral("require-signed")};
    case Command::Keys:
        return {QStringLiteral("json")};
    case Command::Flash:
        break;
    }
    return {QStringLiteral("json"),  QStringLiteral("verbose"),       QStringLiteral("partition"),
            QStringLiteral("phone"), QStringLiteral("all-phones"),    QStringLiteral("verify"),
            QStringLiteral("force"), QStringLiteral("require-signed")};
}

void addOptions(QCommandLineParser &parser, Command command) {
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const QString &name : optionsOf(command)) {
        parser.addOption(takesValue(name)
                             ? QCommandLineOption(name, QString(), QStringLiteral("value"))
                             : QCommandLineOption(name));
    }
}

QString helpText(const CommandInfo &info) {
    QString text = QString::fromLatin1(info.usage) + QStringLiteral("\nOptions:\n");
    const QStringList options = optionsOf(info.command);
    for (const OptionInfo &option : optionInfos) {
        if (options.contains(QLatin1String(option.name)))
            text += QLatin1String(option.help);
    }
    return text + QStringLiteral("  -h, --help     show this help and exit\n");
}

// keys list, keys add FILE, keys remove FINGERPRINT (its groups of four may
// come as words of their own).
QString keysOperandError(const QStringList &operands) {
    const QString action = operands.value(0);
    const qsizetype given = operands.size() - 1;
    if (action == u"list")
        return given == 0 ? QString()
                          : tr("'keys list' takes no operands: %1")
                                .arg(operands.mid(1).join(QLatin1Char(' ')));
    if (action == u"add")
        return given == 1 ? QString() : tr("'keys add' needs exactly one key file");
    if (action == u"remove")
        return given >= 1 ? QString() : tr("'keys remove' needs the key's fingerprint");
    if (operands.isEmpty())
        return tr("'keys' needs list, add FILE or remove FINGERPRINT");
    return tr("'keys' has no sub-command '%1'; it takes list, add FILE or remove FINGERPRINT")
        .arg(action);
}

// The operands a command needs: a message when they are wrong.
QString operandError(Command command, const QStringList &operands) {
    switch (command) {
    case Command::Phones:
        if (!operands.isEmpty())
            return tr("'phones' takes no operands: %1").arg(operands.join(QLatin1Char(' ')));
        break;
    case Command::List:
        break;
    case Command::Load:
        if (operands.isEmpty())
            return tr("'load' needs at least one URL or identifier");
        break;
    case Command::Flash:
        if (operands.size() != 1)
            return tr("'flash' needs exactly one image, not %1").arg(operands.size());
        break;
    case Command::Keys:
        return keysOperandError(operands);
    }
    return {};
}

} // namespace

bool isCommand(const QString &word) {
    return commandNamed(word) != nullptr;
}

Parsed parseArguments(const QStringList &arguments) {
    const CommandInfo *info = commandNamed(arguments.value(1));
    if (!info)
        return usageError(tr("unknown command '%1'").arg(arguments.value(1)));
    QCommandLineParser parser;
    addOptions(parser, info->command);
    // The command's name is the first operand the parser sees.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        Parsed parsed;
        parsed.text = helpText(*info);
        return parsed;
    }

    Parsed parsed;
    Arguments &a = parsed.arguments;
    a.command = info->command;
    a.operands = parser.positionalArguments().mid(1);
    const QStringList options = optionsOf(info->command);
    const auto flag = [&](const char *name) {
        const QString option = QLatin1String(name);
        return options.contains(option) && parser.isSet(option);
    };
    a.json = flag("json");
    a.verbose = flag("verbose");
    a.verify = flag("verify");
    a.force = flag("force");
    if (flag("phone"))
        a.phone = parser.value(QStringLiteral("phone"));
    a.allPhones = flag("all-phones");
    a.requireSigned = flag("require-signed");
    if (a.allPhones && flag("phone"))
        return usageError(tr("--phone and --all-phones exclude each other"));
    if (flag("partition")) {
        const QString name = parser.value(QStringLiteral("partition"));
        a.partition = partitions::named(name);
        if (!a.partition)
            return usageError(tr("no partition is called '%1'").arg(name));
    } else if (a.command == Command::Flash) {
        return usageError(tr("'flash' needs --partition"));
    }
    if (const QString error = operandError(a.command, a.operands); !error.isEmpty())
        return usageError(error);
    parsed.run = true;
    return parsed;
}

} // namespace cli
