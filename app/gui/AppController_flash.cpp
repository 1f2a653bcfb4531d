// The flash job: confirmed on the selected cached image, run by the session's
// flash station (which writes the flash history on success), its output shown
// as it arrives.
#include "gui/AppController.h"

#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/partitions.h"

#include <QFileInfo>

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
const char *const quitQuestion = QT_TRANSLATE_NOOP(
    "AppController", "Flashing is in progress. Quitting now can leave the partition incomplete.");

} // namespace

void AppController::flash() {
    // A job that runs is never replaced: dropping its task would kill the
    // tool. While the image is hashed again, its question is still to come.
    if (session_.station().job() || recheck_)
        return;
    const std::optional<QString> identifier = selectedPackage();
    if (!identifier || downloading(*identifier))
        return;
    // Nothing is asked, and nothing touches the phone, for an image that has
    // gone from the cache behind the application's back.
    if (!stillCached(*identifier))
        return;
    const platform::PopUpItem partition = outlets_.region->selectedItem();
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
    if (!session_.cache().marks().recorded(target.imagePath)) {
        confirmFlash(*identifier, target);
        return;
    }
    // A verified image is hashed again first, off the window's thread, which
    // keeps answering; the question comes once the hash is done.
    recheck_ = std::make_unique<BackgroundFileHash>(
        target.imagePath,
        [this, identifier = *identifier, target](const std::optional<QByteArray> &digest) {
            recheck_.reset();
            updateButtons();
            if (stillCached(identifier) && verifiedFileUnchanged(target.imagePath, digest))
                confirmFlash(identifier, target);
        });
    updateButtons();
}

bool AppController::stillCached(const QString &identifier) {
    if (cached(identifier))
        return true;
    filter();
    desktop_.runAlertPanel(tr(jobTitle),
                           tr("The image %1 is no longer in the cache. Load or add it again "
                              "to flash it.")
                               .arg(package::shownFileName(identifier)),
                           tr("Ok"), QString());
    return false;
}

void AppController::confirmFlash(const QString &identifier, const FlashTarget &target) {
    const QString what =
        tr("%1 will be written into the partition %2.")
            .arg(package::shownFileName(identifier), partitions::shownTitle(target.tag));
    if (desktop_.runWarningAlertPanel(tr(jobTitle), tr(confirmation), tr("Ok"), tr("Cancel"),
                                      what) != 1)
        return;

    QString readBackError;
    const QList<int> held = feedback_.flashStarting(target, package::shownFileName(identifier));
    if (!session_.station().start(
            {target, session_.phones().portToFlash(), outlets_.verifyItem->state() != 0},
            readBackError, held)) {
        feedback_.flashStopped();
        desktop_.runAlertPanel(tr(jobTitle),
                               tr("Flashing did not start: there is no temporary folder to read "
                                  "the partition back into (%1).")
                                   .arg(readBackError),
                               tr("Ok"), QString());
        return;
    }
    updateButtons();
}

void AppController::verifyAfterWritingChanged() {
    session_.history().setVerifyAfterWriting(outlets_.verifyItem->state() != 0);
}

void AppController::restoreVerifyAfterWriting() {
    outlets_.verifyItem->setState(session_.history().verifyAfterWriting());
}

void AppController::flashJobPhaseStarted(FlashJob &job) {
    outlets_.flashProgress->setLabel(job.phase() == 0 ? tr("Writing:") : tr("Verifying:"));
    outlets_.flashProgress->setIndeterminate(true);
}

void AppController::flashJobOutput(FlashJob &, const QString &text) {
    outlets_.logView->appendText(text);
    outlets_.logView->scrollToEnd();
    outlets_.logView->display();
}

void AppController::flashJobProgress(FlashJob &, double percent) {
    outlets_.flashProgress->setIndeterminate(false);
    outlets_.flashProgress->setDoubleValue(percent);
    feedback_.flashProgress(percent);
}

void AppController::flashJobSucceeded(FlashJob &job) {
    feedback_.flashSucceeded();
    if (job.verifies())
        flashJobOutput(job, tr("Verified: the partition read back holds the image, byte for "
                               "byte.\n"));
    outlets_.table->reloadData();
    updateButtons();
}

void AppController::flashJobFailed(FlashJob &job, const FlashFailure &why) {
    // The tool has ended, and the station holds the job no more: a quit
    // during the alert below has nothing to ask.
    qCInfo(lcFlasher).noquote() << "flashing failed:" << why.reason;
    feedback_.flashFailed(failureMessage(job, why));
    // The tool's last line names its error, such as "Lost device after RESET?".
    desktop_.runAlertPanel(tr(jobTitle), failureMessage(job, why), tr("Ok"), QString(),
                           why.lastLine);
    outlets_.table->reloadData();
    updateButtons();
}

QString AppController::failureMessage(const FlashJob &job, const FlashFailure &why) const {
    switch (why.kind) {
    case FlashFailure::Kind::PhoneBusy:
        if (why.holder > 0)
            return tr("Flashing did not start: another program (process %1) is using the phone. "
                      "Wait until it has finished, then try again.")
                .arg(why.holder);
        return tr("Flashing did not start: another program is using the phone. Wait until it "
                  "has finished, then try again.");
    case FlashFailure::Kind::CannotLock:
        return tr("Flashing did not start: the lock that keeps other programs off the phone "
                  "cannot be made (%1).")
            .arg(why.reason);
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
    if (!session_.station().job())
        return true;
    if (desktop_.runCriticalAlertPanel(tr(jobTitle), tr(quitQuestion), tr("Keep flashing"),
                                       tr("Quit")) == 1)
        return false;
    // The job may have ended while the question was shown. The window
    // closes once the tool has ended.
    if (session_.station().job()) {
        session_.station().terminate();
        feedback_.flashStopped();
        updateButtons();
    }
    return true;
}

void AppController::leaveFlashRunning() {
    if (!session_.station().job())
        return;
    session_.station().abandon();
    feedback_.flashStopped();
    updateButtons();
}

bool AppController::verifiedFileUnchanged(const QString &path,
                                          const std::optional<QByteArray> &now) {
    const std::optional<platform::VerifiedMark> mark =
        session_.cache().changedSinceVerified(path, now);
    if (!mark)
        return true;
    desktop_.runAlertPanel(tr("Access Quorvel"),
                           tr("The cached file %1 changed since it was verified against %2, so it "
                              "is not flashed. Uncache it and load it again.")
                               .arg(QFileInfo(path).fileName(), mark->source),
                           tr("Ok"), QString());
    return false;
}
