/*
 * Turns the text of a checksum file into a table from name to digest, and answers from it for one
 * image. parse() tries each line as a bare digest, a coreutils line and a BSD line in turn, and
 * all three store through add(), where conflicting digests are caught. lookUp() decides when a
 * bare digest may stand in for a named one, and tells a missing name from a contradicted one.
 */
#include "rules/checksums.h"

#include <QRegularExpression>
#include <QStringList>

namespace checksums {
namespace {

constexpr qsizetype digestLength = 64;

bool isHex(QStringView text) {
    if (text.size() != digestLength)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QByteArray digestOf(QStringView hex) {
    // One letter case for all, so that add() does not take the same digest in two spellings for a
    // conflict.
    return hex.toLatin1().toLower();
}

// sha256sum writes "\\" and "\n" for a backslash and a line end in a name.
QString unescaped(QStringView name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // The backslash and the character after it are consumed as a pair, so two backslashes and
        // an "n" give one backslash and an "n", not a line end. A lone backslash at the end stays.
        if (name[i] == u'\\' && i + 1 < name.size()) {
            ++i;
            out += name[i] == u'n' ? QChar(u'\n') : name[i];
        } else {
            out += name[i];
        }
    }
    return out;
}

QString withoutDotSlash(QString name) {
    if (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    return name;
}

// A name given two different digests keeps an empty one: neither can be
// trusted. The same digest again changes nothing.
void add(Table &table, const QString &name, const QByteArray &digest) {
    // An emptied entry stays empty: after digests A, B, A the third differs from the empty value
    // and empties it again.
    const auto known = table.constFind(name);
    if (known == table.constEnd())
        table.insert(name, digest);
    else if (*known != digest)
        table.insert(name, QByteArray());
}

// "HEX  NAME" or "HEX *NAME", with the escape mark before HEX.
bool readCoreutilsLine(QStringView line, Table &table) {
    const bool escaped = line.startsWith(u'\\');
    if (escaped)
        line = line.mid(1);
    // 64 digits, two separators and at least one character of name make 67. The size is tested
    // first, which keeps the indexing after it in range.
    if (line.size() < digestLength + 3 || !isHex(line.left(digestLength)) ||
        line[digestLength] != u' ' ||
        (line[digestLength + 1] != u' ' && line[digestLength + 1] != u'*'))
        return false;
    const QStringView name = line.mid(digestLength + 2);
    add(table, withoutDotSlash(escaped ? unescaped(name) : name.toString()),
        digestOf(line.left(digestLength)));
    return true;
}

// "SHA256 (NAME) = HEX"; OpenSSL writes "SHA256(NAME)= HEX".
bool readBsdLine(QStringView line, Table &table) {
    static const QRegularExpression bsd(
        QStringLiteral("^SHA256 ?\\((.*)\\) ?= ?([0-9A-Fa-f]{64})$"));
    const QRegularExpressionMatch match = bsd.match(line);
    if (!match.hasMatch())
        return false;
    add(table, withoutDotSlash(match.captured(1)), digestOf(match.capturedView(2)));
    return true;
}

} // namespace

Table parse(QStringView text) {
    Table table;
    for (QStringView line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (isHex(line.trimmed()))
            add(table, QString(), digestOf(line.trimmed()));
        else if (!readCoreutilsLine(line, table))
            readBsdLine(line, table);
    }
    return table;
}

QStringList sourcesFor(const QString &name) {
    return {name + QLatin1String(".sha256"), name + QLatin1String(".sha256sum"),
            QStringLiteral("SHA256SUMS")};
}

Lookup lookUp(const Table &table, const QString &source, const QString &name) {
    auto entry = table.constFind(name);
    // A bare digest in "a.bin.sha256" serves "a.bin" but not "b.bin". SHA256SUMS is ruled out by
    // name because sourcesFor() lists it too.
    if (entry == table.constEnd() && source != QLatin1String("SHA256SUMS") &&
        sourcesFor(name).contains(source))
        entry = table.constFind(QString());
    if (entry == table.constEnd())
        return {std::nullopt, Lookup::NotNamed};
    if (entry->isEmpty())
        return {std::nullopt, Lookup::TwoDigests};
    return {*entry, Lookup::Found};
}

std::optional<QByteArray> digestFor(const Table &table, const QString &source,
                                    const QString &name) {
    return lookUp(table, source, name).digest;
}

} // namespace checksums
