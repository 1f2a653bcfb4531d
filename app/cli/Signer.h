// Who signed a cached image's checksum file, as load and flash tell it: the
// signer of a good signature by a trusted key, or why the signature does not
// make the image trusted.
#pragma once

#include "cli/Report.h"
#include "core/Session.h"

#include <QString>

namespace cli {

// Returns once the trusted keys have been read, so that a key removed from
// the keyrings no longer counts.
void waitForTrustedKeys(TrustedKeys &keys);

// A row for the signature of the checksum file the cached `identifier` was
// verified against: "Signed by …" or "Not trusted: …" for a person, a
// "signature" object for a program. Nothing when that file was not signed.
void reportSigner(Session &session, const QString &identifier, Report &report);

} // namespace cli
