// Pure functions on package identifiers and cache file names: the encoding
// between the two, the folder of an identifier and the comparison that orders
// the table.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace package {

// The cache file name of an identifier: "file://" dropped, "http://" turned
// into ":", every "/" turned into ":". The result holds no "/".
QString encodeCacheName(const QString &identifier);

// Whether the identifier's cache name names a file inside the cache folder:
// not "", "." or "..", which would name the folder itself or its parent.
bool isCacheable(const QString &identifier);

// The identifier a cache file name (at least one character) stands for. A name
// that begins with "https:::" (the encoding of "https://") is that scheme
// followed by the rest with every ":" turned into "/". Otherwise every ":"
// after the first character becomes "/", then a leading ":" becomes
// "http://", and any other name gets "file://" in front.
QString decodeCacheName(const QString &cacheFile);

// Whether a text begins with "http://" or "https://", exactly and
// case-sensitively: a repository that can be refreshed and that restricts the
// table to its images.
bool isRepositoryURL(const QString &text);

// The URL the image of an identifier is fetched from. An identifier built
// from a repository text whose query follows a folder ("http://srv/img/?C=M;O=D"
// and the link "u-boot-1.bin") names the listing page, not the image: the
// link, after the first "/" that follows the query, is resolved against that
// page, as a browser resolves a link on it. Any other identifier is its own
// URL.
QUrl downloadUrl(const QString &identifier);

// The identifier without its last "/" component; empty when it holds no "/".
QString folderOf(const QString &identifier);

// The text after the last "/"; the whole text when it holds no "/".
QString lastPathComponent(const QString &path);

// The file name of an identifier as the table shows it: the last path
// component, percent-decoded when the identifier names a repository's image
// (the link's escapes, "%20" for a blank); an imported file's name as it is,
// since it was never encoded.
QString shownFileName(const QString &identifier);

// The whole identifier as the table shows it: with its file name as
// shownFileName gives it.
QString shownIdentifier(const QString &identifier);

// The negated case-insensitive comparison: -1, 0 or +1, so that sorting by it
// gives descending order with letter case ignored.
int reverseCaseInsensitiveCompare(const QString &a, const QString &b);

// Sorts in the order of reverseCaseInsensitiveCompare. Each string is case
// folded once instead of at every comparison, which keeps large tables fast.
void sortReverseCaseInsensitive(QStringList &list);

} // namespace package
