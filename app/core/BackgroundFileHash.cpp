#include "core/BackgroundFileHash.h"

#include "rules/sha256.h"

#include <utility>

BackgroundFileHash::BackgroundFileHash(const QString &path, Done done)
    : done_(std::move(done)), worker_([this, path] {
          const std::optional<QByteArray> digest = sha256OfFile(path, &stop_);
          if (stop_)
              return;
          // Posted to the receiver: dropped unread if it goes first.
          QMetaObject::invokeMethod(
              &receiver_, [this, digest] { deliver(digest); }, Qt::QueuedConnection);
      }) {}

BackgroundFileHash::~BackgroundFileHash() {
    stop_ = true;
    worker_.join();
}

void BackgroundFileHash::deliver(const std::optional<QByteArray> &digest) {
    // Taken out first: the call may destroy this object.
    const Done done = std::move(done_);
    done(digest);
}
