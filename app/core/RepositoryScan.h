// The repository scan: fetches a repository's index page, adds the image
// links it finds to the catalogue with their listing dates, and remembers the
// checksum files the page links, their detached signatures and those of the
// images themselves, which the downloads of its images are then verified
// against. One scan runs at a time.
#pragma once

#include "core/Catalogue.h"
#include "core/ChecksumDownload.h"
#include "core/ImageCache.h"
#include "platform/Services.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class RepositoryScan : public QObject, private platform::URLFetchDelegate {
    Q_OBJECT
  public:
    RepositoryScan(platform::Services &services, Catalogue &catalogue, ImageCache &cache);
    ~RepositoryScan() override;

    // Starts fetching the page of the repository text; a scan that runs is
    // stopped first.
    void start(const QString &repository);
    // Stops a running fetch at once and leaves the catalogue as it was.
    void stop();
    bool running() const { return fetch_ != nullptr; }

    // The linked checksum files that may give the image's digest, in the
    // order they are preferred.
    std::vector<ChecksumDownload::Source> checksumSources(const QString &identifier) const;
    // The identifier of the image's linked detached signature, NAME.sig or
    // NAME.asc; empty when the page links none.
    QString imageSignatureOf(const QString &identifier) const;
    // The checksum files fetched since the last scan, shared by the downloads.
    ChecksumDownload::Fetched &checksumFiles() { return checksumFiles_; }
    // The repository text whose page, scanned last, lists no images; empty
    // when the last page listed some or its fetch failed.
    const QString &imagelessPage() const { return imagelessPage_; }

  signals:
    // The page arrived and was scanned, or the fetch failed; `error` says
    // why, none on success. The catalogue was first rebuilt from the cache,
    // then given the page's images.
    void finished(const QString &repository, const std::optional<QString> &error);

  private:
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &page) override;
    // Adds the page's new image links to the catalogue with their dates;
    // answers how many image links of the repository the page has.
    int addImages(const QString &page, const QString &repository);
    // Remembers that the fetched page lists no images, and logs whether it
    // has any link at all.
    void noteImagelessPage(const QString &page);
    // The linked detached signature of a checksum file, or empty.
    QString signatureOf(const QString &checksumFile) const;
    // Remembers the checksum files that the scanned page links, and their signatures.
    void noteChecksumLinks(QStringView page, const QString &repository);

    platform::Services &services_;
    Catalogue &catalogue_;
    ImageCache &cache_;
    std::unique_ptr<platform::URLFetch> fetch_; // the running page fetch, or none
    QString fetchedRepository_;                 // the repository text it was started for
    QSet<QString> checksumLinks_; // identifiers of the page's checksum files and signatures
    ChecksumDownload::Fetched checksumFiles_; // the checksum files fetched since the last scan
    QString imagelessPage_;
};
