#include "partitions.h"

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
    {1, "Boot loader", bootLoader},
    {2, "Boot loader environment", bootLoaderEnvironment},
    {3, "Kernel", kernel},
    {4, "Splash screen", splashScreen},
    {5, "Root file system", rootFileSystem},
}};

bool fitsRegion(int tag, const QString &fileName) {
    const auto partition =
        std::find_if(all.begin(), all.end(), [tag](const Partition &p) { return p.tag == tag; });
    return partition != all.end() && partition->fits(fileName);
}

} // namespace partitions
