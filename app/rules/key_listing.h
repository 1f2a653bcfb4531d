// The keys gpg lists with --with-colons (its documented machine format):
// each public key's fingerprint, first user id, expiry and revocation. Pure.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <vector>

namespace key_listing {

struct Key {
    QString fingerprint;  // of the primary key, upper-case hex
    QString userId;       // the first user id, unescaped
    QDateTime expires;    // invalid when it never expires
    bool revoked = false; // the listing holds its revocation

    bool expiredAt(const QDateTime &now) const { return expires.isValid() && expires <= now; }
};

// The keys of `listing`, in its order.
std::vector<Key> read(QByteArrayView listing);

} // namespace key_listing
