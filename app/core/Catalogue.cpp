/*
 * Holds the known packages, their scan records and the offered repositories in three separate
 * containers. A cache load goes through loadCached(), which swaps the packages and adds their
 * folders, while addPackage() takes one package at a time with its record. Replacing the packages
 * leaves the records alone, so a package that comes back still has its date.
 */
#include "core/Catalogue.h"

#include "rules/package.h"

#include <QCoreApplication>

namespace {

// "All known" stands for no repository; the URLs are repository folders.
// Every host lies under the reserved .example domain.
const QStringList defaultRepositoryURLs = {
    QStringLiteral("http://images.quorvel.example/releases"),
    QStringLiteral("http://images.quorvel.example/testing"),
    QStringLiteral("http://images.quorvel.example/nightly"),
    QStringLiteral("http://mirror.quorvel.example/releases"),
    QStringLiteral("http://mirror.quorvel.example/testing"),
    QStringLiteral("http://downloads.quorvel.example/images/?C=M;O=D"),
    QStringLiteral("http://downloads.quorvel.example/community/?C=M;O=D"),
    QStringLiteral("http://archive.quorvel.example/2007"),
    QStringLiteral("http://archive.quorvel.example/2008"),
};

} // namespace

Catalogue::Catalogue() : repositories_(QStringList{tr("All known")} + defaultRepositoryURLs) {
    packages_.reserve(100);
    moreInfo_.reserve(100);
}

std::optional<QString> Catalogue::dateOf(const QString &identifier) const {
    const auto more = moreInfo_.constFind(identifier);
    if (more == moreInfo_.constEnd() || !more->contains(QStringLiteral("date")))
        return std::nullopt;
    return more->value(QStringLiteral("date"));
}

// The reference points into the hash, so it must not be kept across an addPackage() that inserts a
// record. Unknown identifiers share one empty record.
const InfoRecord &Catalogue::infoOf(const QString &identifier) const {
    static const InfoRecord none;
    const auto more = moreInfo_.constFind(identifier);
    return more == moreInfo_.constEnd() ? none : *more;
}

void Catalogue::loadCached(const QStringList &identifiers) {
    setPackages(identifiers);
    // Several images of one folder give one entry and one signal, since addRepository() drops
    // repeats.
    for (const QString &identifier : identifiers) {
        if (!identifier.startsWith(QLatin1String("file:")))
            addRepository(package::folderOf(identifier));
    }
}

void Catalogue::setPackages(const QStringList &identifiers) {
    packages_.clear();
    packages_.reserve(identifiers.size());
    for (const QString &identifier : identifiers)
        packages_.append(identifier);
}

bool Catalogue::addPackage(const QString &identifier, const InfoRecord &info) {
    if (!packages_.append(identifier))
        return false;
    // An empty record is not stored; infoOf() answers an empty one for the package anyway.
    if (!info.isEmpty())
        moreInfo_.insert(identifier, info);
    return true;
}

bool Catalogue::addRepository(const QString &url) {
    if (!repositories_.append(url))
        return false;
    emit repositoriesChanged();
    return true;
}
