// Start-up, control enabling, menu validation and the repository list.
#include "gui/AppController.h"

#include "rules/package.h"

namespace {

// "All known" stands for no repository; the URLs are repository folders.
// Every host lies under the reserved .example domain.
const QStringList defaultRepositoryURLs = {
    QStringLiteral("http://images.quorvel.example/releases"),
    QStringLiteral("http://images.quorvel.example/testing"),
    QStringLiteral("http://images.quorvel.example/nightly"),
    QStringLiteral("http://mirror.quorvel.example/releases"),
    QStringLiteral("http://mirror.quorvel.example/testing"),
    QStringLiteral("http://downloads.quorvel.example/images/?C=M;O=D"),
    QStringLiteral("http://downloads.quorvel.example/community/?C=M;O=D"),
    QStringLiteral("http://archive.quorvel.example/2007"),
    QStringLiteral("http://archive.quorvel.example/2008"),
};

} // namespace

void AppController::awakeFromNib() {
    table->setDoubleAction([this] { doubleClick(*table); });
    tableViewSelectionDidChange();
    packages.reserve(100);
    moreInfo.reserve(100);
    downloads.reserve(5);
    repositories = UniqueList(QStringList{tr("All known")} + defaultRepositoryURLs);
    repositoryView->reloadData();
    repositoryView->setStringValue(repositories.at(1));
    QObject::connect(&session_.phones(), &PhoneList::changed, &session_.phones(),
                     [this] { phonesChanged(); });
    session_.station().setDelegate(this);
    loadCached(session_.start());
    restoreVerifyAfterWriting();
}

std::optional<QString> AppController::packageAt(int row) const {
    if (row < 0 || !filtered || row >= filtered->size())
        return std::nullopt;
    return filtered->at(row);
}

std::optional<QString> AppController::selectedPackage() const {
    return packageAt(table->selectedRow());
}

void AppController::updateButtons() {
    const bool rowSelected = table->selectedRow() >= 0;
    const std::optional<QString> selected = selectedPackage();
    const bool isCached = selected && cached(*selected);
    const bool isDownloading = selected && downloading(*selected);

    loadButton->setEnabled(rowSelected && !isCached && !isDownloading);
    removeButton->setEnabled(rowSelected && (isCached || isDownloading));
    // English titles: the button shows their translation.
    removeButton->setTitle(isDownloading ? QStringLiteral("Cancel") : QStringLiteral("Uncache"));
    // While a page is fetched, Refresh is Stop and the repository stays.
    refreshButton->setEnabled(fetch_ || package::isRepositoryURL(repositoryView->stringValue()));
    refreshButton->setTitle(fetch_ ? QStringLiteral("Stop") : QStringLiteral("Refresh"));
    repositoryView->setEnabled(!fetch_);
    const bool flashing = session_.station().job() != nullptr;
    flashButton->setEnabled(rowSelected && isCached && !isDownloading && !flashing);
    progress->setHidden(!flashing && downloads.empty() && !fetch_);
    if (!progress->isHidden())
        progress->startAnimation();
    flashProgress->setHidden(!flashing);
}

bool AppController::validateMenuItem(const platform::MenuItem &item) const {
    const QString action = item.action();
    if (action == QLatin1String("load:"))
        return loadButton->isEnabled();
    if (action == QLatin1String("flash:"))
        return flashButton->isEnabled();
    return true;
}

void AppController::tableViewSelectionDidChange() {
    updateButtons();
}

int AppController::numberOfItemsInComboBox() const {
    return repositories.size();
}

QString AppController::comboBoxObjectValueForItemAtIndex(int index) const {
    return repositories.at(index);
}

void AppController::showRepository(const QString &url) {
    if (repositories.append(url))
        repositoryView->reloadData();
    repositoryView->setStringValue(url);
    didchange();
}
