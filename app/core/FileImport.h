// The import of a local file into the cache as "file://" and its name (Add
// Image…, and the command line's flash of a file). The file is copied beside
// the cache under a hidden name; checked against the first checksum file
// beside it that names it, once that file's own signature (detached beside
// it, or clear-signed) has been checked; checked against its own detached
// signature beside it (NAME.sig or NAME.asc); and only then takes its name in
// the cache, with its verified mark. gpgv runs while the event loop goes on;
// the outcome comes once, from the event loop.
#pragma once

#include "core/ImageCache.h"
#include "core/ImageSignatureCheck.h"
#include "platform/Services.h"
#include "platform/qt/PartFile.h"
#include "rules/checksums.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

class FileImport : private platform::SignatureCheckDelegate {
  public:
    struct Result {
        enum class Outcome {
            Added,         // copied, and verified as far as the files beside it allow
            AlreadyCached, // a file of that name is in the cache
            CopyFailed,    // the name cannot be cached, or the copy failed (`detail`: why)
            Mismatch,      // the copy does not have the digest beside it; it is gone (`detail`)
            BadSignature,  // the file or its checksum file does not match its signature (`detail`)
        };
        Outcome outcome = Outcome::Added;
        QString identifier;
        QString detail;
        QString chosen; // the file that was chosen
    };
    // Called once, from the event loop; it may destroy the import.
    using Done = std::function<void(FileImport &import, const Result &result)>;

    // Starts importing the file `chosen` into `cache`. The copy is made at
    // once; the checks follow.
    FileImport(const QString &chosen, ImageCache &cache, platform::Services &services, Done done);
    ~FileImport() override;
    FileImport(const FileImport &) = delete;
    FileImport &operator=(const FileImport &) = delete;

  private:
    // Takes the first checksum file beside the file that names it; checks its
    // signature first when it has one.
    void findChecksum();
    void signatureCheckDidFinish(platform::SignatureCheck &check,
                                 const platform::SignatureResult &result) override;
    // Compares the digests, then checks the file's own signature, if one lies beside it.
    void checkCopy();
    void imageSignatureChecked(const platform::SignatureMark &mark);
    // Gives the copy its name in the cache, and records its mark.
    void keep();
    // Removes the copy and ends with `outcome`.
    void refuse(Result::Outcome outcome, const QString &detail);
    // Ends with the result, reported from the event loop.
    void finish();

    ImageCache &cache_;
    platform::Services &services_;
    Done done_;
    Result result_;
    QString path_;            // the cache file
    platform::PartFile copy_; // the copy, under a hidden name until it is kept
    QByteArray sha256_;       // the copy's digest
    std::optional<checksums::Expected> checksum_;
    QString listPath_;      // the checksum file that gave it
    QString listSignature_; // its detached signature beside it; empty when clear-signed or none
    std::optional<platform::SignatureMark> signature_;      // what its check found
    std::unique_ptr<QTemporaryDir> checkFiles_;             // the list as read, for gpgv
    std::unique_ptr<platform::SignatureCheck> check_;       // the list's check, while it runs
    std::unique_ptr<ImageSignatureCheck> imageCheck_;       // the file's own, while it runs
    std::optional<platform::SignatureMark> imageSignature_; // what that found
    std::unique_ptr<QObject> pending_;                      // the context of the report
};
