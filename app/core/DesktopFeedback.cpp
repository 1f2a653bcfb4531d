/*
 * Turns the reports of a flash job and of the downloads into calls on the desktop session.
 * flashStarting() stores the names and the hold, flashProgress() moves the task bar, and each of
 * the three endings goes through flashEnded() before anything is told. Downloads are remembered by
 * identifier with their start time, and tookLong() takes the entry out again when one ends.
 */
#include "core/DesktopFeedback.h"

#include "rules/package.h"
#include "rules/partitions.h"

namespace {

// A download that ends sooner is not worth a notification.
constexpr std::chrono::seconds longDownload{10};

} // namespace

std::shared_ptr<platform::Inhibitor> DesktopFeedback::flashStarting(const FlashTarget &target,
                                                                    const QString &image) {
    if (!session_)
        return nullptr;
    image_ = image;
    partition_ = partitions::shownTitle(target.tag);
    inhibitor_ = session_->inhibit(tr("Writing %1 into %2").arg(image_, partition_));
    shownPercent_ = 0;
    session_->setProgress(0.0);
    return inhibitor_;
}

// Whole percents, so that the bus carries a hundred signals at most.
void DesktopFeedback::flashProgress(double percent) {
    // The percentage is empty outside a job, so a late report changes nothing. Fractions are cut
    // off: after 41.2 a report of 41.9 is still 41 and sends no signal.
    if (!session_ || !shownPercent_ || int(percent) == *shownPercent_)
        return;
    shownPercent_ = int(percent);
    session_->setProgress(*shownPercent_ / 100.0);
}

void DesktopFeedback::flashSucceeded() {
    // This leaves the image and partition names in place for the text below.
    flashEnded();
    notify(tr("Flashed %1 into %2").arg(image_, partition_));
}

void DesktopFeedback::flashFailed(const QString &message) {
    flashEnded();
    notify(tr("Flashing %1 into %2 failed").arg(image_, partition_), message);
}

void DesktopFeedback::flashStopped() {
    flashEnded();
}

void DesktopFeedback::flashEnded() {
    // This gives up one share only; the hold lasts while the caller of flashStarting() keeps its
    // own.
    inhibitor_.reset();
    if (session_ && shownPercent_)
        session_->setProgress(std::nullopt);
    shownPercent_.reset();
}

void DesktopFeedback::downloadStarted(const QString &identifier) {
    downloads_.insert(identifier, clock_());
}

void DesktopFeedback::downloadFinished(const QString &identifier) {
    if (tookLong(identifier))
        notify(tr("Downloaded %1").arg(package::shownFileName(identifier)));
}

void DesktopFeedback::downloadFailed(const QString &identifier, const QString &reason) {
    if (tookLong(identifier))
        notify(tr("Download of %1 failed").arg(package::shownFileName(identifier)), reason);
}

void DesktopFeedback::downloadCancelled(const QString &identifier) {
    downloads_.remove(identifier);
}

bool DesktopFeedback::tookLong(const QString &identifier) {
    const auto started = downloads_.constFind(identifier);
    if (started == downloads_.cend())
        return false;
    // A download of exactly 10 s is not told.
    const bool slow = clock_() - *started > longDownload;
    downloads_.erase(started);
    return slow;
}

void DesktopFeedback::notify(const QString &summary, const QString &body) {
    if (session_ && !session_->windowActive())
        session_->notify(summary, body);
}
