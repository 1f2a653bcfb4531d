// The download of URLDownload.h on QNetworkAccessManager: a GET streamed into
// a PartFile through a bounded read buffer, so that an image of any size costs
// the same memory.
#pragma once

#include "platform/URLDownload.h"
#include "platform/qt/PartFile.h"
#include "rules/sha256.h"

#include <QList>
#include <QObject>
#include <QSslError>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

class QtURLDownload : public URLDownload {
  public:
    // Starts at once. `timeout` is the longest time without data before the
    // download fails.
    // Given `sha256`, the body is hashed as it is written and the file is
    // kept only when the digest matches.
    QtURLDownload(QNetworkAccessManager &network, QString identifier, const QUrl &source,
                  const QString &destination, std::optional<QByteArray> sha256,
                  URLDownloadDelegate &delegate, std::chrono::milliseconds timeout);
    ~QtURLDownload() override;

    QString url() const override { return identifier_; }
    QString temporaryPath() const override { return file_.path(); }
    QString description() const override;
    void cancel() override;

  private:
    void checkSpace();
    void dataArrived();
    void replyFinished();
    // Writes what the reply holds; false when the download has failed and
    // its delegate was told (the download may then be gone).
    bool writeAvailable(qint64 &written);
    std::optional<QString> replyError() const;
    void fail(const QString &error);
    // Silences the download, aborts the reply and removes an unfinished file.
    void stop();

    QString identifier_;
    QUrl source_;
    URLDownloadDelegate &delegate_;
    std::chrono::milliseconds timeout_; // the longest wait for data
    PartFile file_;
    std::optional<QByteArray> expected_;     // the digest the body must have
    std::unique_ptr<BackgroundSha256> hash_; // of what was written, while expected_ is set
    // The receiver of every signal and pending call: destroying it cuts them
    // all, which is how the download falls silent.
    std::unique_ptr<QObject> context_;
    QNetworkReply *reply_ = nullptr; // owned by the manager, deleted later
    qint64 total_ = -1;              // the announced length, -1 while unknown
    qint64 received_ = 0;            // the bytes written so far
    QList<QSslError> sslErrors_;     // why the server's certificate is not trusted
};

} // namespace platform
