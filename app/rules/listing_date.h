// The date and time that web servers' directory listings print beside a
// file: "25-Dec-2026 10:00", "2026-12-25 10:00" or "2026-Dec-25 10:00", each
// with or without seconds (":07"). Day, month, hour, minute and second must
// be in range; the month name is the English abbreviation with a capital.
#pragma once

#include <QString>
#include <QStringView>

namespace listing_date {

// The length of the date and time at the start of `text`, or 0 when none
// stands there. A digit right after it makes it no date ("10:001").
qsizetype length(QStringView text);

// The length of the machine-readable date and time at the start of `text`,
// the form of an HTML time element's "datetime" ("2026-12-01T09:01:11Z"):
// "YYYY-MM-DDTHH:MM", then optionally ":SS" and a fraction of a second, and
// optionally the zone ("Z", "+01:00"); or 0 when none stands there.
qsizetype machineLength(QStringView text);

// A listing date as the table shows it: a machine-readable one as its date
// and minutes, "2026-12-01 09:01", the time as the server wrote it, in its
// own zone; any other as it is.
QString shown(QStringView date);

} // namespace listing_date
