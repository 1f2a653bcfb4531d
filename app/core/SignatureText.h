// What the user reads about a verified image's signatures, of its checksum
// file and of the image itself: who signed it, or why a signature does not
// make it trusted.
#pragma once

#include "core/TrustedKeys.h"
#include "platform/qt/VerifiedMarks.h"

#include <QString>
#include <optional>

namespace signature_text {

// The mark's good signature by a trusted key: the image's own, else its
// checksum file's; none when neither is. A key that signed it and was
// trusted then must still be among `keys` (when given and read) to count.
const platform::SignatureMark *trustedSignature(const platform::VerifiedMark &mark,
                                                const TrustedKeys *keys);
// Whether the image, or the checksum file it was verified against, was
// signed by a trusted key.
bool signedByTrustedKey(const platform::VerifiedMark &mark, const TrustedKeys *keys);
// The same for the outcome of one signature check.
bool signedByTrustedKey(const platform::SignatureMark &signature, const TrustedKeys *keys);

// "Signed by <user id> (<fingerprint>)", for a good signature.
QString signedBy(const signature_status::Outcome &outcome);

// Why a signature that is not bad leaves the image checksum-verified only:
// "signed by an unknown key …; add it under Trusted Keys to trust it".
QString notTrusted(const platform::SignatureMark &signature);
// The same for the image's own signature, named so that it is not taken for
// the checksum file's: "u-boot-1.bin.sig: signed by an unknown key …".
QString imageNotTrusted(const platform::SignatureMark &signature);

// Why a file fails its detached signature: "NAME does not match its
// signature NAME.sig: it was changed after it was signed".
QString changedAfterSigning(const QString &name, const QString &signature);
// Why a clear-signed file fails its signature.
QString clearSignedTextChanged(const QString &name);

// The file the mark's digest was checked against: the checksum file, or,
// for an image with none, its own signature.
QString verifiedAgainst(const platform::VerifiedMark &mark);

// The status cell's note for a verified image: the signer, the checksum file
// (or that there was none), and why each other signature is not trusted.
QString verifiedNote(const platform::VerifiedMark &mark, const TrustedKeys *keys);

} // namespace signature_text
