#include "platform/QtURLFetch.h"

#include "utf8_stream.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace platform {
namespace {

// How much of the body the reply holds before it is read.
constexpr qint64 readBufferSize = qint64(1) << 20;

// The reasons a fetch fails, with the sizes and times in them, are shown to
// the user: they go through the translation.
QString sizeText(qint64 bytes) {
    constexpr qint64 mebibyte = qint64(1) << 20;
    if (bytes % mebibyte == 0)
        return QCoreApplication::translate("platform::URLFetch", "%1 MiB").arg(bytes / mebibyte);
    return QCoreApplication::translate("platform::URLFetch", "%1 bytes").arg(bytes);
}

QString secondsText(std::chrono::milliseconds time) {
    return QCoreApplication::translate("platform::URLFetch", "%1 seconds")
        .arg(double(time.count()) / 1000.0);
}

// The page's text, decoded piece by piece as it arrives; anything invalid, or
// a character still cut off at the end, is an error.
class PageText {
  public:
    bool append(QByteArrayView bytes) {
        text_ += stream_.decode(bytes);
        return !stream_.hasError();
    }
    bool finish() {
        text_ += stream_.finish();
        return !stream_.hasError();
    }
    QString take() { return std::move(text_); }

  private:
    Utf8Stream stream_;
    QString text_;
};

// A status other than success comes as an error, yet the whole body arrived:
// it is the page all the same. Errors of the connection or the transfer are
// failures.
bool onlyTheStatusFailed(const QNetworkReply &reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply.error();
    return error >= QNetworkReply::ContentAccessDenied &&
           error != QNetworkReply::ContentReSendError &&
           error != QNetworkReply::ProtocolUnknownError && error != QNetworkReply::ProtocolFailure;
}

// One fetch on the thread that calls run(); that thread's event loop runs
// until the reply has finished.
class PageRead {
  public:
    PageRead(const QUrl &url, const FetchLimits &limits) : url_(url), limits_(limits) {}

    FetchResult run() {
        QNetworkAccessManager manager;
        QNetworkRequest request(url_);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        // The size limit below bounds what a compressed body may inflate to,
        // so Qt's own ratio check would only refuse large honest pages.
        request.setDecompressedSafetyCheckThreshold(-1);
        const std::unique_ptr<QNetworkReply> reply(manager.get(request));
        reply_ = reply.get();
        reply_->setReadBufferSize(readBufferSize);

        QEventLoop loop;
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, &loop, [this] { checkLength(); });
        QObject::connect(reply_, &QNetworkReply::readyRead, &loop, [this] { readBody(); });
        QObject::connect(reply_, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(limits_.timeout, &loop, [this] {
            fail(QCoreApplication::translate("platform::URLFetch", "a time-out after %1")
                     .arg(secondsText(limits_.timeout)));
        });
        if (reply_->isRunning())
            loop.exec();
        return result();
    }

  private:
    // A declared length over the limit fails before any of the body is read.
    // A compressed body declares its compressed length, which says nothing.
    void checkLength() {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && !reply_->hasRawHeader("Content-Encoding") &&
            length.toLongLong() > limits_.maxSize)
            failTooLarge();
    }

    void readBody() {
        while (!failure_ && reply_->bytesAvailable() > 0) {
            const QByteArray piece = reply_->read(readBufferSize);
            received_ += piece.size();
            if (received_ > limits_.maxSize)
                failTooLarge();
            else if (!text_.append(piece))
                fail(notUtf8());
        }
    }

    void failTooLarge() {
        fail(QCoreApplication::translate("platform::URLFetch", "a page larger than %1")
                 .arg(sizeText(limits_.maxSize)));
    }
    static QString notUtf8() {
        return QCoreApplication::translate("platform::URLFetch",
                                           "a page that is not valid UTF-8 text");
    }

    // Keeps the first reason; aborting finishes the reply and ends the loop.
    void fail(const QString &reason) {
        if (failure_)
            return;
        failure_ = reason;
        reply_->abort();
    }

    FetchResult result() {
        if (!failure_)
            readBody();
        if (failure_)
            return {std::nullopt, *failure_};
        if (reply_->error() != QNetworkReply::NoError && !onlyTheStatusFailed(*reply_))
            return {std::nullopt, reply_->errorString()};
        if (!text_.finish())
            return {std::nullopt, notUtf8()};
        return {text_.take(), QString()};
    }

    const QUrl url_;
    const FetchLimits limits_;
    QNetworkReply *reply_ = nullptr;
    qint64 received_ = 0;
    PageText text_;
    std::optional<QString> failure_;
};

} // namespace

FetchResult fetchPageSynchronously(const QUrl &url, const FetchLimits &limits) {
    if (!url.isValid())
        return {std::nullopt, QCoreApplication::translate("platform::URLFetch", "an invalid URL")};
    FetchResult result;
    const std::unique_ptr<QThread> worker(
        QThread::create([&] { result = PageRead(url, limits).run(); }));
    worker->start();
    worker->wait();
    return result;
}

} // namespace platform
