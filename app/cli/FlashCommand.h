// flash: one image written into one partition of one phone, or of every
// phone attached at once, by the session's flash station — the same jobs,
// commands and history entry as the window's Flash and Flash All Phones. Ctrl-C, SIGTERM or SIGHUP
// before the write stop the command at once; during the write the first only warns and lets the
// tool finish, a second ends the tool.
#pragma once

#include "cli/Arguments.h"
#include "cli/Report.h"
#include "core/FlashJob.h"
#include "core/Session.h"
#include "platform/DesktopSession.h"
#include "platform/qt/SignalNotifier.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

namespace cli {

class ImageLoad;

class FlashCommand : private FlashJobDelegate {
    Q_DECLARE_TR_FUNCTIONS(cli::FlashCommand)

  public:
    // `desktop` holds off sleep while the tools write.
    FlashCommand(const Arguments &arguments, Session &session, Report &report,
                 platform::DesktopSession &desktop);
    ~FlashCommand() override;
    FlashCommand(const FlashCommand &) = delete;
    FlashCommand &operator=(const FlashCommand &) = delete;

    // Flashes `image`: a cached identifier, a URL (loaded first) or a local
    // file (added first); answers the exit status.
    int run(const QString &image);

  private:
    // A signal arrived: before the write the command ends at once.
    void interrupted();
    // The refusals before anything is sent to a phone; none when it may go
    // on. The image's name against the partition's rule; the cached file.
    std::optional<int> nameRefusal(const QString &image);
    std::optional<int> fileRefusal(const QString &identifier);
    // "Require Signed Images": the cached image, signed by a key trusted now.
    std::optional<int> policyRefusal(const QString &identifier);
    // The identifier of the image in the cache, after loading or adding it;
    // none after the command's end.
    std::optional<QString> cachedImage(const QString &image);
    std::optional<QString> importedImage(const QString &path);
    // The port the job names: --phone, or the session's choice among several.
    std::optional<int> choosePhone(std::optional<QString> &port);
    // With --all-phones: the port of every phone attached.
    std::optional<int> everyPhone(QStringList &ports);
    // A job for each port at once; the status once the last has ended.
    int runAll(const FlashTarget &target, const QStringList &ports);
    // One of several jobs has ended: its row, and the command's end after the last.
    void phoneEnded(const FlashJob &job, const FlashFailure *failure);
    int end(int status, const QString &reason, const QString &failure = {});
    // Holds off sleep, idle, shut-down and log-out for writing `target`:
    // the hold that each of the jobs' tools waits for and inherits.
    std::shared_ptr<platform::Inhibitor> holdSleep(const FlashTarget &target);

    void flashJobOutput(FlashJob &job, const QString &text) override;
    void flashJobPhaseStarted(FlashJob &job) override;
    void flashJobProgress(FlashJob &job, double percent) override;
    void flashJobSucceeded(FlashJob &job) override;
    void flashJobFailed(FlashJob &job, const FlashFailure &failure) override;
    QString failureReason(const FlashJob &job, const FlashFailure &why) const;

    const Arguments &arguments_;
    Session &session_;
    Report &report_;
    platform::DesktopSession &desktop_;
    std::shared_ptr<platform::Inhibitor> hold_; // while the jobs write
    QJsonObject facts_; // the image, the partition, the phone: in the result
    QEventLoop loop_;   // runs while the job does
    platform::SignalNotifier signals_;
    qint64 imageSize_ = 0;
    int interruptions_ = 0;     // how many signals arrived while the job ran
    ImageLoad *load_ = nullptr; // the load that runs, if one does
    bool interrupted_ = false;  // a signal ended the load
    bool running_ = false;
    bool ended_ = false; // the result is out
    int status_ = 0;
    // With --all-phones: how far each phone's job has come, in percent, and
    // how the ended ones ended.
    std::map<QString, double> percents_;
    std::size_t jobsEnded_ = 0;
    QStringList failedPorts_;
    bool allBusy_ = true; // every failure so far was a busy phone
};

} // namespace cli
