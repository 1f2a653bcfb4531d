// The download of URLDownload.h on QNetworkAccessManager: a GET streamed into
// a PartFile through a bounded read buffer, so that an image of any size costs
// the same memory.
#pragma once

#include "platform/PartFile.h"
#include "platform/URLDownload.h"

#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

class QtURLDownload : public URLDownload {
  public:
    // Starts at once. `timeout` is the longest time without data before the
    // download fails.
    QtURLDownload(QNetworkAccessManager &network, QString identifier, const QUrl &source,
                  const QString &destination, URLDownloadDelegate &delegate,
                  std::chrono::milliseconds timeout);
    ~QtURLDownload() override;

    QString url() const override { return identifier_; }
    QString temporaryPath() const override { return file_.path(); }
    QString description() const override;
    void cancel() override;

  private:
    void dataArrived();
    void replyFinished();
    // Writes what the reply holds; false when the download has failed and
    // its delegate was told (the download may then be gone).
    bool writeAvailable(qint64 &written);
    void fail(const QString &error);
    // Silences the download, aborts the reply and removes an unfinished file.
    void stop();

    QString identifier_;
    QUrl source_;
    URLDownloadDelegate &delegate_;
    PartFile file_;
    // The receiver of every signal and pending call: destroying it cuts them
    // all, which is how the download falls silent.
    std::unique_ptr<QObject> context_;
    QNetworkReply *reply_ = nullptr; // owned by the manager, deleted later
};

} // namespace platform
