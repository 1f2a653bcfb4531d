// What the user reads about a verified image's signature: who signed it, or
// why its signature does not make it trusted.
#pragma once

#include "core/TrustedKeys.h"
#include "platform/qt/VerifiedMarks.h"

#include <QString>
#include <optional>

namespace signature_text {

// Whether the mark's checksum file was signed by a trusted key.
// A key that signed it and was trusted then must still be among `keys`
// (when given and read) to count.
bool signedByTrustedKey(const platform::VerifiedMark &mark, const TrustedKeys *keys);
// The same for the outcome of one signature check.
bool signedByTrustedKey(const platform::SignatureMark &signature, const TrustedKeys *keys);

// "Signed by <user id> (<fingerprint>)", for a good signature.
QString signedBy(const signature_status::Outcome &outcome);

// Why a signature that is not bad leaves the image checksum-verified only:
// "signed by an unknown key …; add it under Trusted Keys to trust it".
QString notTrusted(const platform::SignatureMark &signature);

// The status cell's note for a verified image: the signer and the checksum
// file, or the checksum file and why its signature is not trusted.
QString verifiedNote(const platform::VerifiedMark &mark, const TrustedKeys *keys);

} // namespace signature_text
