// The flash job: fwxfer started from the bundle on the selected cached image,
// its output shown as it arrives, its exit status judged, and the flash
// history written on success.
#include "AppController.h"

#include "package.h"
#include "platform/FileManager.h"
#include "platform/Log.h"

namespace {

// Shown through tr(), in the language of the translation installed.
const char *const jobTitle = QT_TRANSLATE_NOOP("AppController", "Access Quorvel");
const char *const confirmation = QT_TRANSLATE_NOOP(
    "AppController",
    "Do you really want to flash a new image file?\nThis may damage your device!\n\nTo turn on "
    "Flashing mode, press the AUX buton while switching on the Quorvel. Leave the device in the "
    "BOOT menu. If it fails, unplug/replug USB. And try again (twice is better than once).");
const char *const failure = QT_TRANSLATE_NOOP(
    "AppController", "Flashing failed. Try to unplug/replug the USB connection. And, try twice.");
const char *const quitQuestion = QT_TRANSLATE_NOOP(
    "AppController", "Flashing is in progress. Quitting now can leave the partition incomplete.");

} // namespace

void AppController::flash() {
    // A job that runs is never replaced: dropping its task would kill the tool.
    if (flasher)
        return;
    const std::optional<QString> identifier = selectedPackage();
    if (!identifier || downloading(*identifier))
        return;
    const QString path = cachePath(*identifier);
    if (desktop_.runAlertPanel(tr(jobTitle), tr(confirmation), tr("Ok"), tr("Cancel")) != 1)
        return;
    currentFile = path;

    flasher = services_.newTask(*this);
    flasher->setLaunchPath(services_.pathForAuxiliaryExecutable(QStringLiteral("fwxfer")));
    flasher->setArguments({QStringLiteral("-a"),
                           QString::asprintf("%d", region->selectedItem().tag),
                           QStringLiteral("-R"), QStringLiteral("-D"), path});
    flasher->setEnvironment({{QStringLiteral("LD_LIBRARY_PATH"), services_.resourcePath()}});
    qCInfo(lcFlasher).noquote() << flasher->launchPath() << flasher->arguments()
                                << flasher->environment();

    toolOutput_ = Utf8Stream();
    toolProgress_ = FlashProgress(platform::fileSize(path).value_or(0));
    flashProgress->setIndeterminate(true);
    flasher->launch();
    updateButtons();
}

void AppController::readNotification(platform::Task &, const QByteArray &data) {
    if (!data.isEmpty()) {
        qCInfo(lcFlasher, "received %d bytes", int(data.size()));
        showToolOutput(toolOutput_.decode(data));
        toolProgress_.read(data);
        if (const std::optional<double> percent = toolProgress_.percentDone()) {
            flashProgress->setIndeterminate(false);
            flashProgress->setDoubleValue(*percent);
        }
        return;
    }

    qCInfo(lcFlasher, "flashing done");
    showToolOutput(toolOutput_.finish());
    flasher->waitUntilExit();
    // The tool has ended: a quit during the alert below has nothing to ask.
    const std::unique_ptr<platform::Task> ended = std::move(flasher);
    if (ended->terminatedBySignal() || ended->terminationStatus() != 0)
        desktop_.runAlertPanel(tr(jobTitle), tr(failure), tr("Ok"), QString());
    else
        defaults_.setObjectForKey(package::lastPathComponent(currentFile),
                                  region->selectedItem().title);
    table->reloadData();
    endJob();
}

void AppController::taskDidFailToLaunch(platform::Task &, const QString &reason) {
    const QString tool = flasher->launchPath();
    qCWarning(lcFlasher).noquote() << "cannot start" << tool << "-" << reason;
    endJob();
    desktop_.runAlertPanel(
        tr(jobTitle),
        tr("Flashing did not start: the flashing tool %1 could not be started (%2).")
            .arg(tool, reason),
        tr("Ok"), QString());
}

bool AppController::applicationShouldTerminate() {
    if (!flasher)
        return true;
    if (desktop_.runCriticalAlertPanel(tr(jobTitle), tr(quitQuestion), tr("Keep flashing"),
                                       tr("Quit")) == 1)
        return false;
    // The job may have ended while the question was shown.
    if (flasher) {
        const std::unique_ptr<platform::Task> job = std::move(flasher);
        endJob();
        job->terminate();
        job->waitUntilExit();
    }
    return true;
}

void AppController::showToolOutput(const QString &text) {
    if (text.isEmpty())
        return;
    logView->appendText(text);
    logView->scrollToEnd();
    logView->display();
}

void AppController::endJob() {
    flasher.reset();
    currentFile.clear();
    updateButtons();
}
