#include "core/ChecksumDownload.h"

#include "platform/qt/Log.h"
#include "rules/package.h"

#include <QCoreApplication>
#include <utility>

ChecksumDownload::ChecksumDownload(QString identifier, QUrl source, QString destination,
                                   std::vector<Source> sources, Fetched &fetched,
                                   platform::Services &services,
                                   platform::URLDownloadDelegate &delegate)
    : identifier_(std::move(identifier)), source_(std::move(source)),
      destination_(std::move(destination)), sources_(std::move(sources)), fetched_(fetched),
      services_(services), delegate_(delegate) {
    nextSource();
}

ChecksumDownload::~ChecksumDownload() = default;

QString ChecksumDownload::temporaryPath() const {
    return image_ ? image_->temporaryPath() : QString();
}

QString ChecksumDownload::description() const {
    if (image_)
        return image_->description();
    return QStringLiteral("<download %1, fetching its checksum>").arg(identifier_);
}

void ChecksumDownload::cancel() {
    fetch_.reset();
    failure_.reset();
    if (image_)
        image_->cancel();
}

void ChecksumDownload::nextSource() {
    for (; next_ < sources_.size(); ++next_) {
        const Source &source = sources_[next_];
        const auto known = fetched_.constFind(source.identifier);
        if (known == fetched_.constEnd()) {
            // The answer comes from the event loop, never from in here.
            fetch_ = services_.startChecksumFetch(package::downloadUrl(source.identifier), *this);
            return;
        }
        if (use(source, *known))
            return startImage();
    }
    failLater(problems_.join(QLatin1String("; ")));
}

void ChecksumDownload::fetchDidFinish(platform::URLFetch &, const platform::FetchResult &result) {
    const std::unique_ptr<platform::URLFetch> done = std::move(fetch_);
    File file;
    if (result.text)
        file.table = checksums::parse(*result.text);
    else
        file.error = result.error;
    fetched_.insert(sources_[next_].identifier, file);
    nextSource();
}

bool ChecksumDownload::use(const Source &source, const File &file) {
    const QString name = package::lastPathComponent(identifier_);
    QString why;
    if (file.table) {
        const checksums::Lookup found = checksums::lookUp(*file.table, source.name, name);
        if (found.digest) {
            checksum_ = checksums::Expected{source.name, *found.digest};
            return true;
        }
        why =
            found.outcome == checksums::Lookup::TwoDigests
                ? QCoreApplication::translate("ChecksumDownload", "gives %1 two different digests")
                      .arg(name)
                : QCoreApplication::translate("ChecksumDownload", "does not name %1").arg(name);
    } else {
        why = file.error;
    }
    const QString problem =
        QCoreApplication::translate("ChecksumDownload", "%1 could not be used: %2")
            .arg(source.name, why);
    qCInfo(lcFlasher).noquote() << "no checksum for " + name + " from " + source.identifier + ": " +
                                       problem;
    problems_ << problem;
    return false;
}

void ChecksumDownload::startImage() {
    image_ = services_.startDownload(identifier_, source_, destination_, checksum_->sha256, *this);
}

void ChecksumDownload::failLater(const QString &error) {
    failure_ = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        failure_.get(),
        [this, error] {
            failure_.reset();
            delegate_.downloadDidFailWithError(*this, error);
        },
        Qt::QueuedConnection);
}

void ChecksumDownload::downloadDidReceiveDataOfLength(platform::URLDownload &, quint64 length) {
    delegate_.downloadDidReceiveDataOfLength(*this, length);
}

void ChecksumDownload::downloadDidFinish(platform::URLDownload &) {
    delegate_.downloadDidFinish(*this);
}

void ChecksumDownload::downloadDidFailWithError(platform::URLDownload &, const QString &error) {
    delegate_.downloadDidFailWithError(*this, error);
}

void ChecksumDownload::downloadDidFailVerification(platform::URLDownload &,
                                                   const QByteArray &actual) {
    delegate_.downloadDidFailVerification(*this, actual);
}
