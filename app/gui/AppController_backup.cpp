// Back Up Partition: the partition chosen in the pop-up read from the phone
// Flash is about into the cache, as a job of the flash station, and the copy
// kept before a flash when the user asks for it. A read changes nothing on
// the phone, so Flash reads "Stop" while one runs.
#include "gui/AppController.h"

#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/partitions.h"

#include <QLocale>

namespace {

// Only marked for translation here; tr() translates it where the alert is shown.
const char *const jobTitle = QT_TRANSLATE_NOOP("AppController", "Access Quorvel");

} // namespace

bool AppController::canBackUp() const {
    // Where the system gives no word of phones, the tool finds one or says so.
    const bool phoneAttached = !session_.phones().watching() || !session_.phones().phones().empty();
    // While `recheck_` is set, a Flash already pressed is waiting for its hash, so a backup may
    // not start in between.
    return phoneAttached && phoneFree() && !recheck_;
}

// Without a port, a single attached phone at "1-2" gives "1-2"; with none or several the result is
// the empty string, which is then itself the key of the task. readingJob() looks under that key
// too.
QString AppController::taskPortFor(const std::optional<QString> &port) const {
    const std::vector<platform::AttachedPhone> phones = session_.phones().phones();
    return port.value_or(phones.size() == 1 ? phones.front().portPath : QString());
}

// Starts the job first and records it only once it exists, so a failed start leaves the phone
// table as it was. The task port is worked out before the start because the station and the table
// must file the job under the same key.
void AppController::backUp() {
    if (!canBackUp())
        return;
    const platform::PopUpItem partition = outlets_.region->selectedItem();
    const std::optional<QString> port = flashPort();
    const QString taskPort = taskPortFor(port);
    QString folderError;
    const FlashJob *job = session_.station().startBackup(
        {partition.tag, partition.title, port, taskPort}, folderError);
    if (!job) {
        desktop_.runAlertPanel(tr(jobTitle),
                               tr("Backing up did not start: there is no folder in the cache to "
                                  "read the partition into (%1).")
                                   .arg(folderError),
                               tr("Ok"), QString());
        return;
    }
    // Jobs are found again by address, so the entry has to go when the job ends; stopReading()
    // erases it for a job the user stops.
    taskPorts_[job] = taskPort;
    PhoneTask &task = phoneTable_.task(taskPort);
    // A fresh task drops the log and image name left by an earlier job on this port.
    task = PhoneTask();
    task.state = PhoneTask::State::Reading;
    phoneTable_.taskChanged(taskPort);
    updatePhoneTable();
    updateButtons();
}

// With the phone table shown, asks for the selected row's job, otherwise for the station's. A job
// that keeps a copy before writing is returned only during its Backup phase, so Flash stops
// reading "Stop" once the writing begins.
FlashJob *AppController::readingJob() const {
    const FlashStation &station = session_.station();
    FlashJob *job = station.job();
    if (stationShown()) {
        job = station.job(focusPort());
        if (!job)
            job = station.job(QString()); // the job of the only phone there was
    }
    return job && job->phaseKind() == FlashJob::Phase::Backup ? job : nullptr;
}

void AppController::stopReading(FlashJob &job) {
    // The port and the message are taken from the job before stop(); afterwards only its address
    // is used, as a key.
    const QString port = taskPort(job);
    const QString stopped =
        job.writes() ? tr("Stopped while reading the partition: no copy was kept, and nothing "
                          "was written.")
                     : tr("Stopped while reading the partition: no copy was kept.");
    // When the station does not stop the job, its records stay in place and nothing is reported.
    if (!session_.station().stop(job))
        return;
    taskPorts_.erase(&job);
    allPhonesJobs_.erase(&job);
    // With two phones being read, stopping the first tells the desktop nothing; stopping the
    // second does.
    if (lastJobEnded())
        feedback_.flashStopped();
    PhoneTask &task = phoneTable_.task(port);
    task.state = PhoneTask::State::Idle;
    // The line is kept in the task's log in either case, but reaches the log view only if the
    // window is showing this phone.
    task.log += stopped + QLatin1Char('\n');
    phoneTable_.taskChanged(port);
    if (!stationShown() || port == focusPort())
        logLine(stopped);
    updatePhoneTable();
    updateButtons();
}

QString AppController::phaseWord(PhoneTask::State state) const {
    switch (state) {
    case PhoneTask::State::Reading:
        return tr("Reading:");
    case PhoneTask::State::Verifying:
        return tr("Verifying:");
    default:
        break;
    }
    // Any state other than the two above reads as writing, so a new state needs its own case.
    return tr("Writing:");
}

// A read reports bytes, not a percentage, so only the label changes. The units are decimal:
// 1,500,000 bytes read as 1.5 MB in an English locale.
void AppController::flashJobBytesRead(FlashJob &job, qint64 bytes) {
    if (!showsJob(job))
        return;
    outlets_.flashProgress->setLabel(
        tr("Reading: %1").arg(QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat)));
}

// No identifier means an empty partition, which is logged and not treated as a failure. Otherwise
// the copy joins the catalogue before filter(), so that the rebuilt rows can include it.
void AppController::flashJobBackedUp(FlashJob &job, const std::optional<QString> &identifier) {
    const QString partition = partitions::shownTitle(job.target().tag);
    if (!identifier) {
        flashJobOutput(job,
                       tr("The partition %1 holds nothing, so no copy was kept.").arg(partition) +
                           QLatin1Char('\n'));
        return;
    }
    const QString name = package::shownFileName(*identifier);
    // For a backup alone the copy is the task's image; a job that also writes keeps the name of
    // the image being written.
    if (!job.writes())
        phoneTable_.task(taskPort(job)).image = name;
    session_.catalogue().addPackage(*identifier);
    filter();
    flashJobOutput(job,
                   tr("A copy of the partition %1 is in the cache as %2.").arg(partition, name) +
                       QLatin1Char('\n'));
}

// Phase 0 is the read only in a job that backs up. If such a job fails in phase 1, the copy was
// already done and this is false; so it is for a phone that was busy or could not be locked, and
// for a tool that did not start, as nothing was read yet.
bool AppController::backupFailed(const FlashJob &job, const FlashFailure &why) {
    const bool lockedOrNotStarted = why.kind == FlashFailure::Kind::PhoneBusy ||
                                    why.kind == FlashFailure::Kind::CannotLock ||
                                    why.kind == FlashFailure::Kind::NotStarted;
    return job.backsUp() && why.phase == 0 && !lockedOrNotStarted;
}

QString AppController::backupFailureMessage(const FlashJob &job, const FlashFailure &why) const {
    // Added only for a job that was going to write, where the user may wonder about the phone's
    // state; a plain backup has no such doubt.
    const QString nothingWritten =
        job.writes() ? QStringLiteral("\n\n") + tr("Nothing was written.") : QString();
    switch (why.kind) {
    case FlashFailure::Kind::CannotBackUp:
        return tr("This phone does not allow its partitions to be read (its DFU interface does "
                  "not offer uploads), so no copy can be kept.") +
               (job.writes() ? QStringLiteral("\n\n") +
                                   tr("Nothing was written. Turn off \"First keep a copy of what "
                                      "the partition holds now\" to flash without a copy.")
                             : QString());
    case FlashFailure::Kind::BackupEmpty:
        return tr("The partition %1 holds nothing, so there is nothing to back up.")
            .arg(partitions::shownTitle(job.target().tag));
    case FlashFailure::Kind::CannotKeep:
        return tr("The partition was read, but the copy cannot be put into the cache (%1).")
                   .arg(why.reason) +
               nothingWritten;
    default:
        break;
    }
    return tr("Reading the partition failed, so no copy was kept. Try to unplug/replug the USB "
              "connection, and try again.") +
           nothingWritten;
}

// Gives fragments for a table row, in lower case and without advice. The job is not needed because
// the wording is the same whether or not it was to write.
QString AppController::backupFailureReason(const FlashJob &, const FlashFailure &why) const {
    switch (why.kind) {
    case FlashFailure::Kind::CannotBackUp:
        return tr("this phone does not allow its partitions to be read");
    case FlashFailure::Kind::BackupEmpty:
        return tr("the partition holds nothing");
    case FlashFailure::Kind::CannotKeep:
        return tr("the copy cannot be put into the cache (%1)").arg(why.reason);
    default:
        break;
    }
    // For other failures the tool's last line says more than a general text, which is used only
    // when that line is empty.
    return why.lastLine.isEmpty() ? tr("reading the partition failed") : why.lastLine;
}
