// What the desktop hears of the work, fed by the face with the flash job's
// and the downloads' reports: while a flash job runs, a hold on sleep, idle,
// shut-down and log-out, whose descriptors the job's tools inherit, and its
// progress in the task bar; at its end, and at the end of a download that
// took more than 10 s, a notification while the window is not the active
// one. Without a desktop session it does nothing.
#pragma once

#include "core/FlashJob.h"
#include "platform/DesktopSession.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DesktopFeedback {
    Q_DECLARE_TR_FUNCTIONS(DesktopFeedback)

  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The session must outlive this object; none for no desktop.
    void setSession(platform::DesktopSession *session) { session_ = session; }
    // The time source that measures downloads; the steady clock unless a
    // test sets another.
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // A job is about to write the image shown as `image` into the target's
    // partition: holds off sleep and shows the task bar's progress. Answers
    // the hold its tools must inherit, none without a desktop.
    std::shared_ptr<platform::Inhibitor> flashStarting(const FlashTarget &target,
                                                       const QString &image);
    void flashProgress(double percent);
    // The job's last tool has ended: the hold goes, the task bar is cleared,
    // and the user is told unless the window is active; the failure's
    // `message` is the alert's.
    void flashSucceeded();
    void flashFailed(const QString &message);
    // The job did not start, was ended on quitting, or was left to finish
    // on its own: the hold goes (a tool still running keeps its inherited
    // part), and nothing is told.
    void flashStopped();

    void downloadStarted(const QString &identifier);
    void downloadFinished(const QString &identifier);
    void downloadFailed(const QString &identifier, const QString &reason);
    void downloadCancelled(const QString &identifier);

  private:
    void flashEnded();
    // Tells the user unless the window is active.
    void notify(const QString &summary, const QString &body = QString());
    // Whether the package's download, now ended, took long enough to tell of.
    bool tookLong(const QString &identifier);

    platform::DesktopSession *session_ = nullptr;
    Clock clock_ = std::chrono::steady_clock::now;
    std::shared_ptr<platform::Inhibitor> inhibitor_;
    QString image_, partition_;       // of the running flash job
    std::optional<int> shownPercent_; // the task bar's, while it shows
    QHash<QString, std::chrono::steady_clock::time_point> downloads_; // started at
};
