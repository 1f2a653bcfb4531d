// The controller of the main window over the session of the core: it answers
// the window's data-source and delegate questions, carries the window's
// actions, and shows what the session reports and asks what it needs.
#pragma once

#include "core/ChecksumDownload.h"
#include "core/FlashJob.h"
#include "core/Session.h"
#include "platform/Controls.h"
#include "platform/Desktop.h"
#include "platform/Services.h"
#include "platform/TableView.h"
#include "rules/UniqueList.h"
#include "rules/checksums.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Extra facts about a scanned image; its one key is "date", the listing date.
// A map, because a hash table of one entry takes kilobytes, and a scan may
// record a hundred thousand of them.
using InfoRecord = QMap<QString, QString>;

class AppController : public platform::TableDataSource,
                      public platform::TableDelegate,
                      public platform::ComboBoxDataSource,
                      public platform::URLDownloadDelegate,
                      public platform::URLFetchDelegate,
                      public FlashJobDelegate {
    // Every text the controller shows goes through tr(), its English the
    // source text.
    Q_DECLARE_TR_FUNCTIONS(AppController)

  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `desktop` answers alerts, the open panel and the workspace; `services`
    // fetches, downloads, starts the tool and knows the bundle.
    AppController(platform::Desktop &desktop, platform::Services &services)
        : desktop_(desktop), services_(services), session_(services) {}

    // The core the window drives.
    Session &session() { return session_; }
    const Session &session() const { return session_; }

    // The fields. The window connects the outlets, from `region` to
    // `phoneChoice`; every field is empty until then and until start-up.
    platform::PopUpButton *region = nullptr; // the partition; tag and flash-history key
    platform::TableView *table = nullptr;    // the package table
    platform::Button *loadButton = nullptr;
    platform::Button *flashButton = nullptr;
    platform::Button *removeButton = nullptr; // titled "Cancel" or "Uncache"
    platform::Button *refreshButton = nullptr;
    platform::TextView *logView = nullptr;           // the flash tool's output
    platform::ProgressIndicator *progress = nullptr; // the busy sign
    platform::ComboBox *repositoryView = nullptr;    // the repository text
    platform::ProgressBar *flashProgress = nullptr;  // how far the flash job has come
    platform::StatusLine *phoneStatus = nullptr;     // the phones attached, their mode and access
    platform::ChoicePopUp *phoneChoice = nullptr;    // which phone to flash, when several are
    platform::StateControl *verifyItem = nullptr;    // "Verify After Writing": read back
    UniqueList repositories;                         // the combo box's list; never shrinks
    UniqueList packages;                             // the catalogue, each identifier once
    QHash<QString, InfoRecord> moreInfo;             // identifier -> info record
    std::optional<QStringList> filtered;             // the table's rows; none means stale
    std::vector<std::unique_ptr<platform::URLDownload>> downloads; // running downloads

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
    void loadCached();
    // Rebuilds the catalogue from the identifiers cached.
    void loadCached(const QStringList &identifiers);

    // The package table.
    void filter();
    void didchange();
    int numberOfRowsInTableView() override;
    std::optional<QString> tableViewObjectValue(const QString &column, int row) override;
    // The whole identifier of a "package" cell, which may show only its last
    // path component, cut short; why the download failed, for a "Failed"
    // status cell.
    std::optional<QString> tableViewToolTip(const QString &column, int row) override;
    void doubleClick(const platform::TableView &sender);

    // Downloads and local import.
    void load();
    void remove();
    void add();
    void downloadDidReceiveDataOfLength(platform::URLDownload &download, quint64 length) override;
    void downloadDidFinish(platform::URLDownload &download) override;
    void downloadDidFailWithError(platform::URLDownload &download, const QString &error) override;
    void downloadDidFailVerification(platform::URLDownload &download,
                                     const QByteArray &actual) override;
    // The time source of the progress reloads; the steady clock unless a
    // test sets another.
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The repository scan. Refresh starts fetching the repository text's
    // page and scans it when it arrives; while the fetch runs, Refresh reads
    // "Stop" and stops it instead.
    void refresh();
    // Stops a running fetch at once and leaves the catalogue as it was.
    void stopRefresh();
    bool refreshing() const { return fetch_ != nullptr; }
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &page) override;
    void go(platform::StateControl &sender);

    // The flash job, run by the session's station, which reports to the
    // controller; the job holds the image, the partition and the tool's
    // command lines.
    void flash();
    // Remembers the state of "Verify After Writing" for the next start, and
    // sets it as it was remembered.
    void verifyAfterWritingChanged();
    void restoreVerifyAfterWriting();
    void flashJobPhaseStarted(FlashJob &job) override;
    void flashJobOutput(FlashJob &job, const QString &text) override;
    void flashJobProgress(FlashJob &job, double percent) override;
    void flashJobSucceeded(FlashJob &job) override;
    void flashJobFailed(FlashJob &job, const FlashFailure &failure) override;
    // The alert's message for a job that failed.
    QString failureMessage(const FlashJob &job, const FlashFailure &why) const;
    // Lets go of a running job without a question, for a quit that cannot
    // wait: its tool finishes the transfer on its own and nothing is recorded.
    void leaveFlashRunning();
    // The phones attached: the status line and the choice follow every change.
    void phonesChanged();
    // The user chose a phone in the pop-up.
    void phoneChosen();

    // Whether the application may quit now. While a job runs it asks first,
    // and on "Quit" ends the tool and waits for it.
    bool applicationShouldTerminate();

  private:
    // The entry of `filtered` at `row`, or at the table's selected row, if
    // there is one.
    std::optional<QString> packageAt(int row) const;
    std::optional<QString> selectedPackage() const;
    void rebuildFiltered();
    // A row's status, and the word the status column shows for it.
    enum class Status { None, Flashed, Loading, Cached, Failed };
    Status statusOf(const QString &identifier) const;
    static QString statusText(Status status);
    QString sizeOf(const QString &identifier) const;
    // The running download of the package, if there is one.
    platform::URLDownload *downloadFor(const QString &identifier) const;
    // Takes the download out of `downloads`, which ends it.
    void dropDownload(const platform::URLDownload &download);
    // Adds the page's new image links to the catalogue with their dates.
    void addImages(const QString &page, const QString &repository);
    // Checksums.
    // Remembers the checksum files that the scanned page links.
    void noteChecksumLinks(QStringView page, const QString &repository);
    // The linked checksum files that may give the image's digest, in the
    // order they are preferred.
    std::vector<ChecksumDownload::Source> checksumSources(const QString &identifier) const;
    // The digest that a checksum file beside a local file gives for it.
    std::optional<checksums::Expected> localChecksumFor(const QString &path) const;
    // Hashes the imported copy at `path` when a checksum lies beside
    // `chosen`; false, with the copy removed and the user told, on a mismatch.
    bool verifyImport(const QString &chosen, const QString &path);
    QString mismatchText(const QString &name, const checksums::Expected &checksum,
                         const QByteArray &actual) const;
    // The status cell's note for a cached image: its verified mark.
    std::optional<QString> checksumNote(const QString &identifier) const;
    // Hashes a cache file that has a verified mark again; false, after an
    // alert, when it no longer has the digest it was verified with.
    bool verifiedFileUnchanged(const QString &path);

    platform::Desktop &desktop_;
    platform::Services &services_;
    QSet<QString> checksumLinks_;             // identifiers of the scanned page's checksum files
    ChecksumDownload::Fetched checksumFiles_; // the checksum files fetched since the last scan
    Clock clock_ = std::chrono::steady_clock::now;
    // The last progress reload of the table, shared by every download.
    std::optional<std::chrono::steady_clock::time_point> last_;
    // Why the last download of a package failed, until it is loaded again or
    // uncached.
    QHash<QString, QString> failures_;
    std::unique_ptr<platform::URLFetch> fetch_; // the running page fetch, or none
    QString fetchedRepository_;                 // the repository text it was started for
    Session session_;
};
