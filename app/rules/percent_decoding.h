// Percent-decoding of the names in a listing's links ("uImage-6.6%20rc1.bin")
// for display.
#pragma once

#include <QString>
#include <QStringView>

namespace percent_decoding {

// `text` with its "%XX" escapes (either letter case) decoded as UTF-8. An
// escape whose byte is not part of a valid UTF-8 sequence stays as written,
// and so do the escapes of a control character ("%0A"), which a table cell
// could not show; everything else, a "%" without two hex digits included,
// is kept as it is.
QString decode(QStringView text);

} // namespace percent_decoding
