// The flash history: the cache file last flashed into each partition, by the
// partition's title, the "Verify After Writing" and "Require Signed Images"
// choices and, per partition, whether a flash first keeps a copy of what it
// holds; kept in the user's settings across runs.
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

    // "Require Signed Images": off until the user turns it on.
    bool requireSignedImages() const;
    void setRequireSignedImages(bool required);

    // Whether a flash into the partition of region tag `tag`, titled `title`,
    // first reads what it holds into the cache: as the user chose last, and
    // until then for the boot loader and its environment only, which a phone
    // cannot start without.
    bool backUpFirst(int tag, const QString &title) const;
    void setBackUpFirst(const QString &title, bool backUp);

  private:
    platform::UserDefaults defaults_;
};
