#include "platform/qt/QtURLFetch.h"

#include "platform/qt/ReplyErrors.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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

QString notValidText(const FetchLimits &limits, const QString &charset) {
    if (limits.file)
        return QCoreApplication::translate("platform::URLFetch", "not valid %1 text").arg(charset);
    return QCoreApplication::translate("platform::URLFetch", "a page that is not valid %1 text")
        .arg(charset);
}

// A status other than success comes as an error, yet the whole body arrived:
// the status says what failed. Errors of the connection or the transfer say
// it themselves.
bool onlyTheStatusFailed(const QNetworkReply &reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply.error();
    return error >= QNetworkReply::ContentAccessDenied &&
           error != QNetworkReply::ContentReSendError &&
           error != QNetworkReply::ProtocolUnknownError && error != QNetworkReply::ProtocolFailure;
}

} // namespace

std::unique_ptr<URLFetch> startPageFetch(const QUrl &url, URLFetchDelegate &delegate,
                                         const FetchLimits &limits,
                                         QNetworkAccessManager *network) {
    if (!url.isValid())
        return std::make_unique<FinishedFetch>(
            FetchResult{std::nullopt,
                        QCoreApplication::translate("platform::URLFetch", "an invalid URL")},
            delegate);
    return std::make_unique<QtURLFetch>(url, delegate, limits, network);
}

QtURLFetch::QtURLFetch(const QUrl &url, URLFetchDelegate &delegate, const FetchLimits &limits,
                       QNetworkAccessManager *network)
    : delegate_(delegate), limits_(limits), context_(std::make_unique<QObject>()),
      manager_(network ? nullptr : std::make_unique<QNetworkAccessManager>()) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirectPolicy);
    // The size limit bounds what a compressed body may inflate to, so Qt's
    // own ratio check would only refuse large honest pages.
    request.setDecompressedSafetyCheckThreshold(-1);
    reply_ = (network ? network : manager_.get())->get(request);
    reply_->setReadBufferSize(readBufferSize);
    QObject *context = context_.get();
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, context, [this] { checkLength(); });
    QObject::connect(reply_, &QNetworkReply::readyRead, context, [this] { readBody(); });
    QObject::connect(reply_, &QNetworkReply::finished, context, [this] { replyFinished(); });
    QTimer::singleShot(limits_.timeout, context, [this] {
        fail(QCoreApplication::translate("platform::URLFetch", "a time-out after %1")
                 .arg(secondsText(limits_.timeout)));
    });
}

QtURLFetch::~QtURLFetch() {
    stop();
}

// A declared length over the limit fails before any of the body is read. A
// compressed body declares its compressed length, which says nothing.
void QtURLFetch::checkLength() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && !reply_->hasRawHeader("Content-Encoding") &&
        length.toLongLong() > limits_.maxSize)
        failTooLarge();
}

void QtURLFetch::readBody() {
    while (!failure_ && reply_->bytesAvailable() > 0) {
        const QByteArray piece = reply_->read(readBufferSize);
        received_ += piece.size();
        if (received_ > limits_.maxSize)
            return failTooLarge();
        // An error page is no listing: it is read past, not decoded.
        if (statusError(*reply_))
            continue;
        if (limits_.keepBytes)
            bytes_ += piece;
        if (limits_.binary)
            continue;
        text_ += decoder().decode(piece);
        if (decoder().hasError())
            fail(notValidText(limits_, decoder().charset()));
    }
}

PageDecoder &QtURLFetch::decoder() {
    if (!decoder_)
        decoder_.emplace(reply_->rawHeader("Content-Type"));
    return *decoder_;
}

void QtURLFetch::failTooLarge() {
    if (limits_.file)
        fail(QCoreApplication::translate("platform::URLFetch", "larger than %1")
                 .arg(sizeText(limits_.maxSize)));
    else
        fail(QCoreApplication::translate("platform::URLFetch", "a page larger than %1")
                 .arg(sizeText(limits_.maxSize)));
}

void QtURLFetch::fail(const QString &reason) {
    if (failure_)
        return;
    failure_ = reason;
    reply_->abort();
}

void QtURLFetch::replyFinished() {
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            const FetchResult answer = result();
            stop();
            delegate_.fetchDidFinish(*this, answer);
        },
        Qt::QueuedConnection);
}

FetchResult QtURLFetch::result() {
    if (!failure_)
        readBody();
    if (failure_)
        return {std::nullopt, *failure_};
    if (limits_.file) {
        if (const std::optional<QString> redirect = redirectError(*reply_))
            return {std::nullopt, *redirect};
    }
    if (reply_->error() != QNetworkReply::NoError && !onlyTheStatusFailed(*reply_))
        return {std::nullopt, reply_->errorString()};
    if (const std::optional<QString> status = statusError(*reply_))
        return {std::nullopt, *status};
    if (!limits_.binary) {
        text_ += decoder().finish();
        if (decoder().hasError())
            return {std::nullopt, notValidText(limits_, decoder().charset())};
    }
    return {std::move(text_), QString(), std::move(bytes_)};
}

void QtURLFetch::stop() {
    context_.reset();
    if (reply_) {
        // abort() emits finished() at once; nothing listens any more.
        reply_->abort();
        delete reply_;
        reply_ = nullptr;
    }
    manager_.reset();
}

} // namespace platform
