// SHA-256 over data given piece by piece, on OpenSSL's libcrypto, which uses
// the processor's SHA instructions where it has them (Qt 6.4's own hash does
// not, and is about ten times slower here: bench/README.md).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QFile;

struct evp_md_ctx_st;

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(QByteArrayView data);
    // Adds the first `length` bytes of the open file; false when it has fewer
    // or cannot be read. `stop` is looked at between pieces: once it is true,
    // the reading ends (false).
    bool addFilePrefix(QFile &file, qint64 length, const std::atomic<bool> &stop);
    // The digest of everything added, as 64 lower-case hexadecimal digits.
    // The hash starts again empty afterwards.
    QByteArray hexDigest();

  private:
    struct Free {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// SHA-256 on a thread of its own, so that hashing a download overlaps with
// writing it: the pieces are queued as they are (shared, not copied), and
// addData() waits while 8 MiB are still queued, which bounds the memory.
class BackgroundSha256 {
  public:
    BackgroundSha256();
    // Stops at once; what is still queued is dropped.
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256 &) = delete;
    BackgroundSha256 &operator=(const BackgroundSha256 &) = delete;

    // Hashes the first `length` bytes of the file at `path` before any piece,
    // then calls `done` on the hashing thread: true when they were all read.
    // Only before the first addData(); `done` is not called once the hash is
    // destroyed.
    void addFilePrefix(const QString &path, qint64 length, std::function<void(bool)> done);
    void addData(const QByteArray &piece);
    // Waits until every piece is hashed and answers the digest, as
    // Sha256::hexDigest() does. Only once: the thread has ended then.
    QByteArray hexDigest();

  private:
    struct FilePrefix {
        QString path;
        qint64 length = 0;
        std::function<void(bool)> done;
    };

    void run();
    void hashPrefix(const FilePrefix &prefix);
    void stop(bool drop);

    Sha256 hash_; // used by the thread until it has ended
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<FilePrefix> prefix_; // hashed first, once given
    std::deque<QByteArray> queue_;
    qsizetype queuedBytes_ = 0;
    bool finishing_ = false;            // no more pieces come: hash the rest and end
    std::atomic<bool> dropping_{false}; // end at once
    std::thread worker_;
};

// The SHA-256 of the file at `path`, read in pieces, or none when it cannot
// be read. Given `stop`, it gives up with none as soon as that is set.
std::optional<QByteArray> sha256OfFile(const QString &path,
                                       const std::atomic<bool> *stop = nullptr);
