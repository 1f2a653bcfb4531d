#include "cli/Signer.h"

#include "core/SignatureText.h"
#include "rules/package.h"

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

// What a signature signs: the image itself, or its checksum file.
struct Signed {
    QString identifier; // the image's
    QString signs;      // "image" or "checksums"
    QString file;       // the name of the file signed
};

// The signature's row; `notTrusted` says why it does not make the image trusted.
void reportSignature(const Signed &what, const platform::SignatureMark &signature,
                     const QString &notTrusted, const TrustedKeys &keys, Report &report) {
    const bool trusted = signature_text::signedByTrustedKey(signature, &keys);
    const QString reason = trusted ? signature_text::signedBy(signature.outcome) : notTrusted;
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("signature")},
                       {QStringLiteral("identifier"), what.identifier},
                       {QStringLiteral("signs"), what.signs},
                       {QStringLiteral("signed_file"), what.file},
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

} // namespace

void applySigningPolicy(const Arguments &arguments, Session &session) {
    if (arguments.requireSigned)
        session.policy().setForThisRun(true);
}

QString refusalText(const Arguments &arguments, const QString &reason, bool flashing) {
    const QString rule = arguments.requireSigned
                             ? QStringLiteral("--require-signed")
                             : tr("Require Signed Images (on in the window's Package menu)");
    return (flashing ? tr("%1; %2 flashes only images a trusted key signed")
                     : tr("%1; %2 loads only images a trusted key signed"))
        .arg(reason, rule);
}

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
    if (!mark || (!mark->imageSignature && !mark->signature))
        return;
    waitForTrustedKeys(session.trustedKeys());
    const Signed image{identifier, QStringLiteral("image"), package::lastPathComponent(identifier)};
    if (mark->imageSignature)
        reportSignature(image, *mark->imageSignature,
                        signature_text::imageNotTrusted(*mark->imageSignature),
                        session.trustedKeys(), report);
    const Signed list{identifier, QStringLiteral("checksums"), mark->source};
    if (mark->signature)
        reportSignature(list, *mark->signature, signature_text::notTrusted(*mark->signature),
                        session.trustedKeys(), report);
}

} // namespace cli
