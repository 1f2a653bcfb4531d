#include "rules/sha256.h"

#include <QFile>
#include <openssl/evp.h>

namespace {

// The most bytes waiting for the hashing thread. A download's pieces are
// whatever has arrived, often a few kilobytes, so a count of pieces would
// make the writer wait for the hash at nearly every one.
constexpr qsizetype maxQueuedBytes = qsizetype(1) << 20;

void start(EVP_MD_CTX *context) {
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
}

} // namespace

void Sha256::Free::operator()(evp_md_ctx_st *context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    start(context_.get());
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView data) {
    EVP_DigestUpdate(context_.get(), data.data(), size_t(data.size()));
}

QByteArray Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    start(context_.get());
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

BackgroundSha256::BackgroundSha256() : worker_([this] { run(); }) {}

BackgroundSha256::~BackgroundSha256() {
    stop(true);
}

void BackgroundSha256::addData(const QByteArray &piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queuedBytes_ < maxQueuedBytes; });
    queuedBytes_ += piece.size();
    queue_.push_back(piece);
    changed_.notify_all();
}

QByteArray BackgroundSha256::hexDigest() {
    stop(false);
    return hash_.hexDigest();
}

void BackgroundSha256::stop(bool drop) {
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        (drop ? dropping_ : finishing_) = true;
    }
    changed_.notify_all();
    worker_.join();
}

void BackgroundSha256::run() {
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return dropping_ || finishing_ || !queue_.empty(); });
            if (dropping_ || queue_.empty())
                return;
            piece = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= piece.size();
        }
        changed_.notify_all();
        hash_.addData(piece);
    }
}

std::optional<QByteArray> sha256OfFile(const QString &path, const std::atomic<bool> *stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256 hash;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(piece.data(), piece.size());
        if (count < 0 || (stop && *stop))
            return std::nullopt;
        if (count == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), count));
    }
    return hash.hexDigest();
}
