#include "partitions.h"

#include <QCoreApplication>
#include <algorithm>

namespace partitions {

namespace {

bool hasPrefixAndSuffix(const QString &name, QLatin1String prefix, QLatin1String suffix) {
    return name.startsWith(prefix) && name.endsWith(suffix);
}

bool bootLoader(const QString &name) {
    return hasPrefixAndSuffix(name, QLatin1String("u-boot-"), QLatin1String(".bin"));
}

bool bootLoaderEnvironment(const QString &name) {
    return name.endsWith(QLatin1String("u-boot_env"));
}

bool kernel(const QString &name) {
    return hasPrefixAndSuffix(name, QLatin1String("uImage-"), QLatin1String(".bin"));
}

bool splashScreen(const QString &name) {
    return name.endsWith(QLatin1String("splash"));
}

bool rootFileSystem(const QString &name) {
    return name.endsWith(QLatin1String(".rootfs.jffs2"));
}

} // namespace

const std::array<Partition, 5> all = {{
    {1, QT_TRANSLATE_NOOP("partitions", "Boot loader"), bootLoader},
    {2, QT_TRANSLATE_NOOP("partitions", "Boot loader environment"), bootLoaderEnvironment},
    {3, QT_TRANSLATE_NOOP("partitions", "Kernel"), kernel},
    {4, QT_TRANSLATE_NOOP("partitions", "Splash screen"), splashScreen},
    {5, QT_TRANSLATE_NOOP("partitions", "Root file system"), rootFileSystem},
}};

QString shownTitle(const Partition &partition) {
    return QCoreApplication::translate("partitions", partition.title);
}

bool fitsRegion(int tag, const QString &fileName) {
    const auto partition =
        std::find_if(all.begin(), all.end(), [tag](const Partition &p) { return p.tag == tag; });
    return partition != all.end() && partition->fits(fileName);
}

} // namespace partitions
