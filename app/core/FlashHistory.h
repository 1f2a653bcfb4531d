// The flash history: the cache file last flashed into each partition, by the
// partition's title, and the "Verify After Writing" choice; kept in the
// user's settings across runs.
#pragma once

#include "platform/qt/UserDefaults.h"

#include <QString>
#include <optional>

class FlashHistory {
  public:
    // The name of the cache file last flashed into the partition `title`.
    std::optional<QString> lastFlashed(const QString &title) const;
    // Records that the image at `imagePath`, a cache file, is now in `title`.
    void record(const QString &title, const QString &imagePath);

    bool verifyAfterWriting() const;
    void setVerifyAfterWriting(bool verify);

  private:
    platform::UserDefaults defaults_;
};
