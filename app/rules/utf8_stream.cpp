#include "rules/utf8_stream.h"

namespace {

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the sequence that a lead byte starts; 1 for ASCII, for a
// continuation byte and for bytes that never start a sequence.
int sequenceLength(char byte) {
    const auto lead = static_cast<unsigned char>(byte);
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    return 1;
}

// Where the unfinished sequence at the end of `bytes` starts; the size of
// `bytes` when it ends with a complete sequence or with invalid bytes.
qsizetype unfinishedStart(QByteArrayView bytes) {
    qsizetype lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 3 && isContinuation(bytes[lead - 1]))
        --lead;
    if (lead == 0)
        return bytes.size();
    --lead;
    const bool unfinished = sequenceLength(bytes[lead]) > bytes.size() - lead;
    return unfinished ? lead : bytes.size();
}

} // namespace

QString Utf8Stream::decode(QByteArrayView piece) {
    pending_.append(piece.data(), piece.size());
    const qsizetype cut = unfinishedStart(pending_);
    const QString text = decoder_.decode(QByteArrayView(pending_).first(cut));
    pending_.remove(0, cut);
    return text;
}

QString Utf8Stream::finish() {
    const QString text = decoder_.decode(pending_);
    pending_.clear();
    return text;
}
