#include "rules/character_references.h"

namespace character_references {
namespace {

struct Named {
    QStringView name; // between "&" and ";"
    char16_t character;
};
constexpr Named named[] = {
    {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''},
};

int digitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

// The code point of "#NN" or "#xHH", or -1 when it is no number or more than
// any code point.
char32_t numberOf(QStringView body) {
    if (body.size() < 2 || body[0] != u'#')
        return char32_t(-1);
    const bool hex = body[1] == u'x' || body[1] == u'X';
    const QStringView digits = body.sliced(hex ? 2 : 1);
    if (digits.isEmpty())
        return char32_t(-1);
    char32_t value = 0;
    for (QChar c : digits) {
        const int digit = digitValue(c, hex ? 16 : 10);
        if (digit < 0)
            return char32_t(-1);
        value = value * (hex ? 16 : 10) + char32_t(digit);
        if (value > 0x10FFFF)
            return char32_t(-1);
    }
    return value;
}

bool isNameCharacter(char32_t c) {
    if (c == 0 || c > 0x10FFFF || QChar::isSurrogate(c))
        return false;
    return QChar::category(c) != QChar::Other_Control;
}

// Appends the character of the reference whose text between "&" and ";" is
// `body`; false when it is none.
bool appendReference(QString &out, QStringView body) {
    for (const Named &entry : named) {
        if (body == entry.name) {
            out += QChar(entry.character);
            return true;
        }
    }
    const char32_t code = numberOf(body);
    if (!isNameCharacter(code))
        return false;
    const char32_t characters[] = {code};
    out += QString::fromUcs4(characters, 1);
    return true;
}

} // namespace

QString decode(QStringView text) {
    // The longest reference that names a character, leading zeros aside, is
    // "&#1114111;"; a ";" further on ends no reference, and is not searched
    // for, so that a page of "&" without ";" costs no more than its length.
    constexpr qsizetype longestBody = 10;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype amp = text.indexOf(u'&', at);
        if (amp < 0)
            break;
        out += text.sliced(at, amp - at);
        const QStringView after = text.sliced(amp + 1);
        const qsizetype semicolon = after.first(qMin(after.size(), longestBody + 1)).indexOf(u';');
        if (semicolon >= 0 && appendReference(out, after.first(semicolon))) {
            at = amp + 1 + semicolon + 1;
        } else {
            out += u'&';
            at = amp + 1;
        }
    }
    out += text.sliced(at);
    return out;
}

} // namespace character_references
