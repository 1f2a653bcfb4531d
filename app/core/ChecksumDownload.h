// The download of an image that a scanned listing publishes checksum files
// for: they are fetched first, in the order they are preferred, then the
// image is downloaded and kept only when it has the digest the first usable
// one gives. When none can be used (it cannot be fetched or read, does not
// name the image, or gives it two different digests), the download fails
// with the reason, and the image is not downloaded. A checksum file with a
// detached signature beside it, or one that is clear-signed, has its signature
// checked before its digest is used: a bad signature fails the download with
// the reason, any other outcome goes with the checksum to the verified mark.
// While a detached signature is fetched and checked, the image comes with the
// digest the list gives, and its whole body waits in its part file for the
// verdict; a bad one drops it, nothing kept. A clear-signed list, whose
// digest only its signed text may give, is checked before the image starts.
// While the signing policy applies, a checksum list that a trusted key did not
// sign fails the download before the image is fetched, unless the image has a
// signature of its own, which is then judged once it has been checked.
// An image with a detached signature of its own has it fetched while the
// rest runs; its whole body then waits in its part file until gpgv has
// checked it: a bad signature fails the download and keeps no part, any
// other outcome goes to the verified mark, which an image without a checksum
// file then has too, with the digest of its body as it arrived.
#pragma once

#include "core/ImageSignatureCheck.h"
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

    // Starts with the first of `sources`, in the order they are preferred,
    // and fetches `imageSignature`, the identifier of the image's own
    // signature, if one is linked. Without sources the image is downloaded at
    // once. The download reports to `delegate` as itself.
    ChecksumDownload(QString identifier, QUrl source, QString destination,
                     std::vector<Source> sources, const QString &imageSignature, Fetched &fetched,
                     platform::Services &services, const SigningPolicy &policy,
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
    // What the check of that checksum file's signature found; none when it
    // was not signed.
    const std::optional<platform::SignatureMark> &signature() const { return signature_; }
    // Whether it failed because the signing policy refused its checksum list or its image.
    bool refusedByPolicy() const { return refused_; }
    // The verified mark of the image that arrived: its checksum, or the
    // digest of its body when its own signature was checked without one, and
    // what each signature check found; none when neither was checked.
    std::optional<platform::VerifiedMark> mark() const;

  private:
    // Looks at the next source, fetching it when it is not known yet; starts
    // the image at the first that gives a checksum, and fails after the last.
    void nextSource();
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &result) override;
    // Whether the checksum file has a signature that has not been checked yet.
    static bool needsSignatureCheck(const Source &source, const File &file);
    // Fetches the detached signature, or checks a clear-signed file at once.
    void startSignature(const Source &source, const File &file);
    // Starts the image, held, with the digest the list whose detached
    // signature is being checked gives for it; not while the policy applies,
    // which refuses an image before it is fetched.
    void startImageBesideCheck(const Source &source, const File &file);
    // The list's verdict allows the image started beside its check.
    void listChecked();
    void signatureFetched(const platform::FetchResult &result);
    // Writes the checksum file and its signature where gpgv reads them, and starts it.
    void checkSignature(const QByteArray &signature);
    void signatureCheckDidFinish(platform::SignatureCheck &check,
                                 const platform::SignatureResult &result) override;
    // Takes the checksum `file` gives for the image, or notes why it gives none.
    bool use(const Source &source, const File &file);
    // Fails the download, dropping the image, when the policy refuses it now.
    bool refuse();
    void startImage();
    // Tells the delegate from the event loop, never from the constructor.
    void failLater(const QString &error);
    void downloadDidReceiveDataOfLength(platform::URLDownload &, quint64 length) override;
    // The whole body waits for the list's verdict and its own signature's check.
    void downloadDidArrive(platform::URLDownload &, const QByteArray &sha256) override;
    // Checks the image's own signature over the body that arrived, or keeps it.
    void judgeArrived();
    void imageSignatureChecked(const platform::SignatureMark &mark);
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
    std::unique_ptr<ImageSignatureCheck> imageCheck_; // of the image's own signature, if linked
    std::optional<platform::SignatureMark> imageSignature_; // what that check found
    QByteArray arrived_;                           // the SHA-256 of the body, once it has arrived
    bool awaitingList_ = false;                    // the image started before the list's verdict
    std::optional<QByteArray> mismatch_;           // its body's digest, when that did not match
    std::unique_ptr<platform::URLDownload> image_; // the image, once it is downloaded
    std::unique_ptr<QObject> failure_;             // the context of a pending failure
};
