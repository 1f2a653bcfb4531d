#include "index_scan.h"

#include <QStringMatcher>

namespace index_scan {
namespace {

const QString openerText = QStringLiteral("href=\"");
const QString closerText = QStringLiteral("\">");
const QString dateMarkerText = QStringLiteral("</a> ");
const QString unknownDate = QStringLiteral("?");
constexpr qsizetype dateLength = 17;

// The first `marker` in `text` at or after `from`, found by its first
// character. The closer and the date marker lie a few dozen characters on,
// where a character search is quicker than a string matcher.
qsizetype findNear(QStringView text, QStringView marker, qsizetype from) {
    for (qsizetype at = text.indexOf(marker.front(), from); at >= 0;
         at = text.indexOf(marker.front(), at + 1)) {
        if (text.sliced(at).startsWith(marker))
            return at;
    }
    return -1;
}

} // namespace

bool isImage(QStringView name) {
    return name.endsWith(QLatin1String(".bin")) || name.endsWith(QLatin1String(".tgz")) ||
           name.endsWith(QLatin1String(".gz")) || name.endsWith(QLatin1String(".jffs2"));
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

std::vector<ImageLink> scan(QStringView page) {
    // The matcher keeps its skip table across the many searches of a page.
    static const QStringMatcher opener(openerText);

    std::vector<ImageLink> links;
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
