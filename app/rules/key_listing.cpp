#include "rules/key_listing.h"

#include <QByteArray>
#include <QList>

namespace key_listing {
namespace {

// Field 10 of a "uid" record escapes special bytes as \xNN; the text is UTF-8.
QString unescaped(const QByteArray &field) {
    QByteArray bytes;
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && field[at + 1] == 'x') {
            bool ok = false;
            const int byte = field.mid(at + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(byte);
                at += 3;
                continue;
            }
        }
        bytes += field[at];
    }
    return QString::fromUtf8(bytes);
}

} // namespace

std::vector<Key> read(QByteArrayView listing) {
    std::vector<Key> keys;
    // A "fpr" or "uid" record belongs to the "pub" before it, subkeys' records to nobody.
    bool inPrimary = false;
    for (const QByteArray &line : listing.toByteArray().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 10)
            continue;
        const QByteArray &type = fields[0];
        if (type == "pub") {
            keys.push_back({});
            inPrimary = true;
            keys.back().revoked = fields[1] == "r";
            if (!fields[6].isEmpty())
                keys.back().expires =
                    QDateTime::fromSecsSinceEpoch(fields[6].toLongLong(), Qt::UTC);
        } else if (type == "sub") {
            inPrimary = false;
        } else if (type == "fpr" && inPrimary && keys.back().fingerprint.isEmpty()) {
            keys.back().fingerprint = QString::fromLatin1(fields[9]).toUpper();
        } else if (type == "uid" && !keys.empty() && keys.back().userId.isEmpty()) {
            keys.back().userId = unescaped(fields[9]);
        }
    }
    return keys;
}

} // namespace key_listing
