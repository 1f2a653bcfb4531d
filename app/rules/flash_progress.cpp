/*
 * Follows the tool's output byte by byte, with all state kept in members, so a piece may end
 * anywhere, even inside a marker. endLine() learns the bytes per mark, readByte() then recognises
 * the bar and counts its marks, and percentDone() multiplies the two. A bar that comes before any
 * valid bytes_per_hash line is not counted.
 */
#include "rules/flash_progress.h"

#include <algorithm>

namespace {

const QByteArrayView hashLinePrefix("bytes_per_hash=");
const QByteArrayView barStart("Starting download: [");
// Longer than either form: a line cut to this length is neither.
constexpr qsizetype longestLine = 32;

// The number of a "bytes_per_hash=N" line: decimal digits that fit 32 bits,
// not 0; nothing for any other line.
std::optional<quint32> bytesPerHashOf(QByteArrayView line) {
    if (!line.startsWith(hashLinePrefix))
        return std::nullopt;
    const QByteArrayView digits = line.sliced(hashLinePrefix.size());
    if (digits.isEmpty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const qulonglong value = digits.toULongLong();
    if (value == 0 || value > 0xFFFFFFFFu)
        return std::nullopt;
    return quint32(value);
}

} // namespace

void FlashProgress::read(QByteArrayView output) {
    for (char byte : output)
        readByte(byte);
}

void FlashProgress::readByte(char byte) {
    if (inBar_) {
        if (byte == '#') {
            ++hashes_;
            return;
        }
        // The byte that ends the bar is then treated as text; it makes the line longer than the
        // bar's start, so later marks on that line are not counted.
        inBar_ = false;
    }
    if (byte == '\n') {
        endLine();
        return;
    }
    if (line_.size() == longestLine)
        return;
    line_.append(byte);
    if (bytesPerHash_ != 0 && line_ == barStart) {
        started_ = true;
        inBar_ = true;
        hashes_ = 0;
    }
}

void FlashProgress::endLine() {
    if (const std::optional<quint32> value = bytesPerHashOf(line_)) {
        bytesPerHash_ = *value;
        started_ = false;
    }
    line_.clear();
}

std::optional<double> FlashProgress::percentDone() const {
    if (!started_ || imageSize_ <= 0)
        return std::nullopt;
    const double sent = double(hashes_) * bytesPerHash_;
    // With 4096 bytes a mark and an image of 10000, three marks make 12288 bytes, or 122.88
    // percent, hence the cap.
    return std::min(100.0, 100.0 * sent / double(imageSize_));
}

QString withoutUnfinishedBar(const QString &line) {
    const QLatin1StringView start(barStart.data(), barStart.size());
    if (!line.startsWith(start))
        return line;
    qsizetype end = start.size();
    while (end < line.size() && line.at(end) == QLatin1Char('#'))
        ++end;
    // Trimmed first, so that blanks before the "]" still leave a finished bar whole.
    const QString rest = line.mid(end).trimmed();
    return rest.isEmpty() || rest.startsWith(QLatin1Char(']')) ? line : rest;
}
