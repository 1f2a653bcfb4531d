#include "core/ImageSignatureCheck.h"

#include "platform/qt/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <utility>

ImageSignatureCheck::ImageSignatureCheck(platform::Services &services, const QUrl &url,
                                         QString name)
    : services_(services), name_(std::move(name)) {
    fetch_ = services_.startSignatureFetch(url, *this);
}

ImageSignatureCheck::ImageSignatureCheck(platform::Services &services, const QString &path)
    : services_(services), name_(QFileInfo(path).fileName()), signature_(path) {}

ImageSignatureCheck::~ImageSignatureCheck() = default;

void ImageSignatureCheck::check(const QString &path, Done done) {
    data_ = path;
    done_ = std::move(done);
    if (!fetch_)
        start();
}

void ImageSignatureCheck::fetchDidFinish(platform::URLFetch &,
                                         const platform::FetchResult &result) {
    const std::unique_ptr<platform::URLFetch> done = std::move(fetch_);
    if (result.text) {
        fetched_ = std::make_unique<QTemporaryDir>();
        QFile file(fetched_->filePath(name_));
        if (fetched_->isValid() && file.open(QIODevice::WriteOnly) &&
            file.write(result.bytes) == result.bytes.size())
            signature_ = file.fileName();
        else
            unusable_ = file.errorString();
    } else {
        unusable_ =
            QCoreApplication::translate("ImageSignatureCheck", "it could not be fetched: %1")
                .arg(result.error);
    }
    if (done_)
        start();
}

void ImageSignatureCheck::start() {
    if (!unusable_) {
        check_ = services_.startSignatureCheck({signature_, data_, {}}, *this);
        return;
    }
    // As gpgv's outcome would, the reason comes from the event loop.
    pending_ = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        pending_.get(),
        [this] {
            const std::unique_ptr<QObject> done = std::move(pending_);
            finish({name_, signature_status::Outcome{}, *unusable_});
        },
        Qt::QueuedConnection);
}

void ImageSignatureCheck::signatureCheckDidFinish(platform::SignatureCheck &,
                                                  const platform::SignatureResult &result) {
    const std::unique_ptr<platform::SignatureCheck> done = std::move(check_);
    finish({name_, result.outcome, result.error});
}

void ImageSignatureCheck::finish(const platform::SignatureMark &mark) {
    qCInfo(lcFlasher).noquote() << "signature " + mark.file + ": " +
                                       QString::number(mark.outcome.kind) + " " +
                                       mark.outcome.fingerprint + mark.outcome.keyId;
    const Done done = std::move(done_);
    done(mark);
}
