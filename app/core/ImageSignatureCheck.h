// The check of an image's own detached signature (NAME.sig or NAME.asc) over
// the image's whole file, by gpgv through the services: for Load the
// signature is fetched from the repository as soon as the download starts,
// with a checksum file's limits, so that it is there when the body is; for
// Add Image… it is read where it lies. The outcome comes once, from the event
// loop, as the mark of the image's signature.
#pragma once

#include "platform/Services.h"
#include "platform/qt/VerifiedMarks.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class ImageSignatureCheck : private platform::URLFetchDelegate,
                            private platform::SignatureCheckDelegate {
  public:
    using Done = std::function<void(const platform::SignatureMark &)>;

    // Starts fetching the signature at `url`, whose file name is `name`.
    ImageSignatureCheck(platform::Services &services, const QUrl &url, QString name);
    // A signature in the local file at `path`.
    ImageSignatureCheck(platform::Services &services, const QString &path);
    ~ImageSignatureCheck() override;
    ImageSignatureCheck(const ImageSignatureCheck &) = delete;
    ImageSignatureCheck &operator=(const ImageSignatureCheck &) = delete;

    // Checks the file at `path` once the signature is there; `done` follows
    // once, from the event loop, and may destroy this check.
    void check(const QString &path, Done done);

  private:
    void fetchDidFinish(platform::URLFetch &fetch, const platform::FetchResult &result) override;
    // Runs gpgv once both the signature and the file to check are known.
    void start();
    void signatureCheckDidFinish(platform::SignatureCheck &check,
                                 const platform::SignatureResult &result) override;
    void finish(const platform::SignatureMark &mark);

    platform::Services &services_;
    QString name_;
    QString signature_;                         // where gpgv reads the signature, once it is there
    std::optional<QString> unusable_;           // why there is no signature to read
    std::unique_ptr<platform::URLFetch> fetch_; // the signature, while it is fetched
    std::unique_ptr<QTemporaryDir> fetched_;    // what was fetched, for gpgv to read
    QString data_;                              // the file to check, once asked
    Done done_;
    std::unique_ptr<platform::SignatureCheck> check_; // gpgv, while it runs
    std::unique_ptr<QObject> pending_;                // the context of a report without gpgv
};
