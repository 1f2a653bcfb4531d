#include "rules/percent_decoding.h"

#include <QByteArray>

namespace percent_decoding {
namespace {

int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The byte of the escape at `at`, or -1 when no "%XX" stands there.
int escapedByte(QStringView text, qsizetype at) {
    if (text.size() - at < 3 || text[at] != u'%')
        return -1;
    const int high = hexValue(text[at + 1]);
    const int low = hexValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The well-formed UTF-8 sequences: the lead bytes of each length and the
// range of the byte after the lead, which rules out overlong forms,
// surrogates and code points above U+10FFFF. Later bytes are 0x80..0xBF.
struct Lead {
    uchar first, last;
    uchar secondLow, secondHigh;
    int length;
};
constexpr Lead leads[] = {
    {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The length of the well-formed UTF-8 sequence at `at` of `bytes`, or 0.
qsizetype sequenceLength(const QByteArray &bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    for (const Lead &lead : leads) {
        if (byte(at) < lead.first || byte(at) > lead.last)
            continue;
        if (bytes.size() - at < lead.length)
            return 0;
        if (lead.length > 1 && (byte(at + 1) < lead.secondLow || byte(at + 1) > lead.secondHigh))
            return 0;
        for (qsizetype i = at + 2; i < at + lead.length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return 0;
        }
        return lead.length;
    }
    return 0;
}

// Appends the decoding of one run of escapes, `written`, whose bytes are
// `bytes`: each well-formed sequence that is no control character as its
// character, any other byte as its escape.
void appendRun(QString &out, QStringView written, const QByteArray &bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, at);
        const QString character =
            length > 0 ? QString::fromUtf8(bytes.constData() + at, length) : QString();
        if (length > 0 && character.front().category() != QChar::Other_Control) {
            out += character;
            at += length;
        } else {
            out += written.sliced(3 * at, 3);
            ++at;
        }
    }
}

} // namespace

QString decode(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        QByteArray bytes;
        const qsizetype start = at;
        for (int byte = escapedByte(text, at); byte >= 0; byte = escapedByte(text, at)) {
            bytes += char(byte);
            at += 3;
        }
        if (bytes.isEmpty())
            out += text[at++];
        else
            appendRun(out, text.sliced(start, at - start), bytes);
    }
    return out;
}

} // namespace percent_decoding
