// The date and time that web servers' directory listings print beside a
// file: "25-Dec-2026 10:00", "2026-12-25 10:00" or "2026-Dec-25 10:00", each
// with or without seconds (":07"). Day, month, hour, minute and second must
// be in range; the month name is the English abbreviation with a capital.
#pragma once

#include <QStringView>

namespace listing_date {

// The length of the date and time at the start of `text`, or 0 when none
// stands there. A digit right after it makes it no date ("10:001").
qsizetype length(QStringView text);

} // namespace listing_date
