#include "rules/signature_status.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <optional>

namespace signature_status {
namespace {

constexpr QByteArrayView prefix = "[GNUPG:] ";
// ERRSIG's reason code for a key that no keyring holds.
constexpr QByteArrayView missingKey = "9";

// Status lines escape special characters of a user id as %XX; the bytes are UTF-8.
QString decodedUserId(QByteArrayView escaped) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(escaped.toByteArray()));
}

// The text after the first `skip` blank-separated words of `line`.
QByteArrayView restAfter(QByteArrayView line, int skip) {
    for (int word = 0; word < skip; ++word) {
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            return {};
        line = line.sliced(blank + 1);
    }
    return line;
}

// The finding a line adds to `found`, one slot per kind.
void note(QByteArrayView line, std::array<std::optional<Outcome>, Outcome::Error> &found,
          QString &validFingerprint) {
    const QList<QByteArray> words = line.toByteArray().split(' ');
    const QByteArray &keyword = words.first();
    const QString keyId = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
    const auto set = [&](Outcome::Kind kind, const QString &userId) {
        if (!found[kind])
            found[kind] = Outcome{kind, QString(), userId, keyId};
    };
    if (keyword == "GOODSIG")
        set(Outcome::Good, decodedUserId(restAfter(line, 2)));
    else if (keyword == "BADSIG")
        set(Outcome::Bad, decodedUserId(restAfter(line, 2)));
    else if (keyword == "EXPKEYSIG")
        set(Outcome::ExpiredKey, decodedUserId(restAfter(line, 2)));
    else if (keyword == "REVKEYSIG")
        set(Outcome::RevokedKey, decodedUserId(restAfter(line, 2)));
    else if (keyword == "EXPSIG")
        set(Outcome::ExpiredSignature, decodedUserId(restAfter(line, 2)));
    else if (keyword == "ERRSIG" && words.size() > 6 && words[6] == missingKey.toByteArray())
        // Newer versions add the whole fingerprint, which names the key better.
        found[Outcome::UnknownKey] =
            Outcome{Outcome::UnknownKey, QString(), QString(),
                    words.size() > 7 ? QString::fromLatin1(words[7]) : keyId};
    else if (keyword == "NO_PUBKEY")
        set(Outcome::UnknownKey, QString());
    else if (keyword == "VALIDSIG" && words.size() > 1 && validFingerprint.isEmpty())
        // The primary key's fingerprint comes last; older versions give only the signing key's.
        validFingerprint = QString::fromLatin1(words.size() > 10 ? words[10] : words[1]);
}

} // namespace

Outcome read(QByteArrayView statusLines) {
    std::array<std::optional<Outcome>, Outcome::Error> found;
    QString validFingerprint;
    for (const QByteArray &line : statusLines.toByteArray().split('\n')) {
        if (line.startsWith(prefix))
            note(QByteArrayView(line).sliced(prefix.size()).trimmed(), found, validFingerprint);
    }
    if (found[Outcome::Bad])
        return *found[Outcome::Bad];
    if (found[Outcome::Good] && !validFingerprint.isEmpty()) {
        Outcome good = *found[Outcome::Good];
        good.fingerprint = validFingerprint.toUpper();
        return good;
    }
    for (int kind = Outcome::ExpiredKey; kind < Outcome::Error; ++kind) {
        if (found[kind])
            return *found[kind];
    }
    return Outcome{};
}

QString grouped(QStringView hex) {
    QString text;
    for (qsizetype at = 0; at < hex.size(); at += 4) {
        if (at > 0)
            text += QLatin1Char(' ');
        text += hex.mid(at, 4);
    }
    return text;
}

} // namespace signature_status
