#include "cli/Signer.h"

#include "core/SignatureText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>

namespace cli {
namespace {

// lupdate files the texts of tr() calls in the namespace under "cli".
QString tr(const char *text) {
    return QCoreApplication::translate("cli", text);
}

// The outcome for programs, the same in every language.
QString outcomeName(signature_status::Outcome::Kind kind) {
    switch (kind) {
    case signature_status::Outcome::Good:
        return QStringLiteral("good");
    case signature_status::Outcome::ExpiredKey:
        return QStringLiteral("expired-key");
    case signature_status::Outcome::RevokedKey:
        return QStringLiteral("revoked-key");
    case signature_status::Outcome::ExpiredSignature:
        return QStringLiteral("expired-signature");
    case signature_status::Outcome::UnknownKey:
        return QStringLiteral("unknown-key");
    case signature_status::Outcome::Bad:
    case signature_status::Outcome::Error:
        break;
    }
    return QStringLiteral("error");
}

} // namespace

void waitForTrustedKeys(TrustedKeys &keys) {
    if (keys.loaded())
        return;
    QEventLoop loop;
    QObject::connect(&keys, &TrustedKeys::changed, &loop, &QEventLoop::quit);
    loop.exec();
}

void reportSigner(Session &session, const QString &identifier, Report &report) {
    const std::optional<platform::VerifiedMark> mark =
        session.cache().marks().recorded(session.cache().pathOf(identifier));
    if (!mark || !mark->signature)
        return;
    waitForTrustedKeys(session.trustedKeys());
    const platform::SignatureMark &signature = *mark->signature;
    const bool trusted = signature_text::signedByTrustedKey(*mark, &session.trustedKeys());
    const QString reason = trusted ? signature_text::signedBy(signature.outcome)
                                   : signature_text::notTrusted(signature);
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("signature")},
                       {QStringLiteral("identifier"), identifier},
                       {QStringLiteral("checksums"), mark->source},
                       {QStringLiteral("file"), signature.file},
                       {QStringLiteral("trusted"), trusted},
                       {QStringLiteral("outcome"), outcomeName(signature.outcome.kind)},
                       {QStringLiteral("reason"), reason}};
    for (const auto &[key, value] : {std::pair{"fingerprint", signature.outcome.fingerprint},
                                     std::pair{"user_id", signature.outcome.userId},
                                     std::pair{"key_id", signature.outcome.keyId}}) {
        if (!value.isEmpty())
            object.insert(QLatin1String(key), value);
    }
    report.row(trusted ? reason : tr("Not trusted: %1").arg(reason), object);
}

} // namespace cli
