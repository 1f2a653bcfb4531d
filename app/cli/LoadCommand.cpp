// load: images downloaded into the cache one after the other, each verified
// as Load does it, and who signed its checksum file; a signal stops the
// command at once, and the download that runs leaves nothing behind.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/ImageLoad.h"
#include "cli/Signer.h"
#include "core/Session.h"
#include "platform/qt/SignalNotifier.h"
#include "rules/package.h"

#include <QCoreApplication>
#include <csignal>

namespace cli {
namespace {

// lupdate files the texts of tr() calls in the namespace under "cli".
QString tr(const char *text) {
    return QCoreApplication::translate("cli", text);
}

} // namespace

int loadImages(const Arguments &arguments, platform::Services &services, Report &report) {
    for (const QString &identifier : arguments.operands) {
        if (!package::isRepositoryURL(identifier))
            return report.finish(
                Usage, tr("only http:// and https:// images can be loaded: '%1'").arg(identifier),
                {{QStringLiteral("failure"), QStringLiteral("usage")}});
    }
    Session session(services);
    session.start();
    applySigningPolicy(arguments, session);
    ImageLoad load(session, report);
    bool interrupted = false;
    const platform::SignalNotifier interrupts({SIGINT, SIGTERM, SIGHUP}, [&](int) {
        interrupted = true;
        load.interrupt();
    });
    int loaded = 0;
    for (const QString &identifier : arguments.operands) {
        if (session.cache().contains(identifier))
            continue;
        if (const std::optional<QString> failure = load.load(identifier)) {
            if (load.refusedByPolicy())
                return report.finish(NotSigned, refusalText(arguments, *failure, false),
                                     {{QStringLiteral("image"), identifier},
                                      {QStringLiteral("failure"), QStringLiteral("not-signed")}});
            return report.finish(
                Failed, *failure,
                {{QStringLiteral("image"), identifier},
                 {QStringLiteral("failure"),
                  interrupted ? QStringLiteral("interrupted") : QStringLiteral("download")}});
        }
        ++loaded;
        report.row(tr("%1 is in the cache now.").arg(identifier),
                   {{QStringLiteral("type"), QStringLiteral("loaded")},
                    {QStringLiteral("identifier"), identifier}});
        reportSigner(session, identifier, report);
    }
    return report.finish(Done, QString(), {{QStringLiteral("loaded"), loaded}});
}

} // namespace cli
