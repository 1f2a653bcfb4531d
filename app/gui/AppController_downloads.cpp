// Load, Cancel and Uncache, Add Image…, and what the window shows of the
// session's downloads: the table's progress reloads and the failures.
#include "gui/AppController.h"

#include "rules/partitions.h"

namespace {

// The product's name, the same in every language.
const QString alertTitle = QStringLiteral("Quorvel Flasher");

// Progress reloads are strictly more than this many seconds apart.
constexpr double progressInterval = 0.2;

} // namespace

void AppController::load() {
    const std::optional<QString> package = selectedPackage();
    if (!package || !session_.downloads().load(*package))
        return;
    feedback_.downloadStarted(*package);
    filter();
}

void AppController::remove() {
    const std::optional<QString> package = selectedPackage();
    if (!package)
        return;
    // A running download is cancelled without asking.
    if (session_.downloads().cancel(*package)) {
        feedback_.downloadCancelled(*package);
        filter();
        return;
    }
    // A part kept to resume goes as a cancelled download's does.
    if (!cached(*package) && session_.cache().keptPart(*package)) {
        session_.cache().removeKeptPart(*package);
        session_.downloads().forgetFailure(*package);
        filter();
        return;
    }
    if (!cached(*package))
        return;
    const QString question = tr("Do you really want to delete %1 from the cache?");
    if (desktop_.runAlertPanel(alertTitle, question.arg(*package), tr("Ok"), tr("Cancel")) != 1)
        return;
    session_.cache().remove(*package);
    session_.downloads().forgetFailure(*package);
    filter();
}

void AppController::add() {
    const QString chosen = desktop_.runOpenPanel(partitions::patterns());
    if (chosen.isEmpty())
        return;
    session_.downloads().importFile(chosen);
}

void AppController::imported(const DownloadManager::Import &import) {
    using Outcome = DownloadManager::Import::Outcome;
    switch (import.outcome) {
    case Outcome::Added:
        session_.catalogue().addPackage(import.identifier);
        break;
    case Outcome::AlreadyCached:
        desktop_.runAlertPanel(alertTitle, tr("Already exists in cache: %1").arg(import.chosen),
                               tr("Ok"), QString());
        break;
    case Outcome::Mismatch:
    case Outcome::BadSignature:
        logLine(import.detail);
        [[fallthrough]];
    case Outcome::CopyFailed:
        desktop_.runAlertPanel(alertTitle, tr("Can't add %1").arg(import.chosen), tr("Ok"),
                               QString(), import.detail);
        break;
    }
    filter();
}

void AppController::downloadProgressed() {
    if (last_ && std::chrono::duration<double>(clock_() - *last_).count() <= progressInterval)
        return;
    session_.model().refresh();
    last_ = clock_();
}

void AppController::downloadFailed(const QString &identifier, const QString &reason) {
    // The row says "Failed" with the reason; the log view says it once.
    logLine(tr("Download of %1 failed: %2").arg(identifier, reason));
    feedback_.downloadFailed(identifier, reason);
    filter();
    if (session_.downloads().refusedByPolicy(identifier))
        showLoadRefused(reason);
}

void AppController::logLine(const QString &text) {
    outlets_.logView->appendText(text + QLatin1Char('\n'));
    outlets_.logView->scrollToEnd();
}
