// The download of an image that a scanned listing publishes checksum files
// for: they are fetched first, in the order they are preferred, then the
// image is downloaded and kept only when it has the digest the first usable
// one gives. When none can be used (it cannot be fetched or read, does not
// name the image, or gives it two different digests), the download fails
// with the reason, and the image is not downloaded. A checksum file with a
// detached signature beside it, or one that is clear-signed, has its signature
// checked before its digest is used: a bad signature fails the download with
// the reason, any other outcome goes with the checksum to the verified mark.
// While the signing policy applies, a checksum list that a trusted key did not
// sign fails the download before the image is fetched.
#pragma once

#include "core/SigningPolicy.h"
#include "platform/Services.h"
#include "platform/qt/VerifiedMarks.h"
#include "rules/checksums.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class ChecksumDownload : public platform::URLDownload,
                         private platform::URLDownloadDelegate,
                         private platform::URLFetchDelegate,
                         private platform::SignatureCheckDelegate {
  public:
    // A checksum file beside the image: its name and its package identifier.
    struct Source {
        QString name;
        QString identifier;
        QString signature; // the identifier of its detached signature, if one is linked
    };
    // A fetched checksum file: its table, or why it could not be fetched; its
    // bytes as they came, and what its signature check found once it ran.
    struct File {
        std::optional<checksums::Table> table;
        QString error;
        QByteArray bytes;
        std::optional<platform::SignatureMark> signature;
    };
    // The checksum files fetched so far, by identifier. Shared by the
    // downloads of one scan, so that each file is fetched once.
    using Fetched = QHash<QString, File>;

    // Starts with the first of `sources`, in the order they are preferred.
    // The download reports to `delegate` as itself.
    ChecksumDownload(QString identifier, QUrl source, QString destination,
                     std::vector<Source> sources, Fetched &fetched, platform::Services &services,
                     const SigningPolicy &policy, platform::URLDownloadDelegate &delegate);
    ~ChecksumDownload() override;

    QString url() const override { return identifier_; }
    QString temporaryPath() const override;
    QString description() const override;
    qint64 resumedFrom() const override { return image_ ? image_->resumedFrom() : 0; }
    void cancel() override;

    // The checksum the image is checked against, once known; none while the
    // checksum files are fetched, or when none gives one.
    const std::optional<checksums::Expected> &checksum() const { return checksum_; }
    // What the check of that checksum file's signature found; none when it
    // was not signed.
    const std::optional<platform::SignatureMark> &signature() const { return signature_; }
    // Whether it failed because the signing policy refused its checksum list.
    bool refusedByPolicy() const { return refused_; }

  private:
    // Looks at the next source, fetching it when it is not known yet; starts
    // the image at the first that gives a checksum, and fails after the last.
    void nextSource();
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &result) override;
    // Whether the checksum file has a signature that has not been checked yet.
    static bool needsSignatureCheck(const Source &source, const File &file);
    // Fetches the detached signature, or checks a clear-signed file at once.
    void startSignature(const Source &source, const File &file);
    void signatureFetched(const platform::FetchResult &result);
    // Writes the checksum file and its signature where gpgv reads them, and starts it.
    void checkSignature(const QByteArray &signature);
    void signatureCheckDidFinish(platform::SignatureCheck &check,
                                 const platform::SignatureResult &result) override;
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
    const SigningPolicy &policy_;
    platform::URLDownloadDelegate &delegate_;
    std::optional<checksums::Expected> checksum_;
    QStringList problems_;                               // why each source looked at gave none
    std::unique_ptr<platform::URLFetch> fetch_;          // the checksum file, while it is fetched
    std::unique_ptr<platform::URLFetch> signatureFetch_; // its signature, while it is fetched
    std::unique_ptr<platform::SignatureCheck> check_;    // the check, while it runs
    std::unique_ptr<QTemporaryDir> checkFiles_;          // what the check reads
    std::optional<platform::SignatureMark> signature_;
    bool refused_ = false;
    std::unique_ptr<platform::URLDownload> image_; // the image, once it is downloaded
    std::unique_ptr<QObject> failure_;             // the context of a pending failure
};
