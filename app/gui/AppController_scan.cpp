// The repository scan: Refresh fetches the repository text's index page and
// adds its image links to the catalogue; Open in Browser shows the text in
// the web browser.
#include "gui/AppController.h"

#include "platform/URLFetch.h"
#include "platform/qt/Log.h"
#include "rules/index_scan.h"

void AppController::refresh() {
    if (fetch_)
        return stopRefresh();
    fetchedRepository_ = repositoryView->stringValue();
    const QUrl url = platform::URLWithString(fetchedRepository_);
    progress->setHidden(false);
    progress->startAnimation();
    fetch_ = services_.startFetch(url, *this);
    // Refresh becomes Stop, and the repository box is locked meanwhile.
    updateButtons();
}

void AppController::stopRefresh() {
    if (!fetch_)
        return;
    fetch_.reset();
    updateButtons();
}

void AppController::fetchDidFinish(platform::URLFetch &, const platform::FetchResult &page) {
    // The page belongs to the fetch, which goes when this call ends.
    const std::unique_ptr<platform::URLFetch> done = std::move(fetch_);
    loadCached();
    noteChecksumLinks(page.text ? QStringView(*page.text) : QStringView(), fetchedRepository_);
    if (page.text) {
        addImages(*page.text, fetchedRepository_);
    } else {
        const QString reason = page.error.isEmpty() ? tr("an unknown error") : page.error;
        desktop_.runAlertPanel(QStringLiteral("Quorvel Flasher"),
                               tr("Can't access %1 due to %2").arg(fetchedRepository_, reason),
                               tr("Ok"), QString());
    }
    updateButtons();
    filter();
}

void AppController::addImages(const QString &page, const QString &repository) {
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        const QString identifier = index_scan::identifier(repository, link.value);
        qCInfo(lcFlasher).noquote() << index_scan::logLine(link.date, identifier);
        if (packages.append(identifier))
            moreInfo.insert(identifier, InfoRecord{{QStringLiteral("date"), link.date.toString()}});
    }
}

void AppController::go(platform::StateControl &sender) {
    const QString repository = repositoryView->stringValue();
    if (platform::URLWithString(repository).isValid())
        desktop_.openURL(repository);
    sender.setState(0);
}
