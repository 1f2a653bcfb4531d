// The repository scan: Refresh has the session's scan fetch the repository
// text's index page and add its image links to the catalogue; Open in Browser
// shows the text in the web browser.
#include "gui/AppController.h"

#include "platform/URLFetch.h"

void AppController::refresh() {
    if (session_.scan().running())
        return stopRefresh();
    outlets_.progress->setHidden(false);
    outlets_.progress->startAnimation();
    session_.scan().start(outlets_.repositoryView->stringValue());
    // Refresh becomes Stop, and the repository box is locked meanwhile.
    updateButtons();
}

void AppController::stopRefresh() {
    if (!session_.scan().running())
        return;
    session_.scan().stop();
    updateButtons();
}

void AppController::scanFinished(const QString &repository, const std::optional<QString> &error) {
    // The catalogue was rebuilt from the cache before the page's images came.
    filter();
    if (error) {
        const QString reason = error->isEmpty() ? tr("an unknown error") : *error;
        desktop_.runAlertPanel(QStringLiteral("Quorvel Flasher"),
                               tr("Can't access %1 due to %2").arg(repository, reason), tr("Ok"),
                               QString());
    }
    updateButtons();
    filter();
}

QString AppController::emptyTableNote() const {
    const QString &page = session_.scan().imagelessPage();
    if (page.isEmpty() || page != outlets_.repositoryView->stringValue())
        return QString();
    return tr("The page at %1 lists no images").arg(page);
}

void AppController::go() {
    const QString repository = outlets_.repositoryView->stringValue();
    if (!platform::URLWithString(repository).isValid())
        return;
    // Without a browser or xdg-open nothing opens, and the user hears why.
    if (!desktop_.openURL(repository))
        desktop_.runAlertPanel(QStringLiteral("Quorvel Flasher"),
                               tr("Nothing could open %1: no web browser was found. Install "
                                  "xdg-utils, or open the address in a browser yourself.")
                                   .arg(repository),
                               tr("Ok"), QString());
}
