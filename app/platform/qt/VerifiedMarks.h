// The digests of cached images that were verified against a checksum file,
// or whose own signature was checked, kept in the settings beside the flash
// history under the cache file's name, with the file's size and modification
// time at that moment.
#pragma once

#include "rules/signature_status.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <optional>

namespace platform {

// What the check of a signature found: of the checksum file, or of the image
// itself. Its outcome is never Bad (such an image is not kept).
struct SignatureMark {
    QString file; // the signature's file name, "SHA256SUMS.sign" or "u-boot-1.bin.sig"
    signature_status::Outcome outcome; // the signer, or why it is not trusted
    QString error;                     // why it could not be checked, for the outcome Error
};

struct VerifiedMark {
    QByteArray sha256; // 64 lower-case hex digits
    // The checksum file's name, "SHA256SUMS" for instance; empty when none
    // gave the digest, which is then the body's as it was downloaded, and
    // the image's own signature is what was checked.
    QString source;
    qint64 size = 0;
    qint64 modified = 0;                         // milliseconds since the epoch
    std::optional<SignatureMark> signature;      // the checksum file's; none when it was not signed
    std::optional<SignatureMark> imageSignature; // the image's own, NAME.sig or NAME.asc
};

class VerifiedMarks {
  public:
    VerifiedMarks();
    // Records the mark of the file at `path` (its name is the key) as it is
    // now; its size and modification time are taken from the file.
    void record(const QString &path, const VerifiedMark &mark);
    // The mark recorded for the file's name, whether or not the file still
    // matches it.
    std::optional<VerifiedMark> recorded(const QString &path) const;
    // The mark, only while the file's size and modification time are still
    // those it was verified with.
    std::optional<VerifiedMark> current(const QString &path) const;
    void forget(const QString &path);

  private:
    void recordSignature(const QString &group, const std::optional<SignatureMark> &signature);
    std::optional<SignatureMark> signatureOf(const QString &group) const;

    QSettings settings_;
};

} // namespace platform
