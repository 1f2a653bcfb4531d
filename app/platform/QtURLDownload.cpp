#include "platform/QtURLDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <optional>
#include <utility>

namespace platform {
namespace {

// The most the reply holds before Qt stops reading from the socket, and the
// most one read takes from it. On loopback 256 KiB is faster than 1 MiB and
// costs 7 MB less at the peak (bench/README.md).
constexpr qint64 readBufferSize = 256 * 1024;

// Why a reply's HTTP status makes it no image, or nothing when it is 2xx.
std::optional<QString> statusError(const QNetworkReply &reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status <= 299)
        return std::nullopt;
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP status %1 %2").arg(status).arg(reason).trimmed();
}

} // namespace

QtURLDownload::QtURLDownload(QNetworkAccessManager &network, QString identifier, const QUrl &source,
                             const QString &destination, URLDownloadDelegate &delegate,
                             std::chrono::milliseconds timeout)
    : identifier_(std::move(identifier)), source_(source), delegate_(delegate), file_(destination),
      context_(std::make_unique<QObject>()) {
    if (!file_.open()) {
        // Reported from the event loop, as every other outcome is.
        QTimer::singleShot(0, context_.get(), [this, error = file_.errorString()] { fail(error); });
        return;
    }
    QNetworkRequest request(source_);
    request.setTransferTimeout(int(timeout.count()));
    // The bytes as the server stores them: no compression for Qt to undo in
    // memory, and a Content-Length that counts what is written.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_ = network.get(request);
    reply_->setReadBufferSize(readBufferSize);
    QObject::connect(reply_, &QNetworkReply::readyRead, context_.get(), [this] { dataArrived(); });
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
    if (reply_->error() != QNetworkReply::NoError)
        return fail(reply_->errorString());
    if (const std::optional<QString> error = statusError(*reply_))
        return fail(*error);
    qint64 written = 0;
    if (!writeAvailable(written))
        return;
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
        written += data.size();
    }
    return true;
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
