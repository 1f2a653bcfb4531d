// Checksum files as repositories publish them beside their images. Pure: the
// file's text in, the SHA-256 digest of each file it names out.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace checksums {

// The digest a file must have, and the checksum file that gives it.
struct Expected {
    QString source;    // the checksum file's name, "SHA256SUMS" for instance
    QByteArray sha256; // 64 lower-case hex digits
};

// File name -> digest as 64 lower-case hexadecimal digits. A bare digest,
// which names no file, is kept under the empty name; a name given two
// different digests has an empty one.
using Table = QHash<QString, QByteArray>;

// Reads the lines of `text` that carry a SHA-256 digest: sha256sum's
// "HEX  NAME" and "HEX *NAME" (a leading "\" marks a name with "\\" or "\n"
// escapes; a leading "./" is dropped), the BSD form "SHA256 (NAME) = HEX",
// and a line that holds nothing but HEX. Digits may be in either case. Any
// other line, an empty one or a comment, is skipped.
Table parse(QStringView text);

// What `table`, read from the file `source`, gives for the file `name`: the
// digest of its own line, or the bare digest of a file named after it
// ("NAME.sha256" or "NAME.sha256sum"); or why it gives none. A name is
// matched exactly: "../NAME", "/path/NAME" and "NAME " are other names.
struct Lookup {
    enum Outcome { Found, NotNamed, TwoDigests };
    std::optional<QByteArray> digest; // when found
    Outcome outcome;
};
Lookup lookUp(const Table &table, const QString &source, const QString &name);

// The digest of lookUp(), or none.
std::optional<QByteArray> digestFor(const Table &table, const QString &source, const QString &name);

// The names under which a checksum for the image `name` may be published in
// its folder, in the order they are preferred.
QStringList sourcesFor(const QString &name);

} // namespace checksums
