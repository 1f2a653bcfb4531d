// The names under which OpenPGP signatures are published beside the files
// they sign, and how a clear-signed file starts. Pure.
#pragma once

#include <QByteArrayView>
#include <QStringList>

namespace signature_files {

// The endings of a checksum file's detached signature, in the order they
// are preferred: ".sign" (Debian), ".gpg" (Ubuntu), ".asc", ".sig".
const QStringList &checksumSignatureEndings();
// The endings of an image's own detached signature, in the order they are
// preferred: ".sig" (binary, as a rule) and ".asc" (armoured).
const QStringList &imageSignatureEndings();
// Whether a file's bytes are an OpenPGP signed message (clear-signed text).
bool isClearSigned(QByteArrayView bytes);

} // namespace signature_files
