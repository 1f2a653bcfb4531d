#include "index_scan.h"

#include <QStringMatcher>
#include <QStringView>

namespace index_scan {
namespace {

const QString openerText = QStringLiteral("href=\"");
const QString closerText = QStringLiteral("\">");
const QString dateMarkerText = QStringLiteral("</a> ");
constexpr qsizetype dateLength = 17;

} // namespace

bool isImage(const QString &identifier) {
    return identifier.endsWith(QLatin1String(".bin")) ||
           identifier.endsWith(QLatin1String(".tgz")) ||
           identifier.endsWith(QLatin1String(".gz")) ||
           identifier.endsWith(QLatin1String(".jffs2"));
}

QString logLine(const ImageLink &link) {
    return QStringLiteral("add date=%1 name=%2").arg(link.date, link.identifier);
}

std::vector<ImageLink> scan(const QString &page, const QString &repository) {
    // The matchers keep their skip tables across the many searches of a page.
    static const QStringMatcher opener(openerText);
    static const QStringMatcher closer(closerText);
    static const QStringMatcher dateMarker(dateMarkerText);
    const QString base =
        repository.endsWith(QLatin1Char('/')) ? repository : repository + QLatin1Char('/');
    const QStringView text(page);

    std::vector<ImageLink> links;
    qsizetype open = opener.indexIn(text, 0);
    while (open >= 0) {
        const qsizetype value = open + openerText.size();
        const qsizetype close = closer.indexIn(text, value);
        if (close < 0)
            break;
        QString identifier = base;
        identifier += text.mid(value, close - value);
        // Every search goes on from the closer, so an opener inside a link
        // value is not taken for the next link.
        const qsizetype next = opener.indexIn(text, close);
        if (isImage(identifier)) {
            const qsizetype end = next < 0 ? text.size() : next;
            const qsizetype marker = dateMarker.indexIn(text.left(end), close);
            const QString date =
                marker < 0 ? QStringLiteral("?")
                           : text.mid(marker + dateMarkerText.size(), dateLength).toString();
            links.push_back({identifier, date, open});
        }
        open = next;
    }
    return links;
}

} // namespace index_scan
