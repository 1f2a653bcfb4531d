#include "core/FlashHistory.h"

#include "rules/package.h"

namespace {

// Kept beside the history, whose keys are partition titles without "/".
const QString verifyAfterWritingKey = QStringLiteral("Options/verifyAfterWriting");

} // namespace

std::optional<QString> FlashHistory::lastFlashed(const QString &title) const {
    return defaults_.objectForKey(title);
}

void FlashHistory::record(const QString &title, const QString &imagePath) {
    defaults_.setObjectForKey(package::lastPathComponent(imagePath), title);
}

bool FlashHistory::verifyAfterWriting() const {
    return defaults_.objectForKey(verifyAfterWritingKey) == QStringLiteral("1");
}

void FlashHistory::setVerifyAfterWriting(bool verify) {
    defaults_.setObjectForKey(verify ? QStringLiteral("1") : QStringLiteral("0"),
                              verifyAfterWritingKey);
}
