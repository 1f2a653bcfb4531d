/*
 * Answers from one constant table which partition a tag or a typed name means, which file names
 * fit it and what a backup of it is called. The functions that take a tag find its row through
 * withTag() and give an empty or false answer when there is none. Each row carries its own test
 * function, so the file-name checks call through the table instead of branching on the tag.
 */
#include "rules/partitions.h"

#include <QCoreApplication>
#include <algorithm>

namespace partitions {

namespace {

// Letter case counts, and nothing need stand between the two parts: "uImage-.bin" fits the kernel.
bool hasPrefixAndSuffix(QStringView name, QStringView prefix, QStringView suffix) {
    return name.startsWith(prefix) && name.endsWith(suffix);
}

bool bootLoader(QStringView name) {
    return hasPrefixAndSuffix(name, u"u-boot-", u".bin");
}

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

// The test, the pattern and the backup name of a row must change together, or the file chooser and
// fitsRegion() would disagree. QT_TRANSLATE_NOOP only marks the title for translation and leaves
// the English text in the table; shownTitle() looks it up under the same "partitions" context.
const std::array<Partition, 5> all = {{
    {1, QT_TRANSLATE_NOOP("partitions", "Boot loader"), bootLoader, "u-boot-*.bin",
     "u-boot-%1.bin"},
    {2, QT_TRANSLATE_NOOP("partitions", "Boot loader environment"), bootLoaderEnvironment,
     "*u-boot_env", "%1-u-boot_env"},
    {3, QT_TRANSLATE_NOOP("partitions", "Kernel"), kernel, "uImage-*.bin", "uImage-%1.bin"},
    {4, QT_TRANSLATE_NOOP("partitions", "Splash screen"), splashScreen, "*splash", "%1-splash"},
    {5, QT_TRANSLATE_NOOP("partitions", "Root file system"), rootFileSystem, "*.rootfs.jffs2",
     "%1.rootfs.jffs2"},
}};

QString shownTitle(const Partition &partition) {
    return QCoreApplication::translate("partitions", partition.title);
}

namespace {

const Partition *withTag(int tag) {
    const auto partition =
        std::find_if(all.begin(), all.end(), [tag](const Partition &p) { return p.tag == tag; });
    return partition == all.end() ? nullptr : &*partition;
}

} // namespace

QString shownTitle(int tag) {
    const Partition *partition = withTag(tag);
    return partition ? shownTitle(*partition) : QString();
}

QStringList patterns() {
    QStringList list;
    for (const Partition &partition : all)
        list << QString::fromLatin1(partition.pattern);
    return list;
}

bool fitsRegion(int tag, QStringView fileName) {
    const Partition *partition = withTag(tag);
    return partition && partition->fits(fileName);
}

const Partition *named(QStringView name) {
    const auto matches = [name](const Partition &p) {
        // The tag is compared as text, so "3" finds the kernel but "03" does not.
        return name == QString::number(p.tag) ||
               name.compare(QLatin1String(p.title), Qt::CaseInsensitive) == 0 ||
               name.compare(shownTitle(p), Qt::CaseInsensitive) == 0;
    };
    const auto partition = std::find_if(all.begin(), all.end(), matches);
    return partition == all.end() ? nullptr : &*partition;
}

QString backupName(int tag, const QDateTime &when, int counter) {
    const Partition *partition = withTag(tag);
    if (!partition)
        return QString();
    QString stamp = QStringLiteral("backup-") + when.toString(QStringLiteral("yyyy-MM-dd-HHmm"));
    // The first backup of a minute carries no number; a counter of 2 gives
    // "backup-2026-12-26-1012-2".
    if (counter > 1)
        stamp += QLatin1Char('-') + QString::number(counter);
    return QString::fromLatin1(partition->backupName).arg(stamp);
}

bool fitsAny(QStringView fileName) {
    return std::any_of(all.begin(), all.end(),
                       [fileName](const Partition &p) { return p.fits(fileName); });
}

} // namespace partitions
