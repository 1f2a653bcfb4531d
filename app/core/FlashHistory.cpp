/*
 * Keeps the flash history and the flash choices as strings in UserDefaults, whose setter takes the
 * value before the key. The two global switches read as off until "1" is stored, because an absent
 * value does not equal it. The history uses bare titles as keys, while the other settings have a
 * "/" in theirs, so that they cannot collide with a title.
 */
#include "core/FlashHistory.h"

#include "rules/package.h"

namespace {

// Kept beside the history, whose keys are partition titles without "/".
const QString verifyAfterWritingKey = QStringLiteral("Options/verifyAfterWriting");
const QString requireSignedImagesKey = QStringLiteral("Options/requireSignedImages");

// The group of the per-partition choices; titles hold no "/".
const QString backUpFirstGroup = QStringLiteral("Back up first/");

} // namespace

std::optional<QString> FlashHistory::lastFlashed(const QString &title) const {
    return defaults_.objectForKey(title);
}

void FlashHistory::record(const QString &title, const QString &imagePath) {
    // Only the file's name is stored: "/cache/a.img" becomes "a.img".
    defaults_.setObjectForKey(package::lastPathComponent(imagePath), title);
}

bool FlashHistory::verifyAfterWriting() const {
    return defaults_.objectForKey(verifyAfterWritingKey) == QStringLiteral("1");
}

void FlashHistory::setVerifyAfterWriting(bool verify) {
    defaults_.setObjectForKey(verify ? QStringLiteral("1") : QStringLiteral("0"),
                              verifyAfterWritingKey);
}

bool FlashHistory::requireSignedImages() const {
    return defaults_.objectForKey(requireSignedImagesKey) == QStringLiteral("1");
}

void FlashHistory::setRequireSignedImages(bool required) {
    defaults_.setObjectForKey(required ? QStringLiteral("1") : QStringLiteral("0"),
                              requireSignedImagesKey);
}

bool FlashHistory::backUpFirst(int tag, const QString &title) const {
    const std::optional<QString> chosen = defaults_.objectForKey(backUpFirstGroup + title);
    // With nothing stored, tags 1 and 2 default to a backup; a stored "0" turns it off for them
    // too.
    if (!chosen)
        return tag == 1 || tag == 2;
    return *chosen == QStringLiteral("1");
}

void FlashHistory::setBackUpFirst(const QString &title, bool backUp) {
    defaults_.setObjectForKey(backUp ? QStringLiteral("1") : QStringLiteral("0"),
                              backUpFirstGroup + title);
}
