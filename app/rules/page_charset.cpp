#include "rules/page_charset.h"

namespace page_charset {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

QByteArrayView unquoted(QByteArrayView value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// The label after "charset=" in a Content-Type value written in lower case,
// `lower`, taken from `text`, the same value as written; empty when none.
QByteArray charsetParameter(QByteArrayView text, QByteArrayView lower) {
    for (qsizetype at = lower.indexOf("charset"); at >= 0; at = lower.indexOf("charset", at + 1)) {
        qsizetype value = at + 7;
        while (value < lower.size() && isSpace(lower[value]))
            ++value;
        if (value == lower.size() || lower[value] != '=')
            continue;
        ++value;
        while (value < lower.size() && isSpace(lower[value]))
            ++value;
        qsizetype end = value;
        if (end < lower.size() && (lower[end] == '"' || lower[end] == '\'')) {
            end = lower.indexOf(lower[value], value + 1);
            if (end < 0)
                return {};
            return text.sliced(value + 1, end - value - 1).toByteArray();
        }
        while (end < lower.size() && lower[end] != ';' && !isSpace(lower[end]))
            ++end;
        return text.sliced(value, end - value).toByteArray();
    }
    return {};
}

// One attribute of a tag: its name in lower case and its value as written.
struct Attribute {
    QByteArray name;
    QByteArrayView value;
};

// The attribute at `at` of a tag of `head` (whose lower-case copy is
// `lower`), moving `at` past it; none at the end of the tag.
bool nextAttribute(QByteArrayView head, QByteArrayView lower, qsizetype &at, Attribute &out) {
    while (at < lower.size() && (isSpace(lower[at]) || lower[at] == '/'))
        ++at;
    if (at >= lower.size() || lower[at] == '>')
        return false;
    const qsizetype name = at;
    while (at < lower.size() && !isSpace(lower[at]) && lower[at] != '=' && lower[at] != '>' &&
           lower[at] != '/')
        ++at;
    out.name = lower.sliced(name, at - name).toByteArray();
    out.value = {};
    while (at < lower.size() && isSpace(lower[at]))
        ++at;
    if (at >= lower.size() || lower[at] != '=')
        return true;
    ++at;
    while (at < lower.size() && isSpace(lower[at]))
        ++at;
    if (at < lower.size() && (lower[at] == '"' || lower[at] == '\'')) {
        const qsizetype end = lower.indexOf(lower[at], at + 1);
        const qsizetype stop = end < 0 ? lower.size() : end;
        out.value = head.sliced(at + 1, stop - at - 1);
        at = end < 0 ? stop : end + 1;
        return true;
    }
    const qsizetype value = at;
    while (at < lower.size() && !isSpace(lower[at]) && lower[at] != '>')
        ++at;
    out.value = head.sliced(value, at - value);
    return true;
}

// The charset that the <meta> element whose attributes start at `at`
// declares, or empty; `at` ends past the element.
QByteArray metaCharset(QByteArrayView head, QByteArrayView lower, qsizetype &at) {
    QByteArray charset;
    bool contentType = false;
    QByteArray fromContent;
    Attribute attribute;
    while (nextAttribute(head, lower, at, attribute)) {
        if (attribute.name == "charset" && charset.isEmpty())
            charset = trimmed(unquoted(attribute.value)).toByteArray();
        else if (attribute.name == "http-equiv")
            contentType = trimmed(attribute.value).toByteArray().toLower() == "content-type";
        else if (attribute.name == "content" && fromContent.isEmpty())
            fromContent =
                charsetParameter(attribute.value, attribute.value.toByteArray().toLower());
    }
    if (!charset.isEmpty())
        return charset;
    return contentType ? trimmed(fromContent).toByteArray() : QByteArray();
}

} // namespace

QByteArray fromContentType(QByteArrayView header) {
    const qsizetype parameters = header.indexOf(';');
    if (parameters < 0)
        return {};
    const QByteArrayView text = header.sliced(parameters);
    return trimmed(charsetParameter(text, text.toByteArray().toLower())).toByteArray();
}

QByteArray fromMeta(QByteArrayView head) {
    head = head.first(qMin(head.size(), prescanLength));
    const QByteArray lower = head.toByteArray().toLower();
    qsizetype at = 0;
    while (at < lower.size()) {
        const qsizetype tag = lower.indexOf('<', at);
        if (tag < 0)
            break;
        at = tag + 1;
        if (lower.sliced(tag).startsWith("<!--")) {
            const qsizetype end = lower.indexOf("-->", tag + 4);
            at = end < 0 ? lower.size() : end + 3;
        } else if (lower.sliced(tag).startsWith("<meta") && tag + 5 < lower.size() &&
                   (isSpace(lower[tag + 5]) || lower[tag + 5] == '/')) {
            at = tag + 5;
            const QByteArray charset = metaCharset(head, lower, at);
            if (!charset.isEmpty())
                return charset;
        }
    }
    return {};
}

} // namespace page_charset
