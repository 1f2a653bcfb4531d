// The controller of the main window over the session of the core: it drives
// the window's controls (its outlets), carries the window's actions, shows
// what the session reports, and asks the user what the session needs.
#pragma once

#include "core/BackgroundFileHash.h"
#include "core/DesktopFeedback.h"
#include "core/FlashJob.h"
#include "core/Session.h"
#include "gui/PhoneTable.h"
#include "platform/Controls.h"
#include "platform/Desktop.h"
#include "platform/Services.h"
#include "platform/TableView.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AppController : public platform::TableDelegate,
                      public platform::ComboBoxDataSource,
                      public FlashJobDelegate {
    // Every text the controller shows goes through tr(), its English the
    // source text.
    Q_DECLARE_TR_FUNCTIONS(AppController)

  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The controls the controller drives; the window connects them before
    // start-up.
    struct Outlets {
        platform::PopUpButton *region = nullptr; // the partition; tag and flash-history key
        platform::TableView *table = nullptr;    // the package table, over the session's model
        platform::Button *loadButton = nullptr;
        platform::Button *flashButton = nullptr;
        platform::Button *removeButton = nullptr; // titled "Cancel" or "Uncache"
        platform::Button *refreshButton = nullptr;
        platform::TextView *logView = nullptr;           // the flash tool's output
        platform::ProgressIndicator *progress = nullptr; // the busy sign
        platform::ComboBox *repositoryView = nullptr;    // the repository text
        platform::ProgressBar *flashProgress = nullptr;  // how far the flash job has come
        platform::StatusLine *phoneStatus = nullptr;     // the phones attached, their mode, access
        platform::ChoicePopUp *phoneChoice = nullptr;    // which phone to flash, when several are
        platform::ListTable *phoneTable = nullptr;    // each phone and its task, when several are
        platform::StateControl *verifyItem = nullptr; // "Verify After Writing": read back
        platform::StateControl *requireSignedItem = nullptr; // "Require Signed Images"
    };

    // `desktop` answers alerts, the open panel and the workspace; `services`
    // fetches, downloads, starts the tool and knows the bundle.
    AppController(platform::Desktop &desktop, platform::Services &services);

    // The core the window drives.
    Session &session() { return session_; }
    // Where the window's other windows ask their questions too.
    platform::Desktop &desktop() { return desktop_; }
    const Session &session() const { return session_; }
    void setOutlets(const Outlets &outlets) { outlets_ = outlets; }
    const Outlets &outlets() const { return outlets_; }
    // Where the desktop session is set: none until then.
    DesktopFeedback &feedback() { return feedback_; }

    // Start-up and control enabling.
    void awakeFromNib();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void updateButtons();
    bool validateMenuItem(const platform::MenuItem &item) const;
    void tableViewSelectionDidChange() override;
    int numberOfItemsInComboBox() const override;
    QString comboBoxObjectValueForItemAtIndex(int index) const override;
    // Makes `url` the repository text, adding it to the list unless it is
    // there: the repository given on the command line, after start-up.
    void showRepository(const QString &url);

    // The image cache and package identifiers.
    // The cache folder, ending in "/".
    QString cacheFolder() const;
    QString cachePath(const QString &identifier) const;
    QString urlPath(const QString &cacheFile) const;
    QString serverFor(const QString &identifier) const;
    bool cached(const QString &identifier) const;
    bool downloading(const QString &identifier) const;
    // Rebuilds the catalogue from the cache folder.
    void loadCached();

    // The package table: its rows are marked stale and rebuilt at its next
    // reload.
    void filter();
    void didchange();
    void doubleClick(const platform::TableView &sender);

    // Downloads and local import.
    void load();
    void remove();
    void add();
    // The time source of the progress reloads; the steady clock unless a
    // test sets another.
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The repository scan. Refresh starts fetching the repository text's
    // page and scans it when it arrives; while the fetch runs, Refresh reads
    // "Stop" and stops it instead.
    void refresh();
    // Stops a running fetch at once and leaves the catalogue as it was.
    void stopRefresh();
    bool refreshing() const { return session_.scan().running(); }
    // Open in Browser: the repository text in the desktop's browser, or an
    // alert when nothing could open it.
    void go();
    // What the empty table says about the repository text's page: that it
    // lists no images, when its last scan found none; otherwise empty.
    QString emptyTableNote() const;

    // The flash job, run by the session's station, which reports to the
    // controller; the job holds the image, the partition and the tool's
    // command lines.
    void flash();
    // Remembers the state of "Verify After Writing" for the next start, and
    // sets it as it was remembered.
    void verifyAfterWritingChanged();
    void restoreVerifyAfterWriting();
    // The same for "Require Signed Images", the signing policy's choice.
    void requireSignedImagesChanged();
    void restoreRequireSignedImages();
    void flashJobPhaseStarted(FlashJob &job) override;
    void flashJobOutput(FlashJob &job, const QString &text) override;
    void flashJobProgress(FlashJob &job, double percent) override;
    void flashJobBytesRead(FlashJob &job, qint64 bytes) override;
    void flashJobBackedUp(FlashJob &job, const std::optional<QString> &identifier) override;
    void flashJobSucceeded(FlashJob &job) override;
    void flashJobFailed(FlashJob &job, const FlashFailure &failure) override;
    // The alert's message for a job that failed.
    QString failureMessage(const FlashJob &job, const FlashFailure &why) const;
    // Lets go of a running job without a question, for a quit that cannot
    // wait: its tool finishes the transfer on its own and nothing is recorded.
    void leaveFlashRunning();
    // Back Up Partition: reads the partition chosen in the pop-up from the
    // phone Flash is about into the cache, while a phone is attached and no
    // job runs on it.
    void backUp();
    bool canBackUp() const;
    // The phones attached: the status line, the choice and the phone table
    // follow every change.
    void phonesChanged();
    // The user chose a phone in the pop-up.
    void phoneChosen();

    // The flash station: while the phone table is shown (more than one phone
    // in it), its selected row is the phone that Flash writes and whose log
    // and progress the window shows; each phone's job keeps its own log.
    PhoneTableModel &phoneTable() { return phoneTable_; }
    const PhoneTableModel &phoneTable() const { return phoneTable_; }
    // The user chose a row of the phone table.
    void phoneRowChosen();
    // Flash All Phones: one question, then a job for each phone attached, at
    // once, each writing the selected image into the chosen partition.
    void flashAllPhones();
    // With a cached image selected, two or more phones attached and no job
    // running.
    bool canFlashAllPhones() const;

    // Whether the application may quit now. While a job runs it asks first,
    // and on "Quit" ends the tool and waits for it.
    bool applicationShouldTerminate();

  private:
    // The package at the table's selected row, if there is one.
    std::optional<QString> selectedPackage() const;
    // What the table shows: the partition chosen and the repository text.
    CatalogueModel::Filter tableFilter() const;
    // What the session reports.
    void downloadProgressed();
    void downloadFailed(const QString &identifier, const QString &reason);
    // Add Image…'s end: the row, or the alert that says why there is none.
    void imported(const DownloadManager::Import &import);
    void scanFinished(const QString &repository, const std::optional<QString> &error);
    // Appends a line to the log view and scrolls to it.
    void logLine(const QString &text);
    // Whether the package is still in the cache; false, after an alert, when
    // it has gone behind the application's back.
    bool stillCached(const QString &identifier);
    // Whether a cache file with a verified mark still has the digest it was
    // verified with, given `now`, its digest hashed again; false after an
    // alert.
    bool verifiedFileUnchanged(const QString &path, const std::optional<QByteArray> &now);
    // The flash confirmation's line naming the image's signer, when a trusted
    // key signed its checksum file; empty otherwise.
    QString signerLine(const QString &imagePath) const;
    // Whether the signing policy lets the cached image be flashed, as its
    // verified mark `mark` says; false after an alert.
    bool policyAllowsFlash(const QString &identifier,
                           const std::optional<platform::VerifiedMark> &mark);
    // What the alert of such a refusal advises.
    QString flashAdvice(const std::optional<platform::VerifiedMark> &mark) const;
    // The alert for a Load the signing policy refused for `reason`.
    void showLoadRefused(const QString &reason);
    // Flash, or Flash All Phones: the checks before the question.
    void beginFlash(bool allPhones);
    // Asks before writing the target, and starts the jobs on "Ok".
    void confirmFlash(const QString &identifier, const FlashTarget &target, bool allPhones);
    // Starts a job writing `target`, whose shown file name is `image`, for
    // each port; stops, after an alert, when one cannot start.
    void startJobs(const FlashTarget &target, const QString &image,
                   const std::vector<std::optional<QString>> &ports, bool allPhones, bool backUp);
    // A cached image is selected, not downloading, and Flash waits for no hash.
    bool imageReady() const;
    // Whether the phone table is shown.
    bool stationShown() const { return !outlets_.phoneTable->isHidden(); }
    // The phone the window is about while the table is shown: its selected row's.
    QString focusPort() const;
    // Whether Flash may start a job now, for the phone it is about.
    bool phoneFree() const;
    // The port Flash names: the table's phone, or the session's choice.
    std::optional<QString> flashPort() const;
    // The phone table's port under which a job's task is kept.
    QString taskPort(const FlashJob &job) const;
    // Whether the window shows this job's log and progress.
    bool showsJob(const FlashJob &job) const;
    // Updates the phone table's rows and selection, and shows the selected
    // phone's log and progress when it changed.
    void updatePhoneTable();
    void showFocusedTask();
    // Whether no job runs any more, after one has ended.
    bool lastJobEnded() const;
    // Records the job's end in its task.
    PhoneTask &endTask(const FlashJob &job);
    // The short reason the phone table gives for a failure.
    QString failureReason(const FlashJob &job, const FlashFailure &why) const;
    // The phone table's port of a job about to start for `port`: a job told
    // no port is about the only phone.
    QString taskPortFor(const std::optional<QString> &port) const;
    // Whether the job failed while it read the partition to keep it.
    static bool backupFailed(const FlashJob &job, const FlashFailure &why);
    // The progress bar's word for a running task's state.
    QString phaseWord(PhoneTask::State state) const;
    // The job Flash is about while it reads a partition to keep it, or none.
    FlashJob *readingJob() const;
    // Ends that job; nothing is kept and nothing written.
    void stopReading(FlashJob &job);
    // The alert's message for a job whose backup failed.
    QString backupFailureMessage(const FlashJob &job, const FlashFailure &why) const;
    // The phone table's short reason for a job whose backup failed.
    QString backupFailureReason(const FlashJob &job, const FlashFailure &why) const;

    platform::Desktop &desktop_;
    Session session_;
    DesktopFeedback feedback_; // what the desktop hears of the flash jobs and downloads
    Outlets outlets_;
    Clock clock_ = std::chrono::steady_clock::now;
    // The last progress reload of the table, shared by every download.
    std::optional<std::chrono::steady_clock::time_point> last_;
    // The hash, again, of the verified image Flash was pressed for, while it
    // runs; Flash waits for it.
    std::unique_ptr<BackgroundFileHash> recheck_;
    PhoneTableModel phoneTable_;
    std::map<const FlashJob *, QString> taskPorts_; // the task's port of each running job
    std::set<const FlashJob *> allPhonesJobs_;      // those Flash All Phones started
    QString shownPort_; // whose log the log view shows while the table is shown
};
