// The download manager: the running downloads into the cache, each known by
// its package identifier; the checksum each is verified against, from the
// checksum files the scan found; the verified mark of each image that
// arrives; why the last download of a package failed, until it is loaded
// again or uncached; the refusals of "Require Signed Images"; and the
// imports of local files, checked against the files beside them.
#pragma once

#include "core/FileImport.h"
#include "core/ImageCache.h"
#include "core/RepositoryScan.h"
#include "core/SigningPolicy.h"
#include "platform/Services.h"
#include "rules/checksums.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class DownloadManager : public QObject, public platform::URLDownloadDelegate {
    Q_OBJECT
  public:
    DownloadManager(platform::Services &services, ImageCache &cache, RepositoryScan &scan,
                    const SigningPolicy &policy);
    ~DownloadManager() override;

    // Starts downloading the package into the cache, verified when the scan
    // found a checksum file for it; false, doing nothing, for a package that
    // cannot be cached, is cached or is downloading. While the signing policy
    // applies, a package with nothing signed linked is refused at once: true,
    // and `failed` follows from the event loop.
    bool load(const QString &identifier);
    // Cancels the package's running download, which leaves nothing behind,
    // not even a part to resume; false when none runs.
    bool cancel(const QString &identifier);
    // Takes a running download into the list, as load() does with the ones
    // it starts; it reports to this manager.
    void track(std::unique_ptr<platform::URLDownload> download);

    const std::vector<std::unique_ptr<platform::URLDownload>> &downloads() const {
        return downloads_;
    }
    // The running download of the package, if there is one.
    platform::URLDownload *downloadFor(const QString &identifier) const;
    bool downloading(const QString &identifier) const { return downloadFor(identifier); }

    // Why the package's last download failed, if it did; for one that left a
    // part to resume (in this run or an earlier one), how far it came.
    std::optional<QString> failureOf(const QString &identifier) const;
    void forgetFailure(const QString &identifier);
    // Whether that failure was the signing policy's refusal.
    bool refusedByPolicy(const QString &identifier) const { return refused_.contains(identifier); }
    // "interrupted at 280 MB of 300 MB — Load resumes" for a part kept.
    static QString interruptedText(const platform::KeptPart &part);

    // The import of a local file into the cache as "file://" and its name
    // (FileImport.h): starts it, and `imported` follows from the event loop.
    using Import = FileImport::Result;
    void importFile(const QString &chosen);
    bool importing() const { return !imports_.empty(); }

    // The message of a download or import whose digest is not the expected one.
    static QString mismatchText(const QString &name, const checksums::Expected &checksum,
                                const QByteArray &actual);

    void downloadDidReceiveDataOfLength(platform::URLDownload &download, quint64 length) override;
    void downloadDidFinish(platform::URLDownload &download) override;
    void downloadDidFailWithError(platform::URLDownload &download, const QString &error) override;
    void downloadDidFailVerification(platform::URLDownload &download,
                                     const QByteArray &actual) override;

  signals:
    // More of the package has arrived.
    void progressed(const QString &identifier);
    // The package is in the cache.
    void finished(const QString &identifier);
    // The package's download ended without its file, for `reason`.
    void failed(const QString &identifier, const QString &reason);
    // An import has ended, as `result` says.
    void imported(const FileImport::Result &result);

  private:
    // One line for the log: every running download.
    QString describe() const;
    // Takes the download out of the list, which ends it.
    void drop(const platform::URLDownload &download);
    // Fails the load of the package, from the event loop, for the policy's `reason`.
    void refuseLater(const QString &identifier, const QString &reason);

    platform::Services &services_;
    ImageCache &cache_;
    RepositoryScan &scan_;
    const SigningPolicy &policy_;
    std::vector<std::unique_ptr<platform::URLDownload>> downloads_;
    std::vector<std::unique_ptr<FileImport>> imports_; // the running imports
    QHash<QString, QString> failures_;                 // identifier -> why its last download failed
    QSet<QString> refused_; // those whose failure the policy's refusal was
};
