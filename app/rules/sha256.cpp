/*
 * Computes SHA-256 digests, either on the calling thread or on a worker that takes pieces from a
 * queue. In the background case the caller and run() share the queue, the prefix and the finishing
 * flag under one mutex, and one condition variable wakes both sides. The worker alone touches the
 * hash until stop() has joined it, and only then does hexDigest() read the result.
 */
#include "rules/sha256.h"

#include <QFile>
#include <algorithm>
#include <openssl/evp.h>

namespace {

// The most bytes waiting for the hashing thread. A download's pieces are
// whatever has arrived, often a few kilobytes, so a count of pieces would
// make the writer wait for the hash at nearly every one. 1 MiB made both
// threads wait on each other under load; 8 MiB does not (bench/README.md).
constexpr qsizetype maxQueuedBytes = qsizetype(8) << 20;

// The piece read from a file at a time.
constexpr qint64 filePieceSize = qint64(1) << 20;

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

bool Sha256::addFilePrefix(QFile &file, qint64 length, const std::atomic<bool> &stop) {
    // The buffer is no larger than the prefix; a length of 0 skips the loop and succeeds.
    QByteArray piece(int(std::min(length, filePieceSize)), Qt::Uninitialized);
    for (qint64 left = length; left > 0;) {
        const qint64 count = file.read(piece.data(), std::min(left, qint64(piece.size())));
        // A count of 0 means that the file ended before `length` bytes were read, which is a
        // failure here.
        if (count <= 0 || stop)
            return false;
        addData(QByteArrayView(piece.constData(), count));
        left -= count;
    }
    return true;
}

QByteArray Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    // Finalizing ends the context's use, so it is initialized again for the next data.
    start(context_.get());
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// The thread starts in this initializer, so worker_ must stay the last member: run() uses all the
// others at once.
BackgroundSha256::BackgroundSha256() : worker_([this] { run(); }) {}

BackgroundSha256::~BackgroundSha256() {
    stop(true);
}

void BackgroundSha256::addFilePrefix(const QString &path, qint64 length,
                                     std::function<void(bool)> done) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        prefix_ = FilePrefix{path, length, std::move(done)};
    }
    changed_.notify_all();
}

void BackgroundSha256::addData(const QByteArray &piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The limit is tested before the piece is added, so a piece of any size gets in and the queue
    // can pass 8 MiB by up to one piece.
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
    // After hexDigest() the thread is already joined, and the destructor's call ends here.
    if (!worker_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (drop)
            dropping_ = true;
        else
            finishing_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void BackgroundSha256::run() {
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock,
                          [this] { return dropping_ || finishing_ || prefix_ || !queue_.empty(); });
            if (dropping_)
                return;
            if (prefix_) {
                const FilePrefix prefix = std::move(*prefix_);
                prefix_.reset();
                // Reading the file can take long; without the lock held, addData() can queue
                // pieces meanwhile.
                lock.unlock();
                hashPrefix(prefix);
                continue;
            }
            // With no drop, no prefix and no piece, only finishing_ can have ended the wait, so
            // all the work is done.
            if (queue_.empty())
                return;
            piece = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= piece.size();
        }
        // Wakes an addData() that waits for room; the hashing then runs outside the lock.
        changed_.notify_all();
        hash_.addData(piece);
    }
}

void BackgroundSha256::hashPrefix(const FilePrefix &prefix) {
    QFile file(prefix.path);
    // dropping_ is read here without the mutex, which is why it is atomic while finishing_ is not.
    const bool read =
        file.open(QIODevice::ReadOnly) && hash_.addFilePrefix(file, prefix.length, dropping_);
    if (!dropping_)
        prefix.done(read);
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
        // The end of the file; an empty file gives the digest of no data.
        if (count == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), count));
    }
    return hash.hexDigest();
}
