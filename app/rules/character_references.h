// HTML character references in attribute values: a listing writes a link to
// "u-boot-a&b.bin" as href="u-boot-a&amp;b.bin", as HTML requires.
#pragma once

#include <QString>
#include <QStringView>

namespace character_references {

// `text` with its references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;",
// "&#NN;" and "&#xHH;" (either letter case of the x and the hex digits)
// replaced by their characters. A reference that is not one of these, that
// lacks its ";", or whose number is no character a name may hold (0, a
// surrogate, a control character, above U+10FFFF) stays as written. The
// result is never longer than `text`.
QString decode(QStringView text);

} // namespace character_references
