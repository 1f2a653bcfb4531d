// The flash partitions of the phone in one table: the region tag (the
// alternate setting fwxfer writes into), the title (the key of the
// partition's flash-history entry) and the rule that picks the image files
// that fit it, in code and as a file-name pattern. The window fills the
// region pop-up from this table.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

namespace partitions {

struct Partition {
    int tag;
    // Stays the same across releases and languages, since the flash history
    // is kept under it, and holds no "/", which the settings would read as a
    // group. English; the window shows its translation.
    const char *title;
    bool (*fits)(QStringView fileName);
    // The same rule as a shell pattern, for a file chooser's filter.
    const char *pattern;
    // The name of a backup read from the partition, "%1" its stamp, so that
    // the backup fits the rule and is offered for the partition again.
    const char *backupName;
};

extern const std::array<Partition, 5> all;

// The title as the window shows it, in the language of the translation
// installed.
QString shownTitle(const Partition &partition);
// The shown title of the partition of region tag 1..5; empty for any other.
QString shownTitle(int tag);

// The patterns of all partitions, in the table's order.
QStringList patterns();

// Whether a file name fits the partition of region tag 1..5; false for any
// other tag.
bool fitsRegion(int tag, QStringView fileName);

// The partition a user names on a command line: by its region tag ("3"), its
// title ("Kernel") or its shown title, letter case ignored; none for any
// other text.
const Partition *named(QStringView name);

// The file name of a backup of the partition of region tag 1..5 that was read
// at `when` (local time, to the minute): "uImage-backup-2026-12-26-1012.bin"
// for the kernel. A `counter` above 1 follows the minute ("…-1012-2…"), for
// a second backup within the same minute. Empty for any other tag.
QString backupName(int tag, const QDateTime &when, int counter = 1);

// Whether a file name fits any partition.
bool fitsAny(QStringView fileName);

} // namespace partitions
