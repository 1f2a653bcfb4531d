// The flash partitions of the phone in one table: the region tag (the
// alternate setting fwxfer writes into), the title (the key of the
// partition's flash-history entry) and the rule that picks the image files
// that fit it. The window fills the region pop-up from this table.
#pragma once

#include <QString>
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
};

extern const std::array<Partition, 5> all;

// The title as the window shows it, in the language of the translation
// installed.
QString shownTitle(const Partition &partition);

// Whether a file name fits the partition of region tag 1..5; false for any
// other tag.
bool fitsRegion(int tag, QStringView fileName);

// Whether a file name fits any partition.
bool fitsAny(QStringView fileName);

} // namespace partitions
