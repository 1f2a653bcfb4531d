/*
 * Holds the signature file endings in lists built once, on first use, and recognizes clear-signed
 * text by its header.
 */
#include "rules/signature_files.h"

namespace signature_files {

const QStringList &checksumSignatureEndings() {
    static const QStringList endings{QStringLiteral(".sign"), QStringLiteral(".gpg"),
                                     QStringLiteral(".asc"), QStringLiteral(".sig")};
    return endings;
}

const QStringList &imageSignatureEndings() {
    static const QStringList endings{QStringLiteral(".sig"), QStringLiteral(".asc")};
    return endings;
}

bool isClearSigned(QByteArrayView bytes) {
    // The header must start at the first byte; even a blank line before it gives false.
    return bytes.startsWith("-----BEGIN PGP SIGNED MESSAGE-----");
}

} // namespace signature_files
