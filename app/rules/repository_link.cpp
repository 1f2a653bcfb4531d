#include "rules/repository_link.h"

#include <QStringList>
#include <QUrl>

namespace repository_link {
namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether `link` is a whole URL: a scheme and "://" ("http://srv/img/a.bin").
// A scheme without "//" is taken as part of a name ("u-boot:1.bin"), which
// servers that do not escape ":" write as a plain relative link.
bool isWholeURL(QStringView link) {
    const qsizetype colon = link.indexOf(u"://");
    if (colon <= 0 || !isAsciiLetter(link.front()))
        return false;
    for (QChar c : link.first(colon)) {
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// The path of a URL text, as written: from the end of "scheme://authority"
// to the query or fragment. Empty when the text has no authority.
QStringView pathOf(QStringView url) {
    const qsizetype authority = url.indexOf(u"//");
    if (authority < 0)
        return {};
    qsizetype end = authority + 2;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    qsizetype pathEnd = end;
    while (pathEnd < url.size() && url[pathEnd] != u'?' && url[pathEnd] != u'#')
        ++pathEnd;
    return url.sliced(end, pathEnd - end);
}

// The repository's folder as a path that ends in "/".
QString folderOf(const QString &repository) {
    QString folder = pathOf(repository).toString();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Whether a dot segment ("." or "..") stands in a relative path.
bool hasDotSegment(QStringView path) {
    for (QStringView segment : path.tokenize(u'/')) {
        if (segment == u"." || segment == u"..")
            return true;
    }
    return false;
}

// `path`, which begins with "/", with its "." and ".." segments resolved; a
// ".." above the top stays at the top.
QString removeDotSegments(QStringView path) {
    QStringList kept;
    const QList<QStringView> segments = path.sliced(1).split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringView segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (segment != u".") {
            kept << segment.toString();
            continue;
        }
        if (last)
            kept << QString();
    }
    return u'/' + kept.join(u'/');
}

int portOf(const QUrl &url) {
    if (url.scheme() == u"https")
        return url.port(443);
    return url.port(url.scheme() == u"http" ? 80 : -1);
}

// Whether the whole URL `link` ("http://…" or "//…") names the repository's
// server: the same scheme, user, host and port.
bool sameServer(const QString &repository, QStringView link) {
    const QUrl base(repository);
    const QUrl url(link.startsWith(u"//") ? base.scheme() + u':' + link.toString()
                                          : link.toString());
    return url.isValid() && url.scheme() == base.scheme() && url.userInfo() == base.userInfo() &&
           url.host() == base.host() && portOf(url) == portOf(base);
}

} // namespace

std::optional<QString> nameIn(const QString &repository, QStringView link) {
    if (link.contains(u'?') || link.contains(u'#'))
        return std::nullopt;
    const bool rooted = link.startsWith(u'/');
    const bool whole = !rooted && isWholeURL(link);
    if (!rooted && !whole && !hasDotSegment(link))
        return link.toString();

    const QString folder = folderOf(repository);
    QString path;
    if (rooted && !link.startsWith(u"//")) {
        path = removeDotSegments(link);
    } else if (rooted || whole) {
        if (!sameServer(repository, link))
            return std::nullopt;
        const QStringView written = pathOf(link);
        path = removeDotSegments(written.isEmpty() ? QStringView(u"/") : written);
    } else {
        path = removeDotSegments(QString(folder + link.toString()));
    }
    if (path.size() <= folder.size() || !path.startsWith(folder))
        return std::nullopt;
    return path.sliced(folder.size());
}

} // namespace repository_link
