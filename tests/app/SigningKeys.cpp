/*
 * Makes four throwaway signing keys in a temporary GnuPG home and signs test data with them by
 * running gpg. The constructor generates the keys, then writes a keyring of three of them, one
 * expired and one revoked; Stranger stays out, so its signatures come from an unknown key. Signing
 * and exporting pick keys by the fingerprints recorded at generation, so they depend on the
 * constructor having succeeded.
 */
#include "SigningKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// gpg's faked clock for the keys that must have expired by now.
const QString longAgo = QStringLiteral("--faked-system-time=20200101T000000");
// Falls after Trusted's creation in January, so a signature made then with a one-day life lapsed
// on 2 June 2020.
const QString laterThatYear = QStringLiteral("--faked-system-time=20200601T000000");

QByteArray run(const QString &home, const QStringList &arguments, const QByteArray &input,
               bool &ok) {
    QProcess gpg;
    gpg.start(QStringLiteral("gpg"),
              QStringList{QStringLiteral("--homedir"), home, QStringLiteral("--batch"),
                          QStringLiteral("--yes"), QStringLiteral("--no-tty")} +
                  arguments);
    gpg.write(input);
    // gpg reads its data from standard input and would wait for more until the timeout without
    // this end of file.
    gpg.closeWriteChannel();
    ok = gpg.waitForFinished(60000) && gpg.exitStatus() == QProcess::NormalExit &&
         gpg.exitCode() == 0;
    if (!ok)
        qWarning("gpg %s failed: %s", qPrintable(arguments.join(u' ')),
                 gpg.readAllStandardError().constData());
    return gpg.readAllStandardOutput();
}

// gpg leaves an agent running in the background for each home; it has to be stopped while that
// folder still exists.
void endAgent(const QString &home) {
    QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), home,
                                                  QStringLiteral("--kill"), QStringLiteral("all")});
}

} // namespace

SigningKeys::SigningKeys() : home_(QDir::tempPath() + QStringLiteral("/qf-keys-XXXXXX")) {
    // The chain stops at the first key that fails. Expired, created on 1 January 2020 for one day,
    // lapsed on 2 January; Revoked and Stranger start at the real time and are good for a year.
    valid_ = home_.isValid() && make(Trusted, longAgo, QStringLiteral("never")) &&
             make(Expired, longAgo, QStringLiteral("1d")) &&
             make(Revoked, QString(), QStringLiteral("1y")) &&
             make(Stranger, QString(), QStringLiteral("1y"));
    const std::optional<QByteArray> keys = valid_ ? trustedKeys() : std::nullopt;
    QFile file(keyring());
    valid_ = keys && file.open(QIODevice::WriteOnly) && file.write(*keys) == keys->size();
}

SigningKeys::~SigningKeys() {
    endAgent(home_.path());
}

// Indexed by the signer's value, so the names must keep the order of the enumeration.
QString SigningKeys::userId(Signer signer) {
    static const char *const names[] = {
        "Trusted Signer <trusted@example.org>", "Expired Signer <expired@example.org>",
        "Revoked Signer <revoked@example.org>", "Stranger <stranger@example.org>"};
    return QString::fromLatin1(names[signer]);
}

std::optional<QByteArray> SigningKeys::gpg(const QStringList &arguments,
                                           const QByteArray &input) const {
    bool ok = false;
    QByteArray output = run(home_.path(), arguments, input, ok);
    return ok ? std::optional(output) : std::nullopt;
}

bool SigningKeys::make(Signer signer, const QString &clock, const QString &expiry) {
    QStringList arguments{QStringLiteral("--passphrase"), QString()};
    if (!clock.isEmpty())
        arguments << clock;
    arguments << QStringLiteral("--quick-gen-key") << userId(signer) << QStringLiteral("ed25519")
              << QStringLiteral("sign") << expiry;
    if (!gpg(arguments))
        return false;
    const std::optional<QByteArray> listing =
        gpg({QStringLiteral("--with-colons"), QStringLiteral("--list-keys"), userId(signer)});
    for (const QByteArray &line : listing.value_or(QByteArray()).split('\n')) {
        if (line.startsWith("fpr:")) {
            // The fingerprint is the tenth colon-separated field, hence index 9. The first such
            // line belongs to the primary key; those of any subkeys would follow it.
            fingerprints_[signer] = QString::fromLatin1(line.split(':').value(9));
            return true;
        }
    }
    return false;
}

std::optional<QByteArray> SigningKeys::trustedKeys() const {
    // The revocation goes into a copy of the public keys only, so that the
    // revoked key can still sign here, as it did before it was revoked.
    const QTemporaryDir copy(QDir::tempPath() + QStringLiteral("/qf-keys-XXXXXX"));
    const std::optional<QByteArray> keys = gpg({QStringLiteral("--export"), fingerprints_[Trusted],
                                                fingerprints_[Expired], fingerprints_[Revoked]});
    // gpg writes this revocation certificate by itself when it generates a key.
    QFile certificate(home_.filePath(QStringLiteral("openpgp-revocs.d/") + fingerprints_[Revoked] +
                                     QStringLiteral(".rev")));
    if (!keys || !copy.isValid() || !certificate.open(QIODevice::ReadOnly))
        return std::nullopt;
    // gpg stores it with a ':' before its armour, against an import by mistake.
    const QByteArray revocation = certificate.readAll().replace("\n:-----", "\n-----");
    bool ok = false;
    // The keys go in before the revocation, which can only be applied to a key already present.
    run(copy.path(), {QStringLiteral("--import")}, *keys, ok);
    if (ok)
        run(copy.path(), {QStringLiteral("--import")}, revocation, ok);
    const QByteArray revoked = ok ? run(copy.path(), {QStringLiteral("--export")}, {}, ok) : "";
    // Runs on failure too, and before the return deletes the copy's folder.
    endAgent(copy.path());
    return ok ? std::optional(revoked) : std::nullopt;
}

// Exports from the signing home, so Revoked comes without its revocation here, unlike in the
// keyring. Empty when gpg fails.
QByteArray SigningKeys::publicKey(Signer signer, bool armoured) const {
    QStringList arguments;
    if (armoured)
        arguments << QStringLiteral("--armor");
    arguments << QStringLiteral("--export") << fingerprints_[signer];
    return gpg(arguments).value_or(QByteArray());
}

QByteArray SigningKeys::sign(Signer signer, const QByteArray &data, Form form,
                             bool expiring) const {
    QStringList arguments{QStringLiteral("--local-user"), fingerprints_[signer]};
    // An expired key cannot sign today, so the clock goes back to the day it was valid.
    if (signer == Expired)
        arguments << longAgo;
    if (expiring)
        arguments << laterThatYear << QStringLiteral("--default-sig-expire")
                  << QStringLiteral("1d");
    if (form == Armoured)
        arguments << QStringLiteral("--armor");
    arguments << (form == ClearSigned ? QStringLiteral("--clear-sign")
                                      : QStringLiteral("--detach-sign"));
    return gpg(arguments, data).value_or(QByteArray());
}
