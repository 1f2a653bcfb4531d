// The flash jobs: confirmed on the selected cached image, run by the session's
// flash station (which writes the flash history on success), their output
// kept in their phones' tasks and shown as it arrives.
#include "gui/AppController.h"

#include "core/SignatureText.h"
#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/partitions.h"

#include <QFileInfo>
#include <QTimer>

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
const char *const quitQuestionSeveral =
    QT_TRANSLATE_NOOP("AppController", "Flashing is in progress on %1 phones. Quitting now can "
                                       "leave their partitions incomplete.");

} // namespace

void AppController::flash() {
    // While a partition is read to keep it, Flash is Stop.
    if (FlashJob *reading = readingJob()) {
        stopReading(*reading);
        return;
    }
    // A job that runs is never replaced: dropping its task would kill the
    // tool. While the image is hashed again, its question is still to come.
    if (!phoneFree() || recheck_)
        return;
    beginFlash(false);
}

void AppController::flashAllPhones() {
    if (canFlashAllPhones())
        beginFlash(true);
}

bool AppController::canFlashAllPhones() const {
    return imageReady() && session_.phones().phones().size() >= 2 &&
           session_.station().canStart(std::nullopt);
}

void AppController::beginFlash(bool allPhones) {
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
    const std::optional<platform::VerifiedMark> mark =
        session_.cache().marks().recorded(target.imagePath);
    if (!policyAllowsFlash(*identifier, mark))
        return;
    if (!mark) {
        confirmFlash(*identifier, target, allPhones);
        return;
    }
    // A verified image is hashed again first, off the window's thread, which
    // keeps answering; the question comes once the hash is done.
    recheck_ = std::make_unique<BackgroundFileHash>(
        target.imagePath, [this, identifier = *identifier, target,
                           allPhones](const std::optional<QByteArray> &digest) {
            recheck_.reset();
            updateButtons();
            if (stillCached(identifier) && verifiedFileUnchanged(target.imagePath, digest))
                confirmFlash(identifier, target, allPhones);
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

void AppController::confirmFlash(const QString &identifier, const FlashTarget &target,
                                 bool allPhones) {
    const QString name = package::shownFileName(identifier);
    const QString title = partitions::shownTitle(target.tag);
    const std::vector<platform::AttachedPhone> phones = session_.phones().phones();
    const QString what =
        allPhones
            ? tr("%1 will be written into the partition %2 of each of the %3 phones connected.")
                  .arg(name, title)
                  .arg(phones.size())
            : tr("%1 will be written into the partition %2.").arg(name, title);
    bool backUp = session_.history().backUpFirst(target.tag, target.title);
    if (desktop_.runWarningAlertPanel(tr(jobTitle), tr(confirmation), tr("Ok"), tr("Cancel"),
                                      what + signerLine(target.imagePath),
                                      tr("First keep a copy of what the partition holds now"),
                                      backUp) != 1)
        return;
    session_.history().setBackUpFirst(target.title, backUp);
    std::vector<std::optional<QString>> ports;
    if (allPhones) {
        for (const platform::AttachedPhone &phone : session_.phones().phones())
            ports.push_back(phone.portPath);
    } else {
        ports.push_back(flashPort());
    }
    startJobs(target, name, ports, allPhones, backUp);
    updatePhoneTable();
    updateButtons();
}

void AppController::startJobs(const FlashTarget &target, const QString &image,
                              const std::vector<std::optional<QString>> &ports, bool allPhones,
                              bool backUp) {
    for (const std::optional<QString> &port : ports) {
        QString readBackError;
        const QString taskPort = taskPortFor(port);
        // Each job's tools inherit a hold of their own on the desktop's sleep.
        const std::shared_ptr<platform::Inhibitor> held = feedback_.flashStarting(target, image);
        const FlashJob *job = session_.station().start(
            {target, port, outlets_.verifyItem->state() != 0, backUp, taskPort}, readBackError,
            held);
        if (!job) {
            if (!session_.station().job())
                feedback_.flashStopped();
            desktop_.runAlertPanel(tr(jobTitle),
                                   tr("Flashing did not start: there is no temporary folder to "
                                      "read the partition back into (%1).")
                                       .arg(readBackError),
                                   tr("Ok"), QString());
            return;
        }
        taskPorts_[job] = taskPort;
        if (allPhones)
            allPhonesJobs_.insert(job);
        PhoneTask &task = phoneTable_.task(taskPort);
        task = PhoneTask();
        task.state = PhoneTask::State::Writing;
        task.image = image;
        phoneTable_.taskChanged(taskPort);
    }
}

void AppController::verifyAfterWritingChanged() {
    session_.history().setVerifyAfterWriting(outlets_.verifyItem->state() != 0);
}

void AppController::restoreVerifyAfterWriting() {
    outlets_.verifyItem->setState(session_.history().verifyAfterWriting());
}

void AppController::flashJobPhaseStarted(FlashJob &job) {
    const QString port = taskPort(job);
    PhoneTask &task = phoneTable_.task(port);
    switch (job.phaseKind()) {
    case FlashJob::Phase::Backup:
        task.state = PhoneTask::State::Reading;
        break;
    case FlashJob::Phase::Write:
        task.state = PhoneTask::State::Writing;
        break;
    case FlashJob::Phase::ReadBack:
        task.state = PhoneTask::State::Verifying;
        break;
    }
    task.percent.reset();
    phoneTable_.taskChanged(port);
    if (!showsJob(job))
        return;
    outlets_.flashProgress->setLabel(phaseWord(task.state));
    outlets_.flashProgress->setIndeterminate(true);
    // Flash turns into Stop for a read, and back.
    updateButtons();
}

void AppController::flashJobOutput(FlashJob &job, const QString &text) {
    phoneTable_.task(taskPort(job)).log += text;
    if (!showsJob(job))
        return;
    outlets_.logView->appendText(text);
    outlets_.logView->scrollToEnd();
    outlets_.logView->display();
}

void AppController::flashJobProgress(FlashJob &job, double percent) {
    const QString port = taskPort(job);
    phoneTable_.task(port).percent = percent;
    phoneTable_.taskChanged(port);
    if (!showsJob(job))
        return;
    outlets_.flashProgress->setIndeterminate(false);
    outlets_.flashProgress->setDoubleValue(percent);
    feedback_.flashProgress(percent);
}

// The desktop hears of the end once the last job has ended (the station holds
// the job no more); the tools that still run keep the holds they inherited.
bool AppController::lastJobEnded() const {
    return !session_.station().job();
}

void AppController::flashJobSucceeded(FlashJob &job) {
    // A backup alone is not a flash the desktop hears of.
    if (lastJobEnded())
        job.writes() ? feedback_.flashSucceeded() : feedback_.flashStopped();
    if (job.verifies())
        flashJobOutput(job, tr("Verified: the partition read back holds the image, byte for "
                               "byte.\n"));
    endTask(job).state = job.writes() ? PhoneTask::State::Flashed : PhoneTask::State::BackedUp;
    taskPorts_.erase(&job);
    allPhonesJobs_.erase(&job);
    outlets_.table->reloadData();
    updatePhoneTable();
    updateButtons();
}

void AppController::flashJobFailed(FlashJob &job, const FlashFailure &why) {
    // The tool has ended, and the station holds the job no more: a quit
    // during the alert below has nothing to ask.
    qCInfo(lcFlasher).noquote() << "flashing failed:" << why.reason;
    const bool quiet = stationShown() || allPhonesJobs_.count(&job);
    if (lastJobEnded())
        job.writes() ? feedback_.flashFailed(failureMessage(job, why)) : feedback_.flashStopped();
    PhoneTask &task = endTask(job);
    task.state = PhoneTask::State::Failed;
    task.reason = failureReason(job, why);
    outlets_.table->reloadData();
    updatePhoneTable();
    updateButtons();
    // With several phones, each failure is told in its phone's row and log,
    // so that none holds the others up behind an alert.
    if (quiet)
        flashJobOutput(job, failureMessage(job, why) + QLatin1Char('\n'));
    taskPorts_.erase(&job);
    allPhonesJobs_.erase(&job);
    if (quiet)
        return;
    // The tool's last line names its error, such as "Lost device after RESET?".
    desktop_.runAlertPanel(tr(jobTitle), failureMessage(job, why), tr("Ok"), QString(),
                           why.lastLine);
}

PhoneTask &AppController::endTask(const FlashJob &job) {
    const QString port = taskPort(job);
    PhoneTask &task = phoneTable_.task(port);
    task.ended = clock_();
    task.percent.reset();
    phoneTable_.taskChanged(port);
    // A phone off the bus keeps its row for a moment: then it is back, or gone.
    QTimer::singleShot(PhoneTableModel::returnGrace + std::chrono::milliseconds(100),
                       &session_.phones(), [this] { updatePhoneTable(); });
    return task;
}

QString AppController::failureReason(const FlashJob &job, const FlashFailure &why) const {
    if (backupFailed(job, why))
        return backupFailureReason(job, why);
    switch (why.kind) {
    case FlashFailure::Kind::PhoneBusy:
        if (why.holder > 0)
            return tr("another program (process %1) is using the phone").arg(why.holder);
        return tr("another program is using the phone");
    case FlashFailure::Kind::CannotLock:
        return tr("no lock keeps other programs off the phone (%1)").arg(why.reason);
    case FlashFailure::Kind::NotStarted:
        return tr("the flashing tool %1 could not be started (%2)")
            .arg(job.commands().at(why.phase).program, why.reason);
    case FlashFailure::Kind::CannotReadBack:
        return tr("written, but this phone cannot be read back to verify it");
    case FlashFailure::Kind::ReadBackDiffers:
        return tr("the partition read back differs from the image at byte %1").arg(why.offset);
    case FlashFailure::Kind::CannotBackUp:
    case FlashFailure::Kind::BackupEmpty:
    case FlashFailure::Kind::CannotKeep:
    case FlashFailure::Kind::ToolFailed:
        break;
    }
    return why.lastLine.isEmpty() ? tr("the flashing tool failed") : why.lastLine;
}

QString AppController::failureMessage(const FlashJob &job, const FlashFailure &why) const {
    if (backupFailed(job, why))
        return backupFailureMessage(job, why);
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
    case FlashFailure::Kind::CannotBackUp:
    case FlashFailure::Kind::BackupEmpty:
    case FlashFailure::Kind::CannotKeep:
    case FlashFailure::Kind::ToolFailed:
        break;
    }
    return tr(failure);
}

bool AppController::applicationShouldTerminate() {
    const std::size_t jobs = session_.station().jobCount();
    if (jobs == 0)
        return true;
    // A read changes nothing on the phone: it ends without a question.
    FlashJob *only = session_.station().job();
    if (jobs == 1 && only->phaseKind() == FlashJob::Phase::Backup) {
        stopReading(*only);
        return true;
    }
    const QString question = jobs == 1 ? tr(quitQuestion) : tr(quitQuestionSeveral).arg(jobs);
    if (desktop_.runCriticalAlertPanel(tr(jobTitle), question, tr("Keep flashing"), tr("Quit")) ==
        1)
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

QString AppController::signerLine(const QString &imagePath) const {
    const std::optional<platform::VerifiedMark> mark = session_.cache().marks().recorded(imagePath);
    const platform::SignatureMark *signer =
        mark ? signature_text::trustedSignature(*mark, &session_.trustedKeys()) : nullptr;
    if (!signer)
        return QString();
    return QLatin1Char('\n') + signature_text::signedBy(signer->outcome) + QLatin1Char('.');
}

bool AppController::verifiedFileUnchanged(const QString &path,
                                          const std::optional<QByteArray> &now) {
    const std::optional<platform::VerifiedMark> mark =
        session_.cache().changedSinceVerified(path, now);
    if (!mark)
        return true;
    desktop_.runAlertPanel(
        tr("Access Quorvel"),
        tr("The cached file %1 changed since it was verified against %2, so it "
           "is not flashed. Uncache it and load it again.")
            .arg(QFileInfo(path).fileName(), signature_text::verifiedAgainst(*mark)),
        tr("Ok"), QString());
    return false;
}
