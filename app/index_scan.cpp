#include "index_scan.h"

#include <QStringMatcher>

namespace index_scan {
namespace {

const QString openerText = QStringLiteral("href=\"");
const QString closerText = QStringLiteral("\">");
const QString dateMarkerText = QStringLiteral("</a> ");
const QString unknownDate = QStringLiteral("?");
constexpr qsizetype dateLength = 17;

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
// character. The closer and the date marker lie a few dozen characters on,
// where a character search is quicker than a string matcher.
qsizetype findNear(QStringView text, QStringView marker, qsizetype from) {
    for (qsizetype at = text.indexOf(marker.front(), from); at >= 0;
         at = text.indexOf(marker.front(), at + 1)) {
        if (standsAt(text, at, marker))
            return at;
    }
    return -1;
}

} // namespace

bool isImage(QStringView name) {
    for (QStringView suffix : {u".bin", u".tgz", u".gz", u".jffs2"}) {
        if (standsAt(name, name.size() - suffix.size(), suffix))
            return true;
    }
    return false;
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

std::deque<ImageLink> scan(QStringView page) {
    // The matcher keeps its skip table across the many searches of a page.
    static const QStringMatcher opener(openerText);

    std::deque<ImageLink> links;
    qsizetype open = opener.indexIn(page, 0);
    while (open >= 0) {
        const qsizetype value = open + openerText.size();
        const qsizetype close = findNear(page, closerText, value);
        if (close < 0)
            break;
        // Every search goes on from the closer, so an opener inside a link
        // value is not taken for the next link.
        const qsizetype next = opener.indexIn(page, close);
        const QStringView link = page.mid(value, close - value);
        if (isImage(link)) {
            const qsizetype end = next < 0 ? page.size() : next;
            const qsizetype marker = findNear(page.left(end), dateMarkerText, close);
            const QStringView date = marker < 0
                                         ? QStringView(unknownDate)
                                         : page.mid(marker + dateMarkerText.size(), dateLength);
            links.push_back({open, link, date});
        }
        open = next;
    }
    return links;
}

} // namespace index_scan
