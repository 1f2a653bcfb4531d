/*
 * Decides by name alone which flash partition an image file suits. Each table row pairs a tag and
 * a title with one of the rules above it, and both lookups go through that table, so a rule counts
 * only through its row.
 */
#include "partitions.h"

#include <QCoreApplication>
#include <algorithm>

namespace partitions {

namespace {

bool hasPrefixAndSuffix(QStringView name, QStringView prefix, QStringView suffix) {
    return name.startsWith(prefix) && name.endsWith(suffix);
}

bool bootLoader(QStringView name) {
    return hasPrefixAndSuffix(name, u"u-boot-", u".bin");
}

// Only the ending counts: "board-u-boot_env" fits, "u-boot_env.bin" does not.
bool bootLoaderEnvironment(QStringView name) {
    return name.endsWith(u"u-boot_env");
}

bool kernel(QStringView name) {
    return hasPrefixAndSuffix(name, u"uImage-", u".bin");
}

bool splashScreen(QStringView name) {
    return name.endsWith(u"splash");
}

bool rootFileSystem(QStringView name) {
    return name.endsWith(u".rootfs.jffs2");
}

} // namespace

// The macro only marks the titles for translation; the table keeps the English text, which
// shownTitle() looks up.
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

// Tag 3 with "uImage-2.bin" gives true, with "uImage-2.gz" false; tag 6 finds no row, so no rule
// is called.
bool fitsRegion(int tag, QStringView fileName) {
    const auto partition =
        std::find_if(all.begin(), all.end(), [tag](const Partition &p) { return p.tag == tag; });
    return partition != all.end() && partition->fits(fileName);
}

bool fitsAny(QStringView fileName) {
    return std::any_of(all.begin(), all.end(),
                       [fileName](const Partition &p) { return p.fits(fileName); });
}

} // namespace partitions
