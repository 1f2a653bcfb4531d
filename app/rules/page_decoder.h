// Decoding a web page that arrives in pieces into text, in the character set
// it declares.
#pragma once

#include "rules/utf8_stream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <optional>

// Gives, piece by piece, the text of a page decoded by the charset of its
// Content-Type header, else by that of its <meta> declaration
// (page_charset::fromMeta), else as UTF-8. A label that names no character
// set this system knows counts as no label. While the header names none, the
// first bytes wait until the <meta> search has seen enough of them.
class PageDecoder {
  public:
    // `contentType`: the value of the page's Content-Type header, or empty.
    explicit PageDecoder(QByteArrayView contentType);

    // The text that the piece completes.
    QString decode(QByteArrayView piece);
    // The end of the page: what still waits, and, in UTF-8, the bytes of a
    // character that never finished, as replacement characters.
    QString finish();
    // Whether any bytes so far were not text in the page's character set.
    bool hasError() const;
    // The name of the character set the page is read in ("UTF-8",
    // "ISO-8859-1"); final once decode() has given text or finish() ran.
    QString charset() const;

  private:
    // Decodes by `label` when it names a known character set.
    bool choose(const QByteArray &label);
    QString decodeChosen(QByteArrayView bytes);
    // Chooses by the <meta> declaration of what waited, or UTF-8, and
    // decodes it.
    QString chooseFromHead();

    QByteArray head_; // the bytes that wait while no charset is chosen
    bool chosen_ = false;
    // UTF-8 goes through Utf8Stream, which mends a fault of Qt's own
    // stateful decoder; other character sets through QStringDecoder.
    Utf8Stream utf8_;
    std::optional<QStringDecoder> other_;
};
