// Throw-away OpenPGP keys for the signature tests, made by the real gpg in a
// temporary home folder of their own: a trusted signer, one whose key has
// expired, one whose key was revoked, and a stranger whom no keyring holds.
// The agent gpg starts there is ended when the keys go.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

class SigningKeys {
  public:
    enum Signer { Trusted, Expired, Revoked, Stranger };
    enum Form { Binary, Armoured, ClearSigned };

    SigningKeys();
    ~SigningKeys();
    SigningKeys(const SigningKeys &) = delete;
    SigningKeys &operator=(const SigningKeys &) = delete;

    // Whether every key could be made; the test fails otherwise.
    bool valid() const { return valid_; }
    // A binary keyring with the public keys of every signer but the stranger.
    QString keyring() const { return home_.filePath(QStringLiteral("trusted.gpg")); }
    // One signer's public key, binary or ASCII-armoured.
    QByteArray publicKey(Signer signer, bool armoured) const;
    QString fingerprint(Signer signer) const { return fingerprints_[signer]; }
    static QString userId(Signer signer);

    // A signature of `data` by `signer`: detached (binary or armoured), or the
    // clear-signed text. `expiring` makes a signature that expired long ago.
    QByteArray sign(Signer signer, const QByteArray &data, Form form, bool expiring = false) const;

  private:
    // Runs gpg on the home folder with `arguments` and `input`; its output,
    // or none when it failed.
    std::optional<QByteArray> gpg(const QStringList &arguments,
                                  const QByteArray &input = QByteArray()) const;
    bool make(Signer signer, const QString &clock, const QString &expiry);
    // The public keys, the revoked one with its revocation, for the keyring.
    std::optional<QByteArray> trustedKeys() const;

    QTemporaryDir home_;
    QString fingerprints_[4];
    bool valid_ = false;
};
