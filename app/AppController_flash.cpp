// The flash job: confirmed on the selected cached image, run as one FlashJob,
// its output shown as it arrives, and the flash history written from the job
// on success.
#include "AppController.h"

#include "package.h"
#include "partitions.h"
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
    // Nothing is asked, and nothing touches the phone, for an image that has
    // gone from the cache behind the application's back.
    if (!cached(*identifier)) {
        filter();
        desktop_.runAlertPanel(tr(jobTitle),
                               tr("The image %1 is no longer in the cache. Load or add it again "
                                  "to flash it.")
                                   .arg(package::shownFileName(*identifier)),
                               tr("Ok"), QString());
        return;
    }
    const platform::PopUpItem partition = region->selectedItem();
    const FlashTarget target{cachePath(*identifier), partition.tag, partition.title};
    if (!verifiedFileUnchanged(target.imagePath))
        return;
    const QString what =
        tr("%1 will be written into the partition %2.")
            .arg(package::shownFileName(*identifier), partitions::shownTitle(partition.tag));
    if (desktop_.runWarningAlertPanel(tr(jobTitle), tr(confirmation), tr("Ok"), tr("Cancel"),
                                      what) != 1)
        return;

    flasher = std::make_unique<FlashJob>(target, std::vector<ToolCommand>{writeCommand(target)},
                                         services_, *this);
    flashProgress->setIndeterminate(true);
    flasher->start();
    updateButtons();
}

ToolCommand AppController::toolCommand(const QStringList &arguments) const {
    return {services_.pathForAuxiliaryExecutable(QStringLiteral("fwxfer")),
            arguments,
            {{QStringLiteral("LD_LIBRARY_PATH"), services_.resourcePath()}}};
}

// With several phones attached, fwxfer is told the chosen one's port.
ToolCommand AppController::writeCommand(const FlashTarget &target) const {
    QStringList arguments;
    if (const std::optional<QString> port = portToFlash())
        arguments << QStringLiteral("-p") << *port;
    arguments << QStringLiteral("-a") << QString::asprintf("%d", target.tag) << QStringLiteral("-R")
              << QStringLiteral("-D") << target.imagePath;
    return toolCommand(arguments);
}

void AppController::flashJobOutput(FlashJob &, const QString &text) {
    logView->appendText(text);
    logView->scrollToEnd();
    logView->display();
}

void AppController::flashJobProgress(FlashJob &, double percent) {
    flashProgress->setIndeterminate(false);
    flashProgress->setDoubleValue(percent);
}

void AppController::flashJobSucceeded(FlashJob &job) {
    const std::unique_ptr<FlashJob> ended = std::move(flasher);
    defaults_.setObjectForKey(package::lastPathComponent(job.target().imagePath),
                              job.target().title);
    table->reloadData();
    updateButtons();
}

void AppController::flashJobFailed(FlashJob &job, const FlashFailure &why) {
    // The tool has ended: a quit during the alert below has nothing to ask.
    const std::unique_ptr<FlashJob> ended = std::move(flasher);
    qCInfo(lcFlasher).noquote() << "flashing failed:" << why.reason;
    const QString message =
        why.kind == FlashFailure::Kind::NotStarted
            ? tr("Flashing did not start: the flashing tool %1 could not be started (%2).")
                  .arg(job.commands().at(why.phase).program, why.reason)
            : tr(failure);
    // The tool's last line names its error, such as "Lost device after RESET?".
    desktop_.runAlertPanel(tr(jobTitle), message, tr("Ok"), QString(), why.lastLine);
    table->reloadData();
    updateButtons();
}

bool AppController::applicationShouldTerminate() {
    if (!flasher)
        return true;
    if (desktop_.runCriticalAlertPanel(tr(jobTitle), tr(quitQuestion), tr("Keep flashing"),
                                       tr("Quit")) == 1)
        return false;
    // The job may have ended while the question was shown.
    if (flasher) {
        const std::unique_ptr<FlashJob> job = std::move(flasher);
        updateButtons();
        job->terminate();
    }
    return true;
}

void AppController::leaveFlashRunning() {
    if (!flasher)
        return;
    const std::unique_ptr<FlashJob> job = std::move(flasher);
    job->abandon();
    updateButtons();
}
