// The check of an OpenPGP signature against the trusted keyrings, which runs
// while the event loop goes on, and the delegate it reports its one outcome to.
#pragma once

#include "rules/signature_status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// What is checked: a detached signature of a file, or, without `data`, a
// clear-signed file.
struct SignatureRequest {
    QString signature;    // the path of the signature, or of the clear-signed file
    QString data;         // the path of the file signed; empty for a clear-signed one
    QStringList keyrings; // the keyring files whose keys are trusted
};

struct SignatureResult {
    signature_status::Outcome outcome;
    QByteArray signedText; // a clear-signed file's signed text, when it was checked
    QString error;         // why no check could be made, for the outcome Error
};

// The folders whose keyrings hold the trusted keys: the system's, for keys a
// distribution or vendor ships, and the user's, for keys added under Trusted Keys.
struct KeyringFolders {
    QString system = QStringLiteral("/usr/share/quorvel-flasher/keyrings");
    QString user; // $XDG_DATA_HOME/quorvel-flasher/keyrings
};

class SignatureCheck;

class SignatureCheckDelegate {
  public:
    virtual ~SignatureCheckDelegate() = default;
    // Called once, from the event loop, never from inside the call that
    // started the check; the delegate may destroy the check here.
    virtual void signatureCheckDidFinish(SignatureCheck &check, const SignatureResult &result) = 0;
};

// A running check. Destroying it ends it, and nothing of it is left running.
class SignatureCheck {
  public:
    virtual ~SignatureCheck() = default;
};

} // namespace platform
