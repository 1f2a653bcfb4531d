#include "core/SignatureText.h"

#include <QCoreApplication>

namespace signature_text {
namespace {

// A key named by its user id and fingerprint, or by its key id alone.
QString keyName(const signature_status::Outcome &outcome) {
    const QString key = signature_status::grouped(
        outcome.fingerprint.isEmpty() ? outcome.keyId : outcome.fingerprint);
    return outcome.userId.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(outcome.userId, key);
}

} // namespace

bool signedByTrustedKey(const platform::VerifiedMark &mark, const TrustedKeys *keys) {
    return mark.signature && signedByTrustedKey(*mark.signature, keys);
}

bool signedByTrustedKey(const platform::SignatureMark &signature, const TrustedKeys *keys) {
    return signature.outcome.kind == signature_status::Outcome::Good &&
           (!keys || !keys->loaded() || keys->trusts(signature.outcome.fingerprint));
}

QString signedBy(const signature_status::Outcome &outcome) {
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
    case signature_status::Outcome::Bad:
    case signature_status::Outcome::Error:
        break;
    }
    return QCoreApplication::translate("SignatureText", "its signature %1 could not be checked: %2")
        .arg(signature.file, signature.error);
}

QString verifiedNote(const platform::VerifiedMark &mark, const TrustedKeys *keys) {
    const QString verified =
        QCoreApplication::translate("SignatureText", "SHA-256 verified against %1")
            .arg(mark.source);
    if (!mark.signature)
        return verified;
    if (signedByTrustedKey(mark, keys))
        return signedBy(mark.signature->outcome) + QStringLiteral("; ") + verified;
    return verified + QStringLiteral("; ") + notTrusted(*mark.signature);
}

} // namespace signature_text
