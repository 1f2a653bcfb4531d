// The flash job: confirmed on the selected cached image, run as one FlashJob,
// its output shown as it arrives, and the flash history written from the job
// on success.
#include "gui/AppController.h"

#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/partitions.h"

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
const char *const notStarted = QT_TRANSLATE_NOOP(
    "AppController", "Flashing did not start: the flashing tool %1 could not be started (%2).");
// Kept beside the flash history, whose keys are partition titles without "/".
const QString verifyAfterWritingKey = QStringLiteral("Options/verifyAfterWriting");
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
    // The tool refuses an empty file: the user hears why before anything is
    // asked, not as the tool's failure.
    if (platform::fileSize(target.imagePath) == 0) {
        desktop_.runAlertPanel(tr(jobTitle),
                               tr("The image %1 is empty (0 bytes), so it is not flashed. Uncache "
                                  "it and load or add it again.")
                                   .arg(package::shownFileName(*identifier)),
                               tr("Ok"), QString());
        return;
    }
    if (!verifiedFileUnchanged(target.imagePath))
        return;
    const QString what =
        tr("%1 will be written into the partition %2.")
            .arg(package::shownFileName(*identifier), partitions::shownTitle(partition.tag));
    if (desktop_.runWarningAlertPanel(tr(jobTitle), tr(confirmation), tr("Ok"), tr("Cancel"),
                                      what) != 1)
        return;

    // A job that verifies leaves the phone in DFU mode after the write, reads
    // the partition back there and only then resets it: a reset in between
    // would take the phone off the bus while the read-back looks for it.
    const bool verify = verifyItem->state() != 0;
    std::unique_ptr<ReadBackFile> readBack = verify ? newReadBackFile() : nullptr;
    if (verify && !readBack)
        return;
    std::vector<ToolCommand> commands{writeCommand(target, !verify)};
    if (readBack)
        commands.push_back(readBackCommand(target, readBack->path(),
                                           platform::fileSize(target.imagePath).value_or(0)));
    flasher = std::make_unique<FlashJob>(target, std::move(commands), services_, *this,
                                         std::move(readBack));
    flashProgress->setIndeterminate(true);
    flasher->start();
    updateButtons();
}

ToolCommand AppController::toolCommand(const QStringList &arguments) const {
    return {services_.pathForAuxiliaryExecutable(QStringLiteral("fwxfer")),
            arguments,
            {{QStringLiteral("LD_LIBRARY_PATH"), services_.resourcePath()}}};
}

// With several phones attached, fwxfer is told the chosen one's port; with
// `reset`, the phone goes back to its run-time mode after the write.
ToolCommand AppController::writeCommand(const FlashTarget &target, bool reset) const {
    QStringList arguments = phoneArguments(target);
    if (reset)
        arguments << QStringLiteral("-R");
    return toolCommand(arguments << QStringLiteral("-D") << target.imagePath);
}

std::unique_ptr<ReadBackFile> AppController::newReadBackFile() {
    auto readBack = std::make_unique<ReadBackFile>();
    if (readBack->isValid())
        return readBack;
    desktop_.runAlertPanel(tr(jobTitle),
                           tr("Flashing did not start: there is no temporary folder to read the "
                              "partition back into (%1).")
                               .arg(readBack->errorString()),
                           tr("Ok"), QString());
    return nullptr;
}

ToolCommand AppController::readBackCommand(const FlashTarget &target, const QString &path,
                                           qint64 size) const {
    return toolCommand(phoneArguments(target)
                       << QStringLiteral("-R") << QStringLiteral("-n") << QString::number(size)
                       << QStringLiteral("-U") << path);
}

QStringList AppController::phoneArguments(const FlashTarget &target) const {
    QStringList arguments;
    if (const std::optional<QString> port = portToFlash())
        arguments << QStringLiteral("-p") << *port;
    return arguments << QStringLiteral("-a") << QString::asprintf("%d", target.tag);
}

void AppController::verifyAfterWritingChanged() {
    defaults_.setObjectForKey(verifyItem->state() != 0 ? QStringLiteral("1") : QStringLiteral("0"),
                              verifyAfterWritingKey);
}

void AppController::restoreVerifyAfterWriting() {
    verifyItem->setState(defaults_.objectForKey(verifyAfterWritingKey) == QStringLiteral("1"));
}

void AppController::flashJobPhaseStarted(FlashJob &job) {
    flashProgress->setLabel(job.phase() == 0 ? tr("Writing:") : tr("Verifying:"));
    flashProgress->setIndeterminate(true);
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
    if (job.verifies())
        flashJobOutput(job, tr("Verified: the partition read back holds the image, byte for "
                               "byte.\n"));
    defaults_.setObjectForKey(package::lastPathComponent(job.target().imagePath),
                              job.target().title);
    table->reloadData();
    updateButtons();
}

void AppController::flashJobFailed(FlashJob &job, const FlashFailure &why) {
    // The tool has ended: a quit during the alert below has nothing to ask.
    const std::unique_ptr<FlashJob> ended = std::move(flasher);
    qCInfo(lcFlasher).noquote() << "flashing failed:" << why.reason;
    // The tool's last line names its error, such as "Lost device after RESET?".
    desktop_.runAlertPanel(tr(jobTitle), failureMessage(job, why), tr("Ok"), QString(),
                           why.lastLine);
    table->reloadData();
    updateButtons();
}

QString AppController::failureMessage(const FlashJob &job, const FlashFailure &why) const {
    switch (why.kind) {
    case FlashFailure::Kind::NotStarted:
        return tr(notStarted).arg(job.commands().at(why.phase).program, why.reason);
    case FlashFailure::Kind::CannotReadBack:
        return tr("The image was written, but it cannot be verified: this phone cannot be read "
                  "back (its DFU interface does not offer uploads). Turn off Verify After Writing "
                  "to flash it without verifying.");
    case FlashFailure::Kind::ReadBackDiffers:
        return tr(failure) + QStringLiteral("\n\n") +
               tr("Verifying failed: the partition read back differs from the image at byte %1.")
                   .arg(why.offset);
    case FlashFailure::Kind::ToolFailed:
        break;
    }
    return tr(failure);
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
