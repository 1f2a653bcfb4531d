/*
 * Decides whether a verified mark carries a signature that counts as trusted, and words the result
 * for the user. The decision rests on signedByTrustedKey() for a single signature;
 * trustedSignature() applies it to the two a mark can hold, and verifiedNote() builds its line
 * from that choice. Nothing is kept between calls: the answer depends on the mark and on the keys
 * as they are at that moment, so the same mark can read differently after a key is removed.
 */
#include "core/SignatureText.h"

#include <QCoreApplication>

namespace signature_text {
namespace {

// A key named by its user id and fingerprint, or by its key id alone.
QString keyName(const signature_status::Outcome &outcome) {
    // The key id stands in when the outcome has no fingerprint, so that the text still names some
    // key.
    const QString key = signature_status::grouped(
        outcome.fingerprint.isEmpty() ? outcome.keyId : outcome.fingerprint);
    return outcome.userId.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(outcome.userId, key);
}

} // namespace

const platform::SignatureMark *trustedSignature(const platform::VerifiedMark &mark,
                                                const TrustedKeys *keys) {
    // The result points into the mark and is valid no longer than it, so do not pass a temporary
    // and keep the pointer. The image's own signature is asked first and wins when both would
    // count.
    if (mark.imageSignature && signedByTrustedKey(*mark.imageSignature, keys))
        return &*mark.imageSignature;
    if (mark.signature && signedByTrustedKey(*mark.signature, keys))
        return &*mark.signature;
    return nullptr;
}

bool signedByTrustedKey(const platform::VerifiedMark &mark, const TrustedKeys *keys) {
    return trustedSignature(mark, keys) != nullptr;
}

bool signedByTrustedKey(const platform::SignatureMark &signature, const TrustedKeys *keys) {
    // Without keys, or before they are first read, a good outcome counts by itself. A caller that
    // needs the answer of the current keys must check loaded() first, as
    // SigningPolicy::flashRefusal() does.
    return signature.outcome.kind == signature_status::Outcome::Good &&
           (!keys || !keys->loaded() || keys->trusts(signature.outcome.fingerprint));
}

QString signedBy(const signature_status::Outcome &outcome) {
    // Both values go into one arg() call, which fills the places in a single pass: a user id that
    // happens to contain %2 is shown as it is. Two chained calls would put the fingerprint into
    // it.
    return QCoreApplication::translate("SignatureText", "Signed by %1 (%2)")
        .arg(outcome.userId, signature_status::grouped(outcome.fingerprint));
}

QString notTrusted(const platform::SignatureMark &signature) {
    const signature_status::Outcome &outcome = signature.outcome;
    switch (outcome.kind) {
    case signature_status::Outcome::UnknownKey:
        return QCoreApplication::translate(
                   "SignatureText",
                   "signed by an unknown key %1; add it under Trusted Keys to trust it")
            .arg(keyName(outcome));
    case signature_status::Outcome::ExpiredKey:
        return QCoreApplication::translate("SignatureText",
                                           "signed by the key %1, which has expired")
            .arg(keyName(outcome));
    case signature_status::Outcome::RevokedKey:
        return QCoreApplication::translate("SignatureText",
                                           "signed by the key %1, which was revoked")
            .arg(keyName(outcome));
    case signature_status::Outcome::ExpiredSignature:
        return QCoreApplication::translate("SignatureText", "its signature %1 by %2 has expired")
            .arg(signature.file, keyName(outcome));
    case signature_status::Outcome::Good:
        return QCoreApplication::translate("SignatureText",
                                           "signed by %1, whose key is no longer trusted")
            .arg(keyName(outcome));
    // These two leave the switch for the text after it, the one that quotes signature.error.
    case signature_status::Outcome::Bad:
    case signature_status::Outcome::Error:
        break;
    }
    return QCoreApplication::translate("SignatureText", "its signature %1 could not be checked: %2")
        .arg(signature.file, signature.error);
}

QString changedAfterSigning(const QString &name, const QString &signature) {
    return QCoreApplication::translate(
               "SignatureText",
               "%1 does not match its signature %2: it was changed after it was signed")
        .arg(name, signature);
}

QString clearSignedTextChanged(const QString &name) {
    return QCoreApplication::translate("SignatureText",
                                       "the signature of %1 does not match its text: it was "
                                       "changed after it was signed")
        .arg(name);
}

// The texts that name their file already are left as they are.
QString imageNotTrusted(const platform::SignatureMark &signature) {
    // This choice follows the wording in notTrusted(): the three kinds listed give the signature's
    // file name there, the others do not. A text changed there to name the file, or to stop naming
    // it, has to move here as well, or the name appears twice or not at all.
    switch (signature.outcome.kind) {
    case signature_status::Outcome::ExpiredSignature:
    case signature_status::Outcome::Bad:
    case signature_status::Outcome::Error:
        return notTrusted(signature);
    default:
        return QStringLiteral("%1: %2").arg(signature.file, notTrusted(signature));
    }
}

QString verifiedAgainst(const platform::VerifiedMark &mark) {
    // Empty when the mark has neither a checksum file nor a signature of the image's own.
    if (mark.source.isEmpty() && mark.imageSignature)
        return mark.imageSignature->file;
    return mark.source;
}

QString verifiedNote(const platform::VerifiedMark &mark, const TrustedKeys *keys) {
    const platform::SignatureMark *signer = trustedSignature(mark, keys);
    QStringList parts;
    if (signer)
        parts << signedBy(signer->outcome);
    // Tests the source itself and not verifiedAgainst(), so an image verified by its own trusted
    // signature alone reads "Signed by … (…); SHA-256 not checked against a checksum file".
    parts << (mark.source.isEmpty()
                  ? QCoreApplication::translate("SignatureText",
                                                "SHA-256 not checked against a checksum file")
                  : QCoreApplication::translate("SignatureText", "SHA-256 verified against %1")
                        .arg(mark.source));
    if (mark.signature && signer != &*mark.signature)
        parts << notTrusted(*mark.signature);
    if (mark.imageSignature && signer != &*mark.imageSignature)
        parts << imageNotTrusted(*mark.imageSignature);
    return parts.join(QStringLiteral("; "));
}

} // namespace signature_text
