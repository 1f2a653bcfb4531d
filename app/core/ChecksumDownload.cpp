#include "core/ChecksumDownload.h"

#include "platform/qt/Log.h"
#include "rules/package.h"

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
    if (image_)
        image_->cancel();
}

void ChecksumDownload::nextSource() {
    while (next_ < sources_.size()) {
        const Source &source = sources_[next_];
        const auto known = fetched_.constFind(source.identifier);
        if (known == fetched_.constEnd()) {
            // The answer comes from the event loop, never from in here.
            fetch_ = services_.startChecksumFetch(package::downloadUrl(source.identifier), *this);
            return;
        }
        ++next_;
        useTable(source, *known);
        if (checksum_)
            break;
    }
    startImage();
}

void ChecksumDownload::fetchDidFinish(platform::URLFetch &, const platform::FetchResult &result) {
    const std::unique_ptr<platform::URLFetch> done = std::move(fetch_);
    const Source &source = sources_[next_];
    std::optional<checksums::Table> table;
    if (result.text)
        table = checksums::parse(*result.text);
    else
        qCInfo(lcFlasher).noquote()
            << "no checksum from " + source.identifier + ": " + result.error;
    fetched_.insert(source.identifier, table);
    nextSource();
}

void ChecksumDownload::useTable(const Source &source,
                                const std::optional<checksums::Table> &table) {
    if (!table)
        return;
    const QString name = package::lastPathComponent(identifier_);
    if (const std::optional<QByteArray> digest = checksums::digestFor(*table, source.name, name))
        checksum_ = checksums::Expected{source.name, *digest};
    else
        qCInfo(lcFlasher).noquote()
            << "no checksum for " + name + ": " + source.identifier + " does not name it";
}

void ChecksumDownload::startImage() {
    image_ = services_.startDownload(
        identifier_, source_, destination_,
        checksum_ ? std::optional<QByteArray>(checksum_->sha256) : std::nullopt, *this);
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
