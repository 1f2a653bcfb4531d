// The character set a web page declares: in its Content-Type header, or in a
// <meta> element near its start.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace page_charset {

// How much of the start of a page is searched for a <meta> declaration, as
// browsers do.
constexpr qsizetype prescanLength = 1024;

// The charset label of a Content-Type header's value
// ("text/html; charset=ISO-8859-1" gives "ISO-8859-1"; quotes are left out),
// or empty when it names none.
QByteArray fromContentType(QByteArrayView header);

// The charset label that `head`, the start of a page, declares in a
// <meta charset="…"> element or a
// <meta http-equiv="Content-Type" content="text/html; charset=…"> element,
// the first such element outside a comment; empty when none stands there.
QByteArray fromMeta(QByteArrayView head);

} // namespace page_charset
