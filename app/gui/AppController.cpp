// Start-up, control enabling, menu validation and the repository list.
#include "gui/AppController.h"

#include "rules/package.h"

// Only connects the session's reports to their handlers. The outlets are still null here, so no
// control may be touched; the handlers do touch them, so setOutlets() has to come before anything
// that makes the session report.
AppController::AppController(platform::Desktop &desktop, platform::Services &services)
    : desktop_(desktop), session_(services) {
    CatalogueModel &model = session_.model();
    // The session's objects outlive none of these connections' contexts:
    // each is the sender itself, a member of the session.
    QObject::connect(&model, &CatalogueModel::rowsRebuilt, &model, [this] { updateButtons(); });
    QObject::connect(&session_.catalogue(), &Catalogue::repositoriesChanged, &session_.catalogue(),
                     [this] { outlets_.repositoryView->reloadData(); });
    QObject::connect(&session_.phones(), &PhoneList::changed, &session_.phones(),
                     [this] { phonesChanged(); });
    QObject::connect(&session_.scan(), &RepositoryScan::finished, &session_.scan(),
                     [this](const QString &repository, const std::optional<QString> &error) {
                         scanFinished(repository, error);
                     });
    DownloadManager &downloads = session_.downloads();
    QObject::connect(&downloads, &DownloadManager::progressed, &downloads,
                     [this] { downloadProgressed(); });
    QObject::connect(&downloads, &DownloadManager::finished, &downloads,
                     [this](const QString &identifier) {
                         feedback_.downloadFinished(identifier);
                         filter();
                     });
    QObject::connect(&downloads, &DownloadManager::failed, &downloads,
                     [this](const QString &identifier, const QString &reason) {
                         downloadFailed(identifier, reason);
                     });
    QObject::connect(&downloads, &DownloadManager::imported, &downloads,
                     [this](const DownloadManager::Import &import) { imported(import); });
    session_.station().setDelegate(this);
    // Flash's state depends on phoneFree(), so the buttons are worked out again once a phone is
    // free.
    session_.station().setPhoneFreed([this] { updateButtons(); });
}

// Needs the outlets set. The repository text is filled in and the filter source given before the
// session starts, because tableFilter() reads both the pop-up and that text whenever the model
// asks what to show.
void AppController::awakeFromNib() {
    outlets_.table->setDoubleAction([this] { doubleClick(*outlets_.table); });
    tableViewSelectionDidChange();
    outlets_.repositoryView->reloadData();
    // The second repository of the list is the one shown at start-up, so the list must hold at
    // least two by now.
    outlets_.repositoryView->setStringValue(session_.catalogue().repositories().at(1));
    session_.model().setFilterSource([this] { return tableFilter(); });
    session_.start();
    filter();
    restoreVerifyAfterWriting();
    restoreRequireSignedImages();
}

// Reads the controls afresh at each call and remembers nothing, so a changed control takes effect
// once the rows are rebuilt.
CatalogueModel::Filter AppController::tableFilter() const {
    const platform::PopUpItem partition = outlets_.region->selectedItem();
    return {partition.tag, partition.title, outlets_.repositoryView->stringValue()};
}

std::optional<QString> AppController::selectedPackage() const {
    return session_.model().packageAt(outlets_.table->selectedRow());
}

// Works out the controls' state from the selection, the session and the running jobs, with nothing
// remembered between calls. Whoever changes one of these calls it afterwards; the load and flash
// menu items follow the buttons it sets.
void AppController::updateButtons() {
    const bool rowSelected = outlets_.table->selectedRow() >= 0;
    const std::optional<QString> selected = selectedPackage();
    const bool isCached = selected && cached(*selected);
    const bool isDownloading = selected && downloading(*selected);
    const bool isKept = selected && session_.cache().keptPart(*selected);
    const bool fetching = session_.scan().running();
    const bool flashing = session_.station().job() != nullptr;
    const bool rechecking = recheck_ != nullptr;
    // The progress bar is the shown phone's: with the phone table, the
    // selected row's.
    const PhoneTask *shownTask = phoneTable_.findTask(focusPort());
    // With the phone table shown, only the selected row's task counts: if its phone is idle while
    // another is being written, the progress bar is hidden, though the busy sign below still runs
    // because `flashing` asks about no particular port.
    const bool shownFlashing = stationShown() ? shownTask && shownTask->running() : flashing;

    outlets_.loadButton->setEnabled(rowSelected && !isCached && !isDownloading);
    // A kept part alone is enough to enable the button, so what is left of a package can be
    // removed though it is neither cached nor downloading.
    outlets_.removeButton->setEnabled(rowSelected && (isCached || isDownloading || isKept));
    // English titles: the button shows their translation.
    outlets_.removeButton->setTitle(isDownloading ? QStringLiteral("Cancel")
                                                  : QStringLiteral("Uncache"));
    // While a page is fetched, Refresh is Stop and the repository stays.
    outlets_.refreshButton->setEnabled(
        fetching || package::isRepositoryURL(outlets_.repositoryView->stringValue()));
    outlets_.refreshButton->setTitle(fetching ? QStringLiteral("Stop") : QStringLiteral("Refresh"));
    outlets_.repositoryView->setEnabled(!fetching);
    // While a partition is read to keep it, Flash is Stop: reading changes nothing.
    const bool reading = readingJob() != nullptr;
    outlets_.flashButton->setTitle(reading ? QStringLiteral("Stop") : QStringLiteral("Flash"));
    // Stop needs neither an image nor a free phone, so `reading` alone enables the button.
    outlets_.flashButton->setEnabled(reading || (imageReady() && phoneFree()));
    // The busy sign is hidden only when all four kinds of work are absent: a flash job, the second
    // hash of an image, a download and a page fetch.
    outlets_.progress->setHidden(!flashing && !rechecking &&
                                 session_.downloads().downloads().empty() && !fetching);
    if (!outlets_.progress->isHidden())
        outlets_.progress->startAnimation();
    outlets_.flashProgress->setHidden(!shownFlashing);
}

// Load and Flash take the state updateButtons() last gave their buttons, while the other two are
// worked out when asked. An action not named here is enabled.
bool AppController::validateMenuItem(const platform::MenuItem &item) const {
    const QString action = item.action();
    if (action == QLatin1String("load:"))
        return outlets_.loadButton->isEnabled();
    // During a read the button is enabled but means Stop, so the menu's Flash has to be ruled out
    // separately.
    if (action == QLatin1String("flash:"))
        return outlets_.flashButton->isEnabled() && !readingJob();
    if (action == QLatin1String("flashAllPhones:"))
        return canFlashAllPhones();
    if (action == QLatin1String("backUp:"))
        return canBackUp();
    return true;
}

void AppController::tableViewSelectionDidChange() {
    updateButtons();
}

int AppController::numberOfItemsInComboBox() const {
    return int(session_.catalogue().repositories().size());
}

QString AppController::comboBoxObjectValueForItemAtIndex(int index) const {
    return session_.catalogue().repositories().at(index);
}

// Must run after awakeFromNib(), which would otherwise replace the text with the list's own entry.
// didchange() comes last so that the table is filtered by the new text.
void AppController::showRepository(const QString &url) {
    session_.catalogue().addRepository(url);
    outlets_.repositoryView->setStringValue(url);
    didchange();
}
