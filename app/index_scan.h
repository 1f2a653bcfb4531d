// The repository index scan: a plain text search of a directory listing for
// links to image files and the listing date printed after each one. Pure: the
// page text in, its image links in page order out, as views into the page, so
// that a scan allocates nothing per link; identifier() joins a link to the
// repository text.
#pragma once

#include <QString>
#include <QStringView>
#include <deque>

namespace index_scan {

struct ImageLink {
    qsizetype opener;  // where the link's "href=\"" starts in the page
    QStringView value; // the link value, verbatim
    QStringView date;  // 17 characters after the "</a> " that follows, or "?"
};

// Every image link of `page`, in page order; a link that occurs twice is
// listed twice. A link value is what lies between "href=\"" and the next "\">";
// an image link's value ends in ".bin", ".tgz", ".gz" or ".jffs2". Its date is
// taken after the first "</a> " past its closer (fewer than 17 characters at
// the end of the page), provided that marker comes before the next link
// opener; otherwise the date is "?" and the scan goes on after the closer, so
// that no link further down is skipped. The views point into `page`. A deque,
// because a growing vector would copy and re-fault its storage at every
// doubling, which on a page of 100,000 links costs more than the search.
std::deque<ImageLink> scan(QStringView page);

// The package identifier of a link value: the repository text, a "/" unless
// the text ends in one, and the value, with nothing resolved or escaped. It
// has the value's suffix, since the suffixes hold no "/".
QString identifier(const QString &repository, QStringView value);

// Whether a link value or an identifier names an image file.
bool isImage(QStringView name);

// The diagnostic line for a found link: "add date=DATE name=IDENTIFIER".
QString logLine(QStringView date, const QString &identifier);

} // namespace index_scan
