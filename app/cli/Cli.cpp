#include "cli/Cli.h"

#include "Info.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Report.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/Translations.h"
#include "rules/command_arguments.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

void print(std::FILE *file, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
}

int runCommand(const Arguments &arguments, platform::QtServices &services) {
    Report report(arguments.json ? Report::Form::Json : Report::Form::Person, arguments.verbose,
                  isatty(STDERR_FILENO) != 0);
    switch (arguments.command) {
    case Command::Phones:
        return listPhones(services, report);
    case Command::List:
        return listImages(arguments, services, report);
    case Command::Load:
        return loadImages(arguments, services, report);
    case Command::Flash:
        return flashImage(arguments, services, report);
    case Command::Keys:
        return manageKeys(arguments, services, report);
    }
    return 0;
}

} // namespace

bool isCommandLine(int argc, char *argv[]) {
    return argc > 1 && isCommand(QString::fromLocal8Bit(argv[1]));
}

int run(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The same settings, and so the same flash history, as the window's.
    QCoreApplication::setOrganizationName(QString::fromUtf8(info::organisation));
    QCoreApplication::setApplicationName(QString::fromUtf8(info::application));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(info::version));
    // The diagnostic log would mix with the command's own lines on standard
    // error; QT_LOGGING_RULES still turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.flasher=false"));
    const platform::Bundle bundle = platform::Bundle::mainBundle();
    platform::installTranslations(app, bundle, QLocale());

    const Parsed parsed = parseArguments(command_arguments::of(argc, argv));
    if (!parsed.run) {
        print(parsed.status == 0 ? stdout : stderr, parsed.text);
        return parsed.status;
    }
    platform::QtServices services(bundle);
    // Where udev keeps its run-time folder, for a testbed without udev.
    if (const QString udevDir = qEnvironmentVariable("QUORVEL_UDEV_DIR"); !udevDir.isEmpty())
        services.setUdevRuntimeDir(udevDir);
    return runCommand(parsed.arguments, services);
}

} // namespace cli
