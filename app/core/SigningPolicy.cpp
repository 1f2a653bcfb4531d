/*
 * Answers whether an image may be kept or flashed: no value means go ahead, a text is the reason
 * to refuse. Each of the three checks asks required() first and then judges what is known at its
 * stage: nothing signed, one checked signature, or the mark of a cached file. The user's choice
 * lives in the history, the run's own in thisRun_.
 */
#include "core/SigningPolicy.h"

#include "core/SignatureText.h"

#include <QCoreApplication>

SigningPolicy::SigningPolicy(FlashHistory &history, const TrustedKeys &keys)
    : history_(history), keys_(keys) {}

bool SigningPolicy::required() const {
    // A choice made for this run wins in both directions: false here lifts the policy even when
    // the remembered choice is true.
    return thisRun_.value_or(remembered());
}

bool SigningPolicy::remembered() const {
    return history_.requireSignedImages();
}

void SigningPolicy::setRemembered(bool required) {
    history_.setRequireSignedImages(required);
}

void SigningPolicy::setForThisRun(bool required) {
    thisRun_ = required;
}

std::optional<QString> SigningPolicy::unsignedRefusal(const QString &name) const {
    if (!required())
        return std::nullopt;
    return notSigned(name);
}

std::optional<QString>
SigningPolicy::refusal(const QString &name,
                       const std::optional<platform::SignatureMark> &signature) const {
    if (!required() || (signature && signature_text::signedByTrustedKey(*signature, &keys_)))
        return std::nullopt;
    return signature ? notTrusted(name, *signature) : notSigned(name);
}

std::optional<QString>
SigningPolicy::flashRefusal(const QString &name,
                            const std::optional<platform::VerifiedMark> &mark) const {
    if (!required())
        return std::nullopt;
    // Asked before the keys are, since an image without a signature is refused whatever they say.
    // A file never verified gets the same text.
    if (!mark || (!mark->signature && !mark->imageSignature))
        return notSigned(name);
    // The mark says who signed; only the keys as they are now say whether
    // that signer is still trusted.
    if (!keys_.loaded())
        return QCoreApplication::translate("SigningPolicy",
                                           "the trusted keys are still being read, so whether a "
                                           "trusted key signed %1 is not known yet; try again "
                                           "in a moment")
            .arg(name);
    if (signature_text::signedByTrustedKey(*mark, &keys_))
        return std::nullopt;
    // At least one signature exists here, as the check for neither has returned already. The
    // image's own is preferred, as in trustedSignature().
    return notTrusted(name, mark->imageSignature ? *mark->imageSignature : *mark->signature);
}

QString SigningPolicy::notSigned(const QString &name) {
    return QCoreApplication::translate("SigningPolicy",
                                       "%1 is not signed by a trusted key: it has no signature")
        .arg(name);
}

QString SigningPolicy::notTrusted(const QString &name, const platform::SignatureMark &signature) {
    return QCoreApplication::translate("SigningPolicy", "%1 is not signed by a trusted key: %2")
        .arg(name, signature_text::notTrusted(signature));
}
