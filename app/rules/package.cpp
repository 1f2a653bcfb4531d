#include "rules/package.h"

#include "rules/percent_decoding.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace package {

QString encodeCacheName(const QString &identifier) {
    QString name = identifier;
    name.replace(QLatin1String("file://"), QString());
    name.replace(QLatin1String("http://"), QLatin1String(":"));
    name.replace(QLatin1Char('/'), QLatin1Char(':'));
    return name;
}

bool isCacheable(const QString &identifier) {
    const QString name = encodeCacheName(identifier);
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

QString decodeCacheName(const QString &cacheFile) {
    const QLatin1String secure("https:::");
    if (cacheFile.startsWith(secure))
        return QLatin1String("https://") +
               cacheFile.mid(secure.size()).replace(QLatin1Char(':'), QLatin1Char('/'));
    // The first character is left alone by the ":" to "/" step, and alone
    // decides between a repository image and an imported one. Built in one
    // allocation: start-up decodes every name in the cache.
    const bool repository = cacheFile.startsWith(QLatin1Char(':'));
    QString identifier;
    identifier.reserve(7 + cacheFile.size());
    identifier.append(repository ? QLatin1String("http://") : QLatin1String("file://"));
    if (!repository)
        identifier.append(cacheFile.left(1));
    const qsizetype rest = identifier.size();
    identifier.append(QStringView(cacheFile).mid(1));
    QChar *text = identifier.data();
    std::replace(text + rest, text + identifier.size(), QChar(u':'), QChar(u'/'));
    return identifier;
}

bool isRepositoryURL(const QString &text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

QUrl downloadUrl(const QString &identifier) {
    const qsizetype query = identifier.indexOf(QLatin1String("/?"));
    const qsizetype link = query < 0 ? -1 : identifier.indexOf(QLatin1Char('/'), query + 2);
    if (link < 0)
        return QUrl(identifier);
    const QUrl page(identifier.left(link));
    return page.resolved(QUrl(identifier.mid(link + 1)));
}

QString folderOf(const QString &identifier) {
    const qsizetype slash = identifier.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : identifier.left(slash);
}

QString lastPathComponent(const QString &path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString shownFileName(const QString &identifier) {
    const QString file = lastPathComponent(identifier);
    return isRepositoryURL(identifier) ? percent_decoding::decode(file) : file;
}

QString shownIdentifier(const QString &identifier) {
    if (!isRepositoryURL(identifier))
        return identifier;
    return identifier.chopped(lastPathComponent(identifier).size()) + shownFileName(identifier);
}

int reverseCaseInsensitiveCompare(const QString &a, const QString &b) {
    const int order = QString::compare(a, b, Qt::CaseInsensitive);
    return order < 0 ? 1 : (order > 0 ? -1 : 0);
}

void sortReverseCaseInsensitive(QStringList &list) {
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(list.size());
    for (QString &item : list)
        keyed.emplace_back(item.toCaseFolded(), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    list.clear();
    for (auto &entry : keyed)
        list.append(std::move(entry.second));
}

} // namespace package
