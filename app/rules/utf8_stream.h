// Decoding a byte stream that arrives in pieces, such as a child's output
// pipe, into text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// Gives, piece by piece, the text that decoding the whole stream as UTF-8
// gives: a character split between pieces comes out whole once its last byte
// has arrived, invalid bytes become replacement characters, and a byte order
// mark is kept as a character.
class Utf8Stream {
  public:
    // The text that the piece completes.
    QString decode(QByteArrayView piece);
    // The end of the stream: the bytes of a character that never finished,
    // as replacement characters.
    QString finish();
    // Whether any bytes so far were not UTF-8, a character left unfinished by
    // finish() included.
    bool hasError() const { return decoder_.hasError(); }

  private:
    // Qt 6.4's stateful decoder loses the byte that follows an invalid
    // sequence handed to it in two pieces. So the start of a character whose
    // other bytes are still to come waits here, and every call decodes
    // complete sequences on its own.
    QByteArray pending_;
    QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom};
};
