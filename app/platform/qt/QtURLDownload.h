// The download of URLDownload.h on QNetworkAccessManager: a GET streamed into
// a PartFile through a bounded read buffer, so that an image of any size costs
// the same memory. A part kept from an interrupted download of the same image
// is continued with a range request, while the server still has the same copy.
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
    // Given a digest, or to hold the body, it is hashed as it is written
    // (after the part kept, hashed first on the hash's own thread); the file
    // is kept only when the digest of the whole matches.
    QtURLDownload(QNetworkAccessManager &network, QString identifier, const QUrl &source,
                  const QString &destination, const DownloadCheck &check,
                  URLDownloadDelegate &delegate, std::chrono::milliseconds timeout);
    // Stops; the part file stays for the next download when it can resume.
    ~QtURLDownload() override;

    QString url() const override { return identifier_; }
    QString temporaryPath() const override { return file_.path(); }
    QString description() const override;
    qint64 resumedFrom() const override { return responded_ ? resumeAt_ : 0; }
    void cancel() override;
    void keep() override;

  private:
    void prefixHashed(bool read);
    void sendRequest();
    // What the response's head says: whether the body continues the part
    // kept, starts over, or needs a new request from the first byte. A
    // reason when the download must fail.
    std::optional<QString> respond();
    bool continuesKeptPart() const;
    // Empties the part file and hashes from the first byte again.
    bool startOver();
    // Asks again for the whole file, in a new request.
    void restart();
    // Notes the copy a whole body brings, and reserves its space.
    std::optional<QString> noteCopy();
    std::optional<QString> reserveSpace();
    void metaDataChanged();
    void dataArrived();
    void replyFinished();
    // Gives the complete file the destination's name, and tells the delegate.
    void commit();
    // Writes what the reply holds; false when the download has failed and
    // its delegate was told (the download may then be gone).
    bool writeAvailable(qint64 &written);
    std::optional<QString> replyError() const;
    // Keeps the part file when `keep` and it has a record, else removes it.
    void fail(const QString &error, bool keep);
    // Silences the download, aborts the reply and closes the part file.
    void stop(bool keep);
    void dropReply();

    QNetworkAccessManager &network_;
    QString identifier_;
    QUrl source_;
    URLDownloadDelegate &delegate_;
    std::chrono::milliseconds timeout_; // the longest wait for data
    PartFile file_;
    std::optional<QByteArray> expected_; // the digest the body must have
    bool hold_ = false;                  // the whole body waits for keep()
    bool arrived_ = false;               // it has, and waits
    // The receiver of every pending call: destroying it cuts them all, which
    // is how the download falls silent.
    std::unique_ptr<QObject> context_;
    // Of what was written, while expected_ or hold_ is set. Destroyed before the
    // context, which its thread reports to.
    std::unique_ptr<BackgroundSha256> hash_;
    std::unique_ptr<QObject> replyContext_; // the receiver of the reply's signals
    QNetworkReply *reply_ = nullptr;        // owned by the manager, deleted later
    qint64 resumeAt_ = 0;                   // the range asked for starts here; 0: the whole
    bool responded_ = false;                // the reply's head has been looked at
    qint64 total_ = -1;                     // the whole file's length, -1 while unknown
    qint64 received_ = 0;                   // the bytes in the part file
    QList<QSslError> sslErrors_;            // why the server's certificate is not trusted
};

} // namespace platform
