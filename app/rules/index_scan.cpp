#include "rules/index_scan.h"

#include "rules/character_references.h"
#include "rules/listing_date.h"
#include "rules/partitions.h"
#include "rules/repository_link.h"

#include <QStringMatcher>

namespace index_scan {
namespace {

const QString openerText = QStringLiteral("href=\"");
const QString closerText = QStringLiteral("\">");
const QString anchorEndText = QStringLiteral("</a>");
const QString timeText = QStringLiteral("<time datetime=\"");
const QString unknownDate = QStringLiteral("?");

// Whether `marker` stands in `text` at `at`. A plain loop: the markers are
// a few characters long, and a general string comparison costs more per call
// than the whole loop.
bool standsAt(QStringView text, qsizetype at, QStringView marker) {
    if (at < 0 || text.size() - at < marker.size())
        return false;
    for (qsizetype i = 0; i < marker.size(); ++i) {
        if (text[at + i] != marker[i])
            return false;
    }
    return true;
}

// The first `marker` in `text` at or after `from`, found by its first
// character. The closer and the link's "</a>" lie a few dozen characters on,
// where a character search is quicker than a string matcher.
qsizetype findNear(QStringView text, QStringView marker, qsizetype from) {
    for (qsizetype at = text.indexOf(marker.front(), from); at >= 0;
         at = text.indexOf(marker.front(), at + 1)) {
        if (standsAt(text, at, marker))
            return at;
    }
    return -1;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The date and time written as text in `after`, the text from a link's
// closer to the next link opener: past the link's "</a>", blanks and tags
// are passed over, and the text they lead to must begin with a date and
// time. Empty when there is none.
QStringView textDate(QStringView after) {
    qsizetype at = findNear(after, anchorEndText, 0);
    if (at < 0)
        return {};
    at += anchorEndText.size();
    while (at < after.size() && (isBlank(after[at]) || after[at] == u'<')) {
        if (after[at] == u'<') {
            at = after.indexOf(u'>', at);
            if (at < 0)
                return {};
        }
        ++at;
    }
    const QStringView text = after.sliced(at);
    return text.first(listing_date::length(text));
}

// The machine-readable date and time of the first time element in `after`,
// "<time datetime=\" 2026-12-01T09:01:11Z\">", the value's blanks left out.
// Empty when there is none or its value is something else.
QStringView timeElementDate(QStringView after) {
    // The marker is long and the text before it full of tags, where a
    // matcher's skips are quicker than a search for each "<".
    static const QStringMatcher time(timeText);
    qsizetype at = time.indexIn(after, 0);
    if (at < 0)
        return {};
    at += timeText.size();
    while (at < after.size() && isBlank(after[at]))
        ++at;
    const QStringView text = after.sliced(at);
    const qsizetype length = listing_date::machineLength(text);
    qsizetype end = length;
    while (end < text.size() && isBlank(text[end]))
        ++end;
    if (length == 0 || end == text.size() || text[end] != u'"')
        return {};
    return text.first(length);
}

// The listing date in `after`: the date written after the link's "</a>", else
// that of a time element (Caddy's listing writes the size first, then the
// time element), else "?".
QStringView listingDate(QStringView after) {
    const QStringView text = textDate(after);
    if (!text.isEmpty())
        return text;
    const QStringView machine = timeElementDate(after);
    return machine.isEmpty() ? QStringView(unknownDate) : machine;
}

// Whether `c`, the character before "href=", belongs to a longer attribute
// name ("xlink:href", "data-href"): only blanks, quotes and "/" separate
// attributes.
bool continuesAName(QChar c) {
    return !isBlank(c) && c != u'"' && c != u'\'' && c != u'/';
}

// Whether the value of a link names an image, its character references
// decoded ("u-boot&#46;bin").
bool isImageLink(QStringView value) {
    if (!value.contains(u'&'))
        return isImage(value);
    return isImage(character_references::decode(value));
}

} // namespace

bool isImage(QStringView name) {
    static constexpr QStringView suffixes[] = {u".bin", u".tgz", u".gz", u".jffs2"};
    for (QStringView suffix : suffixes) {
        if (standsAt(name, name.size() - suffix.size(), suffix))
            return true;
    }
    return partitions::fitsAny(name.sliced(name.lastIndexOf(u'/') + 1));
}

QString identifier(const QString &repository, QStringView value) {
    const QString decoded = value.contains(u'&') ? character_references::decode(value) : QString();
    const std::optional<QString> name =
        repository_link::nameIn(repository, decoded.isNull() ? value : QStringView(decoded));
    if (!name)
        return QString();
    QString joined;
    joined.reserve(repository.size() + 1 + name->size());
    joined += repository;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    return joined += *name;
}

QString logLine(QStringView date, const QString &identifier) {
    return QStringLiteral("add date=%1 name=%2").arg(date, identifier);
}

namespace {

// The first link opener at or after `from` that is an attribute of its own,
// or -1.
qsizetype findOpener(QStringView page, qsizetype from) {
    // The matcher keeps its skip table across the many searches of a page.
    static const QStringMatcher opener(openerText);
    qsizetype at = opener.indexIn(page, from);
    while (at > 0 && continuesAName(page[at - 1]))
        at = opener.indexIn(page, at + 1);
    return at;
}

// Calls `visit(open, close, next, value)` for every link of `page` in page
// order: where its opener and closer stand, where the next opener stands (or
// -1), and the link value between them.
template <typename Visit> void walkLinks(QStringView page, Visit visit) {
    qsizetype open = findOpener(page, 0);
    while (open >= 0) {
        const qsizetype value = open + openerText.size();
        const qsizetype close = findNear(page, closerText, value);
        if (close < 0)
            break;
        // Every search goes on from the closer, so an opener inside a link
        // value is not taken for the next link.
        const qsizetype next = findOpener(page, close);
        visit(open, close, next, page.mid(value, close - value));
        open = next;
    }
}

} // namespace

std::deque<ImageLink> scan(QStringView page) {
    std::deque<ImageLink> links;
    walkLinks(page, [&](qsizetype open, qsizetype close, qsizetype next, QStringView link) {
        if (!isImageLink(link))
            return;
        const qsizetype end = next < 0 ? page.size() : next;
        links.push_back({open, link, listingDate(page.sliced(close, end - close))});
    });
    return links;
}

std::vector<QStringView> linksNamed(QStringView page, bool (*named)(QStringView fileName)) {
    std::vector<QStringView> links;
    walkLinks(page, [&](qsizetype, qsizetype, qsizetype, QStringView link) {
        if (named(link.sliced(link.lastIndexOf(u'/') + 1)))
            links.push_back(link);
    });
    return links;
}

} // namespace index_scan
