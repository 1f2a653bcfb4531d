// "Require Signed Images": the Package menu's remembered choice, and the
// alerts of the Load and the Flash that the session's signing policy refuses.
#include "gui/AppController.h"

#include "rules/package.h"

namespace {

bool good(const std::optional<platform::SignatureMark> &signature) {
    return signature && signature->outcome.kind == signature_status::Outcome::Good;
}

} // namespace

// What helps an image the policy refuses to flash. A good signature whose key
// was removed since is trusted again with the key; any other image must come
// again signed by a trusted key. While the keys are still being read, the
// refusal itself says to try again.
QString AppController::flashAdvice(const std::optional<platform::VerifiedMark> &mark) const {
    if (!session_.trustedKeys().loaded())
        return QString();
    if (mark && (good(mark->signature) || good(mark->imageSignature)))
        return tr("To flash it, add the key of its signer under Trusted Keys (Repository menu) "
                  "again, or turn off Require Signed Images (Package menu).");
    return tr("To flash it, uncache it and load it again from a repository that signs it with a "
              "valid key under Trusted Keys (Repository menu), or turn off Require Signed Images "
              "(Package menu).");
}

void AppController::requireSignedImagesChanged() {
    session_.policy().setRemembered(outlets_.requireSignedItem->state() != 0);
}

void AppController::restoreRequireSignedImages() {
    outlets_.requireSignedItem->setState(session_.policy().remembered());
}

void AppController::showLoadRefused(const QString &reason) {
    desktop_.runAlertPanel(
        QStringLiteral("Quorvel Flasher"),
        tr("Not loaded, because Require Signed Images is on: %1.").arg(reason), tr("Ok"), QString(),
        tr("Only an image signed by a valid key under Trusted Keys (Repository menu) is loaded: "
           "add its signer's key there if you trust it, or turn off Require Signed Images "
           "(Package menu)."));
}

bool AppController::policyAllowsFlash(const QString &identifier,
                                      const std::optional<platform::VerifiedMark> &mark) {
    const std::optional<QString> refusal =
        session_.policy().flashRefusal(package::shownFileName(identifier), mark);
    if (!refusal)
        return true;
    desktop_.runAlertPanel(
        tr("Access Quorvel"),
        tr("Not flashed, because Require Signed Images is on: %1.").arg(*refusal), tr("Ok"),
        QString(), flashAdvice(mark));
    return false;
}
