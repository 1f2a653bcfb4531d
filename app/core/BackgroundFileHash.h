// The SHA-256 of a file, hashed on a thread of its own so that the event loop
// of the thread that asked keeps running; the digest comes through that loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class BackgroundFileHash {
  public:
    // The digest, or none when the file cannot be read.
    using Done = std::function<void(const std::optional<QByteArray> &digest)>;

    // Starts hashing `path`; `done` is called once, from the event loop of
    // the thread that makes this object. It may destroy this object.
    BackgroundFileHash(const QString &path, Done done);
    // Stops the hash at once and waits for its thread; `done` is not called
    // after.
    ~BackgroundFileHash();
    BackgroundFileHash(const BackgroundFileHash &) = delete;
    BackgroundFileHash &operator=(const BackgroundFileHash &) = delete;

  private:
    void deliver(const std::optional<QByteArray> &digest);

    QObject receiver_; // lives on the maker's thread: the digest is delivered there
    Done done_;
    std::atomic<bool> stop_{false};
    std::thread worker_; // last: it starts once everything above is ready
};
