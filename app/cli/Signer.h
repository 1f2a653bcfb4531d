// Who signed a cached image, as load and flash tell it: the signer of a good
// signature by a trusted key, or why a signature does not make the image
// trusted; for the image's own signature and its checksum file's.
#pragma once

#include "cli/Arguments.h"
#include "cli/Report.h"
#include "core/Session.h"

#include <QString>

namespace cli {

// Returns once the trusted keys have been read, so that a key removed from
// the keyrings no longer counts.
void waitForTrustedKeys(TrustedKeys &keys);

// "Require Signed Images" for this run: on with --require-signed; without
// it, as the user chose in the window.
void applySigningPolicy(const Arguments &arguments, Session &session);

// The refusal's line: the policy's `reason`, then which rule refused
// (--require-signed, or the window's choice) and that it takes only images a
// trusted key signed; `flashing` for flash, else for load.
QString refusalText(const Arguments &arguments, const QString &reason, bool flashing);

// A row for each signature the cached `identifier` was checked with, its own
// first, then its checksum file's: "Signed by …" or "Not trusted: …" for a
// person, a "signature" object for a program. Nothing for an image that has
// neither.
void reportSigner(Session &session, const QString &identifier, Report &report);

} // namespace cli
