// "Require Signed Images": while the policy applies, an image is kept in the
// cache by Load and written by Flash only when a key that is trusted now made
// a good signature of it (of the checksum list that gives its digest, or its
// own detached signature, checked over the whole body before it is kept). The
// user's choice is remembered with the flash history and is off until turned
// on; a run may apply the policy, or not, without changing that choice.
//
// Both faces use it through the session:
//   session.policy().setRemembered(on)  the window's menu item, kept for the next runs
//   session.policy().setForThisRun(on)  the command line's --require-signed: this run only
//   Load: DownloadManager asks the policy itself. A package the scan noted
//         nothing signed for is refused before anything is fetched; one whose
//         checksum list is not signed by a trusted key fails once the list is
//         checked, before the image is fetched. Either way nothing is cached,
//         downloads().failed reports it, downloads().refusedByPolicy(id) tells
//         it from other failures and failureOf(id) holds the reason. An
//         image with a signature of its own is judged once the whole body
//         has arrived and that signature has been checked.
//   Flash: flashRefusal(name, cache.marks().recorded(path)) first; when it
//         gives none, the digest is checked as for every verified image
//         (BackgroundFileHash, then cache.changedSinceVerified(path, digest)).
#pragma once

#include "core/FlashHistory.h"
#include "core/TrustedKeys.h"
#include "platform/qt/VerifiedMarks.h"

#include <QString>
#include <optional>

class SigningPolicy {
  public:
    // Both must outlive the policy.
    SigningPolicy(FlashHistory &history, const TrustedKeys &keys);

    // Whether the policy applies now: as this run was told, else as the user chose.
    bool required() const;
    // The user's choice, remembered across runs.
    bool remembered() const;
    void setRemembered(bool required);
    // Applies the policy, or not, for the rest of this run; nothing is remembered.
    void setForThisRun(bool required);

    // Why the image `name` may not be loaded when nothing signed is linked
    // for it; none while the policy does not apply.
    std::optional<QString> unsignedRefusal(const QString &name) const;
    // Why the image `name`, whose digest comes from a checksum list whose
    // signature check found `signature` (none: not signed), may not be
    // cached; none when the policy does not apply or a trusted key signed it.
    std::optional<QString> refusal(const QString &name,
                                   const std::optional<platform::SignatureMark> &signature) const;
    // Why the cached image `name`, verified as `mark` says (none: never
    // verified), may not be flashed; none when the policy does not apply or
    // a key trusted now signed it. Its digest is checked apart.
    std::optional<QString> flashRefusal(const QString &name,
                                        const std::optional<platform::VerifiedMark> &mark) const;

  private:
    static QString notSigned(const QString &name);
    static QString notTrusted(const QString &name, const platform::SignatureMark &signature);

    FlashHistory &history_;
    const TrustedKeys &keys_;
    std::optional<bool> thisRun_; // the run's own choice, when it was given one
};
