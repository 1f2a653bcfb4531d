// The download of an image that a scanned listing publishes checksum files
// for: they are fetched first, in the order they are preferred, then the
// image is downloaded and kept only when it has the digest the first usable
// one gives. When none can be used (it cannot be fetched or read, does not
// name the image, or gives it two different digests), the download fails
// with the reason, and the image is not downloaded.
#pragma once

#include "platform/Services.h"
#include "rules/checksums.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class ChecksumDownload : public platform::URLDownload,
                         private platform::URLDownloadDelegate,
                         private platform::URLFetchDelegate {
  public:
    // A checksum file beside the image: its name and its package identifier.
    struct Source {
        QString name;
        QString identifier;
    };
    // A fetched checksum file: its table, or why it could not be fetched.
    struct File {
        std::optional<checksums::Table> table;
        QString error;
    };
    // The checksum files fetched so far, by identifier. Shared by the
    // downloads of one scan, so that each file is fetched once.
    using Fetched = QHash<QString, File>;

    // Starts with the first of `sources`, in the order they are preferred.
    // The download reports to `delegate` as itself.
    ChecksumDownload(QString identifier, QUrl source, QString destination,
                     std::vector<Source> sources, Fetched &fetched, platform::Services &services,
                     platform::URLDownloadDelegate &delegate);
    ~ChecksumDownload() override;

    QString url() const override { return identifier_; }
    QString temporaryPath() const override;
    QString description() const override;
    qint64 resumedFrom() const override { return image_ ? image_->resumedFrom() : 0; }
    void cancel() override;

    // The checksum the image is checked against, once known; none while the
    // checksum files are fetched, or when none gives one.
    const std::optional<checksums::Expected> &checksum() const { return checksum_; }

  private:
    // Looks at the next source, fetching it when it is not known yet; starts
    // the image at the first that gives a checksum, and fails after the last.
    void nextSource();
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &result) override;
    // Takes the checksum `file` gives for the image, or notes why it gives none.
    bool use(const Source &source, const File &file);
    void startImage();
    // Tells the delegate from the event loop, never from the constructor.
    void failLater(const QString &error);
    void downloadDidReceiveDataOfLength(platform::URLDownload &, quint64 length) override;
    void downloadDidFinish(platform::URLDownload &) override;
    void downloadDidFailWithError(platform::URLDownload &, const QString &error) override;
    void downloadDidFailVerification(platform::URLDownload &, const QByteArray &actual) override;

    QString identifier_;
    QUrl source_;
    QString destination_;
    std::vector<Source> sources_;
    std::size_t next_ = 0; // the source looked at next
    Fetched &fetched_;
    platform::Services &services_;
    platform::URLDownloadDelegate &delegate_;
    std::optional<checksums::Expected> checksum_;
    QStringList problems_;                         // why each source looked at gave none
    std::unique_ptr<platform::URLFetch> fetch_;    // the checksum file, while it is fetched
    std::unique_ptr<platform::URLDownload> image_; // the image, once it is downloaded
    std::unique_ptr<QObject> failure_;             // the context of a pending failure
};
