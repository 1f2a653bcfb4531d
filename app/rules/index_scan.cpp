#include "rules/index_scan.h"

#include "rules/listing_date.h"
#include "rules/partitions.h"

#include <QStringMatcher>

namespace index_scan {
namespace {

const QString openerText = QStringLiteral("href=\"");
const QString closerText = QStringLiteral("\">");
const QString anchorEndText = QStringLiteral("</a>");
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

// The listing date in `after`, the text from a link's closer to the next link
// opener: past the link's "</a>", blanks and tags are passed over, and the
// text they lead to must begin with a date and time.
QStringView listingDate(QStringView after) {
    qsizetype at = findNear(after, anchorEndText, 0);
    if (at < 0)
        return unknownDate;
    at += anchorEndText.size();
    while (at < after.size() && (isBlank(after[at]) || after[at] == u'<')) {
        if (after[at] == u'<') {
            at = after.indexOf(u'>', at);
            if (at < 0)
                return unknownDate;
        }
        ++at;
    }
    const QStringView text = after.sliced(at);
    const qsizetype length = listing_date::length(text);
    return length > 0 ? text.first(length) : QStringView(unknownDate);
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
    QString joined;
    joined.reserve(repository.size() + 1 + value.size());
    joined += repository;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    return joined += value;
}

QString logLine(QStringView date, const QString &identifier) {
    return QStringLiteral("add date=%1 name=%2").arg(date, identifier);
}

namespace {

// Calls `visit(open, close, next, value)` for every link of `page` in page
// order: where its opener and closer stand, where the next opener stands (or
// -1), and the link value between them.
template <typename Visit> void walkLinks(QStringView page, Visit visit) {
    // The matcher keeps its skip table across the many searches of a page.
    static const QStringMatcher opener(openerText);

    qsizetype open = opener.indexIn(page, 0);
    while (open >= 0) {
        const qsizetype value = open + openerText.size();
        const qsizetype close = findNear(page, closerText, value);
        if (close < 0)
            break;
        // Every search goes on from the closer, so an opener inside a link
        // value is not taken for the next link.
        const qsizetype next = opener.indexIn(page, close);
        visit(open, close, next, page.mid(value, close - value));
        open = next;
    }
}

} // namespace

std::deque<ImageLink> scan(QStringView page) {
    std::deque<ImageLink> links;
    walkLinks(page, [&](qsizetype open, qsizetype close, qsizetype next, QStringView link) {
        if (!isImage(link))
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
