// How far fwxfer's download has come, read from the two forms of its output
// that say so: the line "bytes_per_hash=N" and the bar of "#" marks that
// follows "Starting download: [", one mark for every N bytes sent. Nothing
// else in the output is read.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

class FlashProgress {
  public:
    // `imageSize` is the size of the image being written, in bytes; 0 or less
    // when it is not known.
    explicit FlashProgress(qint64 imageSize = 0) : imageSize_(imageSize) {}

    // The next piece of the tool's output, as it arrived.
    void read(QByteArrayView output);
    // The percentage of the image sent so far, at most 100; nothing while the
    // output has not shown both forms, or the image size is not known.
    std::optional<double> percentDone() const;

  private:
    void readByte(char byte);
    void endLine();

    qint64 imageSize_;
    // The start of the line read so far: enough to tell the two forms.
    QByteArray line_;
    quint32 bytesPerHash_ = 0; // 0 until a bytes_per_hash line was read
    bool started_ = false;     // "Starting download: [" followed that line
    bool inBar_ = false;       // the marks are still coming
    qint64 hashes_ = 0;
};

// A line of the tool's output without an unfinished bar in front of it: an
// error on standard error that cuts the bar short shares its line, as in
// "Starting download: [###Error during download get_status", and only the
// error is left. Every other line, a bar alone or a finished one included, is
// returned as it is.
QString withoutUnfinishedBar(const QString &line);
