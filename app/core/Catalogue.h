// The catalogue: every package identifier known, each once, in the order it
// was found (in the cache, in a scanned listing, by an import); the extra
// facts a scan gave about each; and the repositories, the list the
// repository box offers ("All known" first, then the default repositories,
// then every folder the cache names and every repository shown). The list of
// repositories never shrinks.
#pragma once

#include "rules/UniqueList.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// Extra facts about a scanned image; its one key is "date", the listing date.
// A map, because a hash table of one entry takes kilobytes, and a scan may
// record a hundred thousand of them.
using InfoRecord = QMap<QString, QString>;

class Catalogue : public QObject {
    Q_OBJECT
  public:
    Catalogue();

    const UniqueList &packages() const { return packages_; }
    const UniqueList &repositories() const { return repositories_; }
    // The package's listing date, if a scan gave one.
    std::optional<QString> dateOf(const QString &identifier) const;
    const InfoRecord &infoOf(const QString &identifier) const;

    // Replaces the packages by the identifiers cached, and adds the folder of
    // each that came from a repository to the repositories.
    void loadCached(const QStringList &identifiers);
    // Replaces the packages; their records stay.
    void setPackages(const QStringList &identifiers);
    // Adds a package unless it is known, with its record if it is new;
    // answers whether it was new.
    bool addPackage(const QString &identifier, const InfoRecord &info = {});
    // Adds a repository unless it is listed; answers whether it was new.
    bool addRepository(const QString &url);

  signals:
    // A repository was added to the list.
    void repositoriesChanged();

  private:
    UniqueList packages_;
    QHash<QString, InfoRecord> moreInfo_; // identifier -> info record
    UniqueList repositories_;
};
