#include "platform/qt/QtURLDownload.h"

#include "platform/qt/ReplyErrors.h"
#include "rules/size_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

namespace platform {
namespace {

// The most the reply holds before Qt stops reading from the socket, and the
// most one read takes from it. On loopback 256 KiB is faster than 1 MiB and
// costs 7 MB less at the peak (bench/README.md).
constexpr qint64 readBufferSize = 256 * 1024;

// If-Range takes only a strong entity tag; a weak one ("W/...") says nothing.
QByteArray strongEtag(const QNetworkReply &reply) {
    const QByteArray etag = reply.rawHeader("ETag");
    return etag.startsWith("W/") ? QByteArray() : etag;
}

// The free space of the folder's file system; -1 where it tells none (a
// ramfs, some FUSE file systems: no size at all).
qint64 freeSpace(const QString &folder) {
    const QStorageInfo storage(folder);
    return storage.bytesTotal() > 0 ? storage.bytesAvailable() : -1;
}

QString spaceError(qint64 needed, const QString &folder) {
    const qint64 free = freeSpace(folder);
    return QCoreApplication::translate("platform::URLDownload",
                                       "not enough space in the cache folder (%1 needed, %2 free)")
        .arg(sizeText(needed), sizeText(std::max<qint64>(free, 0)));
}

} // namespace

QtURLDownload::QtURLDownload(QNetworkAccessManager &network, QString identifier, const QUrl &source,
                             const QString &destination, const DownloadCheck &check,
                             URLDownloadDelegate &delegate, std::chrono::milliseconds timeout)
    : network_(network), identifier_(std::move(identifier)), source_(source), delegate_(delegate),
      timeout_(timeout), file_(destination), expected_(check.sha256), hold_(check.hold),
      context_(std::make_unique<QObject>()),
      hash_(expected_ || hold_ ? std::make_unique<BackgroundSha256>() : nullptr) {
    if (!file_.open(identifier_, source_.toString())) {
        // Reported from the event loop, as every other outcome is.
        QTimer::singleShot(0, context_.get(),
                           [this, error = file_.errorString()] { fail(error, false); });
        return;
    }
    resumeAt_ = file_.keptLength();
    if (!hash_ || resumeAt_ == 0) {
        sendRequest();
        return;
    }
    // The kept bytes are hashed before anything is asked for, off this thread.
    QObject *context = context_.get();
    hash_->addFilePrefix(file_.path(), resumeAt_, [context, this](bool read) {
        QMetaObject::invokeMethod(
            context, [this, read] { prefixHashed(read); }, Qt::QueuedConnection);
    });
}

QtURLDownload::~QtURLDownload() {
    stop(true);
}

QString QtURLDownload::description() const {
    const QString from = source_.toString();
    if (from == identifier_)
        return QStringLiteral("<download %1>").arg(identifier_);
    return QStringLiteral("<download %1 from %2>").arg(identifier_, from);
}

void QtURLDownload::cancel() {
    stop(false);
}

void QtURLDownload::keep() {
    if (!arrived_)
        return;
    arrived_ = false;
    QTimer::singleShot(0, context_.get(), [this] { commit(); });
}

void QtURLDownload::prefixHashed(bool read) {
    if (!read && !startOver())
        return fail(file_.errorString(), false);
    sendRequest();
}

void QtURLDownload::sendRequest() {
    QNetworkRequest request(source_);
    request.setTransferTimeout(int(timeout_.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirectPolicy);
    // The bytes as the server stores them: no compression for Qt to undo in
    // memory, and a Content-Length that counts what is written.
    request.setRawHeader("Accept-Encoding", "identity");
    if (resumeAt_ > 0) {
        // The rest, if the server still has the copy the part is of; else
        // the whole of what it has now.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeAt_) + '-');
        request.setRawHeader("If-Range", file_.record()->validator());
    }
    received_ = resumeAt_;
    responded_ = false;
    replyContext_ = std::make_unique<QObject>();
    reply_ = network_.get(request);
    reply_->setReadBufferSize(readBufferSize);
    QObject *context = replyContext_.get();
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, context,
                     [this] { metaDataChanged(); });
    QObject::connect(reply_, &QNetworkReply::readyRead, context, [this] { dataArrived(); });
    // Not ignored: the handshake fails after them, and they say why.
    QObject::connect(reply_, &QNetworkReply::sslErrors, context,
                     [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    QObject::connect(reply_, &QNetworkReply::finished, context, [this] { replyFinished(); });
}

std::optional<QString> QtURLDownload::respond() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (resumeAt_ > 0 && status == 416) {
        restart();
        return std::nullopt;
    }
    // An error page, or a redirect on its way: the reply's end says more.
    if (statusError(*reply_))
        return std::nullopt;
    responded_ = true;
    if (resumeAt_ > 0 && status == 206) {
        if (!continuesKeptPart()) {
            restart();
            return std::nullopt;
        }
        total_ = file_.record()->total;
        return reserveSpace();
    }
    // A whole body: a server without ranges, or another copy than the part's.
    if (resumeAt_ > 0 && !startOver())
        return file_.errorString();
    return noteCopy();
}

// Only "bytes N-LAST/TOTAL" of the same copy, from the first byte missing to
// the last of the same length, continues the part kept.
bool QtURLDownload::continuesKeptPart() const {
    static const QRegularExpression form(QStringLiteral("^bytes ([0-9]+)-([0-9]+)/([0-9]+)$"));
    const QRegularExpressionMatch range =
        form.match(QString::fromLatin1(reply_->rawHeader("Content-Range").trimmed()));
    const PartRecord &kept = *file_.record();
    if (!range.hasMatch() || range.captured(1).toLongLong() != resumeAt_ ||
        range.captured(3).toLongLong() != kept.total ||
        range.captured(2).toLongLong() != kept.total - 1)
        return false;
    const QByteArray etag = reply_->rawHeader("ETag");
    const QByteArray date = reply_->rawHeader("Last-Modified");
    if (!kept.etag.isEmpty())
        return etag.isEmpty() || etag == kept.etag;
    return date.isEmpty() || date == kept.lastModified;
}

bool QtURLDownload::startOver() {
    resumeAt_ = 0;
    received_ = 0;
    if (hash_)
        hash_ = std::make_unique<BackgroundSha256>();
    return file_.startOver();
}

void QtURLDownload::restart() {
    dropReply();
    if (!startOver())
        return fail(file_.errorString(), false);
    sendRequest();
}

std::optional<QString> QtURLDownload::noteCopy() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    total_ = length.toLongLong();
    const PartRecord copy{identifier_, source_.toString(), strongEtag(*reply_),
                          reply_->rawHeader("Last-Modified"), total_};
    // Without a validator the next download could not tell another copy.
    if (total_ > 0 && !copy.validator().isEmpty() && !file_.keep(copy))
        return file_.errorString();
    return reserveSpace();
}

// A known length that the cache folder's file system cannot hold fails before
// any of it is written.
std::optional<QString> QtURLDownload::reserveSpace() {
    const qint64 needed = total_ - received_;
    const QString folder = QFileInfo(file_.path()).absolutePath();
    const qint64 free = freeSpace(folder);
    if ((free >= 0 && needed > free) || !file_.reserve(total_))
        return spaceError(needed, folder);
    return std::nullopt;
}

void QtURLDownload::metaDataChanged() {
    if (responded_)
        return;
    if (const std::optional<QString> error = respond())
        fail(*error, false);
}

void QtURLDownload::dataArrived() {
    const QNetworkReply *const arrived = reply_;
    if (!responded_) {
        if (const std::optional<QString> error = respond())
            return fail(*error, false);
        if (reply_ != arrived)
            return; // asked again from the first byte
    }
    // An error page arrives like an image: it is dropped, and the download
    // fails when the reply has ended.
    if (!responded_) {
        reply_->skip(reply_->bytesAvailable());
        return;
    }
    qint64 written = 0;
    if (writeAvailable(written) && written > 0)
        delegate_.downloadDidReceiveDataOfLength(*this, quint64(written));
}

void QtURLDownload::replyFinished() {
    const QNetworkReply *const finished = reply_;
    if (!responded_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        if (const std::optional<QString> error = respond())
            return fail(*error, false);
        if (reply_ != finished)
            return; // asked again from the first byte
    }
    if (const std::optional<QString> error = replyError())
        return fail(*error, true);
    qint64 written = 0;
    if (!writeAvailable(written))
        return;
    const QByteArray actual = hash_ ? hash_->hexDigest() : QByteArray();
    if (expected_ && actual != *expected_) {
        stop(false);
        delegate_.downloadDidFailVerification(*this, actual);
        return;
    }
    if (!hold_)
        return commit();
    // The whole body waits in the part file, which stays open and locked.
    hash_.reset();
    dropReply();
    arrived_ = true;
    delegate_.downloadDidArrive(*this, actual);
}

void QtURLDownload::commit() {
    if (!file_.commit())
        return fail(file_.errorString(), false);
    stop(false);
    delegate_.downloadDidFinish(*this);
}

bool QtURLDownload::writeAvailable(qint64 &written) {
    while (reply_->bytesAvailable() > 0) {
        const QByteArray data = reply_->read(readBufferSize);
        if (!file_.write(data)) {
            fail(file_.errorString(), false);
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

void QtURLDownload::fail(const QString &error, bool keep) {
    stop(keep);
    delegate_.downloadDidFailWithError(*this, error);
}

void QtURLDownload::stop(bool keep) {
    hash_.reset();
    context_.reset();
    dropReply();
    if (keep)
        file_.close();
    else
        file_.discard();
}

void QtURLDownload::dropReply() {
    replyContext_.reset();
    if (reply_) {
        // abort() emits finished() at once; nothing listens any more.
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

} // namespace platform
