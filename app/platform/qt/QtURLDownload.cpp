#include "platform/qt/QtURLDownload.h"

#include "platform/qt/ReplyErrors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStorageInfo>
#include <QTimer>
#include <optional>
#include <utility>

namespace platform {
namespace {

// The most the reply holds before Qt stops reading from the socket, and the
// most one read takes from it. On loopback 256 KiB is faster than 1 MiB and
// costs 7 MB less at the peak (bench/README.md).
constexpr qint64 readBufferSize = 256 * 1024;

// A size as a person reads it: "512 bytes", "3.2 MB", "10 MB" (powers of
// 1000, one decimal unless it is 0). The reasons it goes into are shown to the
// user, so they are translated.
QString sizeText(qint64 bytes) {
    if (bytes < 1000)
        return QCoreApplication::translate("platform::URLDownload", "%1 bytes").arg(bytes);
    const char *const units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    QString number = QString::number(value, 'f', 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QtURLDownload::QtURLDownload(QNetworkAccessManager &network, QString identifier, const QUrl &source,
                             const QString &destination, std::optional<QByteArray> sha256,
                             URLDownloadDelegate &delegate, std::chrono::milliseconds timeout)
    : identifier_(std::move(identifier)), source_(source), delegate_(delegate), timeout_(timeout),
      file_(destination), expected_(std::move(sha256)),
      hash_(expected_ ? std::make_unique<BackgroundSha256>() : nullptr),
      context_(std::make_unique<QObject>()) {
    if (!file_.open()) {
        // Reported from the event loop, as every other outcome is.
        QTimer::singleShot(0, context_.get(), [this, error = file_.errorString()] { fail(error); });
        return;
    }
    QNetworkRequest request(source_);
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirectPolicy);
    // The bytes as the server stores them: no compression for Qt to undo in
    // memory, and a Content-Length that counts what is written.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_ = network.get(request);
    reply_->setReadBufferSize(readBufferSize);
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, context_.get(),
                     [this] { checkSpace(); });
    QObject::connect(reply_, &QNetworkReply::readyRead, context_.get(), [this] { dataArrived(); });
    // Not ignored: the handshake fails after them, and they say why.
    QObject::connect(reply_, &QNetworkReply::sslErrors, context_.get(),
                     [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    QObject::connect(reply_, &QNetworkReply::finished, context_.get(), [this] { replyFinished(); });
}

QtURLDownload::~QtURLDownload() {
    stop();
}

QString QtURLDownload::description() const {
    const QString from = source_.toString();
    if (from == identifier_)
        return QStringLiteral("<download %1>").arg(identifier_);
    return QStringLiteral("<download %1 from %2>").arg(identifier_, from);
}

void QtURLDownload::cancel() {
    stop();
}

// A known length that the cache folder's file system cannot hold fails before
// any of it is written.
void QtURLDownload::checkSpace() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || statusError(*reply_))
        return;
    total_ = length.toLongLong();
    const qint64 free = QStorageInfo(QFileInfo(file_.path()).absolutePath()).bytesAvailable();
    if (free >= 0 && total_ > free)
        fail(
            QCoreApplication::translate("platform::URLDownload",
                                        "not enough space in the cache folder (%1 needed, %2 free)")
                .arg(sizeText(total_), sizeText(free)));
}

void QtURLDownload::dataArrived() {
    // An error page arrives like an image: it is dropped, and the download
    // fails when the reply has ended.
    if (statusError(*reply_)) {
        reply_->skip(reply_->bytesAvailable());
        return;
    }
    qint64 written = 0;
    if (writeAvailable(written) && written > 0)
        delegate_.downloadDidReceiveDataOfLength(*this, quint64(written));
}

void QtURLDownload::replyFinished() {
    if (const std::optional<QString> error = replyError())
        return fail(*error);
    qint64 written = 0;
    if (!writeAvailable(written))
        return;
    if (hash_) {
        const QByteArray actual = hash_->hexDigest();
        if (actual != *expected_) {
            stop();
            delegate_.downloadDidFailVerification(*this, actual);
            return;
        }
    }
    if (!file_.commit())
        return fail(file_.errorString());
    stop();
    delegate_.downloadDidFinish(*this);
}

bool QtURLDownload::writeAvailable(qint64 &written) {
    while (reply_->bytesAvailable() > 0) {
        const QByteArray data = reply_->read(readBufferSize);
        if (!file_.write(data)) {
            fail(file_.errorString());
            return false;
        }
        if (hash_)
            hash_->addData(data);
        written += data.size();
        received_ += data.size();
    }
    return true;
}

// Why the finished reply brought no image, or nothing when it brought one.
// A redirect that was not followed, or a server at its end that could not be
// reached, says so rather than the redirect's status; an error status says
// so; a connection that breaks off once the image has begun to arrive says
// how far it came; a time-out says how long it waited.
std::optional<QString> QtURLDownload::replyError() const {
    const bool answered = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    const QNetworkReply::NetworkError error = reply_->error();
    const qint64 arrived = received_ + reply_->bytesAvailable();
    if (const std::optional<QString> redirect = redirectError(*reply_))
        return redirect;
    if (error == QNetworkReply::SslHandshakeFailedError && !sslErrors_.isEmpty())
        return certificateError(reply_->url(), sslErrors_);
    // The status of a redirect whose next step failed is not the reason.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirectFailed = status >= 300 && status <= 399 && error != QNetworkReply::NoError;
    if (answered && !redirectFailed && statusError(*reply_))
        return statusError(*reply_);
    if (error == QNetworkReply::OperationCanceledError)
        return QCoreApplication::translate("platform::URLDownload",
                                           "the server sent nothing for %1 seconds")
            .arg(double(timeout_.count()) / 1000.0);
    if (answered && error == QNetworkReply::RemoteHostClosedError && total_ < 0)
        return QCoreApplication::translate("platform::URLDownload",
                                           "the connection was reset after %1")
            .arg(sizeText(arrived));
    if (answered && error == QNetworkReply::RemoteHostClosedError)
        return QCoreApplication::translate("platform::URLDownload",
                                           "the connection was reset after %1 of %2")
            .arg(sizeText(arrived), sizeText(total_));
    if (error != QNetworkReply::NoError)
        return reply_->errorString();
    return statusError(*reply_);
}

void QtURLDownload::fail(const QString &error) {
    stop();
    delegate_.downloadDidFailWithError(*this, error);
}

void QtURLDownload::stop() {
    context_.reset();
    if (reply_) {
        // abort() emits finished() at once; nothing listens any more.
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    file_.discard();
}

} // namespace platform
