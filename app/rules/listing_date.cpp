#include "rules/listing_date.h"

namespace listing_date {
namespace {

// The value of the digit at `at`, or -1, also past the end of `text`.
inline int digitAt(QStringView text, qsizetype at) {
    if (at >= text.size())
        return -1;
    const char16_t c = text[at].unicode();
    return c >= u'0' && c <= u'9' ? c - u'0' : -1;
}

// Whether the two digits at `at` make a number in [low, high].
inline bool twoDigitsIn(QStringView text, qsizetype at, int low, int high) {
    const int tens = digitAt(text, at);
    const int ones = digitAt(text, at + 1);
    return tens >= 0 && ones >= 0 && tens * 10 + ones >= low && tens * 10 + ones <= high;
}

inline bool charAt(QStringView text, qsizetype at, QChar c) {
    return at < text.size() && text[at] == c;
}

// Whether an English month abbreviation ("Jan" .. "Dec") stands at `at`.
// Compared character by character: a string comparison per month costs more
// than the rest of the date.
bool monthNameAt(QStringView text, qsizetype at) {
    static constexpr char16_t names[] = u"JanFebMarAprMayJunJulAugSepOctNovDec";
    if (text.size() - at < 3)
        return false;
    for (const char16_t *name = names; *name; name += 3) {
        if (text[at] == name[0] && text[at + 1] == name[1] && text[at + 2] == name[2])
            return true;
    }
    return false;
}

bool dayAt(QStringView text, qsizetype at) {
    return twoDigitsIn(text, at, 1, 31);
}

bool yearAt(QStringView text, qsizetype at) {
    return twoDigitsIn(text, at, 0, 99) && twoDigitsIn(text, at + 2, 0, 99);
}

// The length of "25-Dec-2026", "2026-12-25" or "2026-Dec-25" at `at`, or 0.
qsizetype calendarLength(QStringView text, qsizetype at) {
    if (dayAt(text, at) && charAt(text, at + 2, u'-') && monthNameAt(text, at + 3) &&
        charAt(text, at + 6, u'-') && yearAt(text, at + 7))
        return 11;
    if (!yearAt(text, at) || !charAt(text, at + 4, u'-'))
        return 0;
    if (twoDigitsIn(text, at + 5, 1, 12) && charAt(text, at + 7, u'-') && dayAt(text, at + 8))
        return 10;
    if (monthNameAt(text, at + 5) && charAt(text, at + 8, u'-') && dayAt(text, at + 9))
        return 11;
    return 0;
}

// The length of "10:00" or "10:00:07" at `at`, or 0. Seconds out of range
// ("10:00:75") make it no time at all rather than a shorter one.
qsizetype timeLength(QStringView text, qsizetype at) {
    if (!twoDigitsIn(text, at, 0, 23) || !charAt(text, at + 2, u':') ||
        !twoDigitsIn(text, at + 3, 0, 59))
        return 0;
    if (!charAt(text, at + 5, u':') || !twoDigitsIn(text, at + 6, 0, 99))
        return 5;
    return twoDigitsIn(text, at + 6, 0, 59) ? 8 : 0;
}

// The length of the fraction of a second (".5", ",25") at `at`, or 0.
qsizetype fractionLength(QStringView text, qsizetype at) {
    if (!charAt(text, at, u'.') && !charAt(text, at, u','))
        return 0;
    qsizetype end = at + 1;
    while (digitAt(text, end) >= 0)
        ++end;
    return end - at > 1 ? end - at : 0;
}

// The length of the zone ("Z", "+01:00", "-0530") at `at`, or 0.
qsizetype zoneLength(QStringView text, qsizetype at) {
    if (charAt(text, at, u'Z'))
        return 1;
    if ((!charAt(text, at, u'+') && !charAt(text, at, u'-')) || !twoDigitsIn(text, at + 1, 0, 23))
        return 0;
    const qsizetype minutes = charAt(text, at + 3, u':') ? at + 4 : at + 3;
    return twoDigitsIn(text, minutes, 0, 59) ? minutes + 2 - at : 0;
}

} // namespace

qsizetype machineLength(QStringView text) {
    if (text.size() < 16 || !yearAt(text, 0) || !charAt(text, 4, u'-') ||
        !twoDigitsIn(text, 5, 1, 12) || !charAt(text, 7, u'-') || !dayAt(text, 8) ||
        !charAt(text, 10, u'T') || !twoDigitsIn(text, 11, 0, 23) || !charAt(text, 13, u':') ||
        !twoDigitsIn(text, 14, 0, 59))
        return 0;
    qsizetype end = 16;
    if (charAt(text, end, u':')) {
        if (!twoDigitsIn(text, end + 1, 0, 59))
            return 0;
        end += 3;
        end += fractionLength(text, end);
    }
    end += zoneLength(text, end);
    return digitAt(text, end) >= 0 ? 0 : end;
}

QString shown(QStringView date) {
    const qsizetype machine = machineLength(date);
    if (machine == 0 || machine != date.size())
        return date.toString();
    QString text = date.first(10).toString();
    text += u' ';
    text += date.sliced(11, 5);
    return text;
}

qsizetype length(QStringView text) {
    // The shortest form, "2026-12-25 10:00"; most texts that are no date end
    // here or at their first characters.
    if (text.size() < 16 || digitAt(text, 0) < 0)
        return 0;
    const qsizetype date = calendarLength(text, 0);
    if (date == 0 || !charAt(text, date, u' '))
        return 0;
    const qsizetype time = timeLength(text, date + 1);
    if (time == 0)
        return 0;
    const qsizetype end = date + 1 + time;
    return digitAt(text, end) >= 0 ? 0 : end;
}

} // namespace listing_date
