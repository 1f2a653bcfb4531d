// The repository index scan: a plain text search of a directory listing for
// links to image files and the listing date printed after each one. Pure: the
// page text in, its image links in page order out, as views into the page, so
// that a scan allocates nothing per link; identifier() joins a link to the
// repository text.
#pragma once

#include <QString>
#include <QStringView>
#include <deque>
#include <vector>

namespace index_scan {

struct ImageLink {
    qsizetype opener;  // where the link's "href=\"" starts in the page
    QStringView value; // the link value, verbatim
    QStringView date;  // the listing date as the page writes it, or "?"
};

// Every image link of `page`, in page order; a link that occurs twice is
// listed twice. A link value is what lies between "href=\"" and the next
// "\">", where "href=" is an attribute of its own: "xlink:href=\"" and
// "data-href=\"" open no link. A link is an image link when its value, its
// character references decoded, names an image (isImage).
//
// The date is the date and time that the listing writes after the link: past
// the link's "</a>", across blanks and tags (the cells of a table listing),
// the first text must be a date and time in one of the forms web servers'
// directory listings use, "25-Dec-2026 10:00", "2026-12-25 10:00" or
// "2026-Dec-25 10:00", each with or without seconds. Failing that, it is the
// value of the first "<time datetime=\"" element, a machine-readable date
// and time ("2026-12-01T09:01:11Z", blanks around it left out; see
// listing_date::shown). Either must come before the next link opener;
// otherwise the date is "?". The views point into `page`. A deque, because a
// growing vector would copy and re-fault its storage at every doubling, which
// on a page of 100,000 links costs more than the search.
std::deque<ImageLink> scan(QStringView page);

// Every link value of `page` whose last path component `named` accepts, in
// page order, found as scan() finds links.
std::vector<QStringView> linksNamed(QStringView page, bool (*named)(QStringView fileName));

// The package identifier of a link value of the repository's index page: its
// character references decoded ("&amp;" is "&"), the link stands for a plain
// relative name of the repository's folder (repository_link::nameIn: "./NAME",
// "/folder/NAME" and "http://host/folder/NAME" stand for "NAME"), and the
// identifier is the repository text, a "/" unless the text ends in one, and
// that name, with nothing escaped. A plain relative link ("NAME") is appended
// as it is. Empty when the link is not one of the repository's files (a
// parent folder, another host, a query).
QString identifier(const QString &repository, QStringView value);

// Whether a link value or an identifier names an image file: it ends in
// ".bin", ".tgz", ".gz" or ".jffs2", or its last path component fits a
// partition's file-name rule (a boot-loader environment or a splash image
// has no suffix).
bool isImage(QStringView name);

// The diagnostic line for a found link: "add date=DATE name=IDENTIFIER".
QString logLine(QStringView date, const QString &identifier);

} // namespace index_scan
