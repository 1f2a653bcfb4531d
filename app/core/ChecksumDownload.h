// The download of an image that a scanned listing publishes a checksum file
// for: the checksum file is fetched first, then the image is downloaded and
// kept only when it has the digest the file gives. A checksum file that cannot
// be fetched, or does not name the image, leaves a plain download.
#pragma once

#include "platform/Services.h"
#include "rules/checksums.h"

#include <QHash>
#include <QString>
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
    // The checksum files fetched so far, by identifier; none for one that
    // could not be fetched. Shared by the downloads of one scan, so that each
    // file is fetched once.
    using Fetched = QHash<QString, std::optional<checksums::Table>>;

    // Starts with the first of `sources`, in the order they are preferred.
    // The download reports to `delegate` as itself.
    ChecksumDownload(QString identifier, QUrl source, QString destination,
                     std::vector<Source> sources, Fetched &fetched, platform::Services &services,
                     platform::URLDownloadDelegate &delegate);
    ~ChecksumDownload() override;

    QString url() const override { return identifier_; }
    QString temporaryPath() const override;
    QString description() const override;
    void cancel() override;

    // The checksum the image is checked against, once known; none while the
    // checksum files are fetched, or when none gives one.
    const std::optional<checksums::Expected> &checksum() const { return checksum_; }

  private:
    // Looks at the next source, fetching it when it is not known yet.
    void nextSource();
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &result) override;
    void useTable(const Source &source, const std::optional<checksums::Table> &table);
    void startImage();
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
    std::unique_ptr<platform::URLFetch> fetch_;    // the checksum file, while it is fetched
    std::unique_ptr<platform::URLDownload> image_; // the image, once it is downloaded
};
