// The repository index scan: a plain text search of a directory listing for
// links to image files and the listing date printed after each one. Pure: page
// text and repository text in, the image links in page order out.
#pragma once

#include <QString>
#include <vector>

namespace index_scan {

struct ImageLink {
    QString identifier; // the repository text joined with the link value
    QString date;       // 17 characters after the "</a> " that follows, or "?"
    qsizetype opener;   // where the link's "href=\"" starts in the page
};

// Every image link of `page`, in page order; a link that occurs twice is
// listed twice. A link value is what lies between "href=\"" and the next "\">";
// it is joined to `repository` with a "/" unless the text ends in one. An image
// link's identifier ends in ".bin", ".tgz", ".gz" or ".jffs2". Its date is
// taken after the first "</a> " past its closer, provided that marker comes
// before the next link opener; otherwise the date is "?" and the scan goes on
// after the closer, so that no link further down is skipped.
std::vector<ImageLink> scan(const QString &page, const QString &repository);

// Whether an identifier names an image file.
bool isImage(const QString &identifier);

// The diagnostic line for a found link: "add date=DATE name=IDENTIFIER".
QString logLine(const ImageLink &link);

} // namespace index_scan
