// What GnuPG's verifier says about a signature, read from its status lines
// ("[GNUPG:] KEYWORD ARGS", one per line, as its --status-fd writes them).
// Pure: the lines in, one outcome out. Neither the exit status nor the human
// text takes part in the decision.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace signature_status {

struct Outcome {
    enum Kind {
        Good,             // VALIDSIG with GOODSIG: a key of the keyrings made it, over this file
        Bad,              // BADSIG: the file is not the one that was signed
        ExpiredKey,       // EXPKEYSIG: a good signature by a key that has expired
        RevokedKey,       // REVKEYSIG: a good signature by a key that was revoked
        ExpiredSignature, // EXPSIG: a good signature that has expired
        UnknownKey,       // ERRSIG for a missing key, or NO_PUBKEY: no keyring holds the key
        Error,            // nothing above: no signature, or one that cannot be checked
    };
    Kind kind = Error;
    QString fingerprint; // the signer's primary key fingerprint (Good), upper-case hex
    QString userId;      // the signer's user id, for every kind that names one
    QString keyId;       // the key id the signature names (UnknownKey and the others)
};

// The outcome of one verification's status lines. A file with several
// signatures is Bad when any is bad, else Good when any is good; otherwise the
// first other finding counts, in the order of the kinds above.
Outcome read(QByteArrayView statusLines);

// A fingerprint or key id in groups of four digits: "1234 5678 9ABC …".
QString grouped(QStringView hex);

} // namespace signature_status
