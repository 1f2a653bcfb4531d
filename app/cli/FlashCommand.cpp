#include "cli/FlashCommand.h"

#include "Info.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/ImageLoad.h"
#include "cli/Signer.h"
#include "core/SignatureText.h"
#include "platform/qt/DBusDesktopSession.h"
#include "platform/qt/FileManager.h"
#include "rules/package.h"
#include "rules/sha256.h"

#include <QFileInfo>

#include <QJsonArray>
#include <QStringList>
#include <csignal>

namespace cli {
namespace {

using platform::AttachedPhone;

QStringList portsOf(const std::vector<AttachedPhone> &phones) {
    QStringList ports;
    for (const AttachedPhone &phone : phones)
        ports << phone.portPath;
    return ports;
}

bool attached(const std::vector<AttachedPhone> &phones, const QString &port) {
    return portsOf(phones).contains(port);
}

// The failure's name in the result object, for programs.
QString failureName(FlashFailure::Kind kind) {
    switch (kind) {
    case FlashFailure::Kind::PhoneBusy:
        return QStringLiteral("phone-busy");
    case FlashFailure::Kind::CannotLock:
        return QStringLiteral("lock");
    case FlashFailure::Kind::NotStarted:
        return QStringLiteral("not-started");
    case FlashFailure::Kind::CannotReadBack:
        return QStringLiteral("cannot-read-back");
    case FlashFailure::Kind::ReadBackDiffers:
        return QStringLiteral("read-back-differs");
    case FlashFailure::Kind::CannotBackUp:
        return QStringLiteral("cannot-back-up");
    case FlashFailure::Kind::BackupEmpty:
        return QStringLiteral("backup-empty");
    case FlashFailure::Kind::CannotKeep:
        return QStringLiteral("cannot-keep-backup");
    case FlashFailure::Kind::ToolFailed:
        break;
    }
    return QStringLiteral("tool");
}

} // namespace

FlashCommand::FlashCommand(const Arguments &arguments, Session &session, Report &report,
                           platform::DesktopSession &desktop)
    : arguments_(arguments), session_(session), report_(report), desktop_(desktop),
      signals_({SIGINT, SIGTERM, SIGHUP}, [this](int) { interrupted(); }) {
    session_.station().setDelegate(this);
}

FlashCommand::~FlashCommand() {
    session_.station().setDelegate(nullptr);
}

int FlashCommand::run(const QString &image) {
    const partitions::Partition &partition = *arguments_.partition;
    facts_ = {{QStringLiteral("image"), image},
              {QStringLiteral("partition"), QLatin1String(partition.title)}};
    if (const std::optional<int> refused = nameRefusal(image))
        return *refused;
    std::optional<QString> port;
    QStringList ports;
    if (const std::optional<int> refused =
            arguments_.allPhones ? everyPhone(ports) : choosePhone(port))
        return *refused;
    if (port)
        facts_.insert(QStringLiteral("phone"), *port);
    const std::optional<QString> identifier = cachedImage(image);
    if (!identifier)
        return status_;
    facts_.insert(QStringLiteral("image"), *identifier);
    if (const std::optional<int> refused = fileRefusal(*identifier))
        return *refused;
    reportSigner(session_, *identifier, report_);
    if (const std::optional<int> refused = policyRefusal(*identifier))
        return *refused;

    const QString path = session_.cache().pathOf(*identifier);
    imageSize_ = platform::fileSize(path).value_or(0);
    const FlashTarget target{path, partition.tag, QLatin1String(partition.title)};
    if (arguments_.allPhones)
        return runAll(target, ports);
    const FlashStation::Request request{target, port, arguments_.verify};
    QString readBackError;
    if (!session_.station().start(request, readBackError, holdSleep(target)))
        return end(Failed,
                   tr("there is no temporary folder to read the partition back into (%1)")
                       .arg(readBackError),
                   QStringLiteral("read-back-folder"));
    running_ = true;
    loop_.exec();
    return status_;
}

std::optional<int> FlashCommand::nameRefusal(const QString &image) {
    const partitions::Partition &partition = *arguments_.partition;
    if (arguments_.force || partition.fits(package::lastPathComponent(image)))
        return std::nullopt;
    return end(Usage,
               tr("%1 does not fit the partition %2, whose images are named %3; --force "
                  "flashes it all the same")
                   .arg(package::shownFileName(image), partitions::shownTitle(partition),
                        QLatin1String(partition.pattern)),
               QStringLiteral("name"));
}

std::optional<QString> FlashCommand::cachedImage(const QString &image) {
    if (session_.cache().contains(image))
        return image;
    if (package::isRepositoryURL(image)) {
        ImageLoad load(session_, report_);
        load_ = &load;
        const std::optional<QString> failure = load.load(image);
        load_ = nullptr;
        if (!failure)
            return image;
        if (load.refusedByPolicy())
            end(NotSigned, refusalText(arguments_, *failure, false), QStringLiteral("not-signed"));
        else
            end(Failed, *failure,
                interrupted_ ? QStringLiteral("interrupted") : QStringLiteral("download"));
        return std::nullopt;
    }
    const QFileInfo file(image);
    if (image.startsWith(QLatin1String("file://")) || !file.isFile()) {
        end(Failed,
            tr("%1 is neither a cached image, nor an http:// or https:// URL, nor a file")
                .arg(image),
            QStringLiteral("not-cached"));
        return std::nullopt;
    }
    return importedImage(file.absoluteFilePath());
}

std::optional<QString> FlashCommand::importedImage(const QString &path) {
    ImageLoad load(session_, report_);
    load_ = &load;
    const std::optional<DownloadManager::Import> imported = load.import(path);
    load_ = nullptr;
    if (!imported) {
        end(Failed, tr("interrupted: nothing was written"), QStringLiteral("interrupted"));
        return std::nullopt;
    }
    const DownloadManager::Import &import = *imported;
    using Outcome = DownloadManager::Import::Outcome;
    switch (import.outcome) {
    case Outcome::Added:
        return import.identifier;
    case Outcome::AlreadyCached:
        // The same file again, as a script flashes it a second time.
        if (sha256OfFile(path) == sha256OfFile(session_.cache().pathOf(import.identifier)))
            return import.identifier;
        end(Failed,
            tr("another file named %1 is in the cache already; rename the file, or flash the "
               "cached one as %2")
                .arg(package::lastPathComponent(path), import.identifier),
            QStringLiteral("import"));
        return std::nullopt;
    case Outcome::CopyFailed:
        end(Failed, tr("%1 cannot be added to the cache: %2").arg(path, import.detail),
            QStringLiteral("import"));
        return std::nullopt;
    case Outcome::Mismatch:
    case Outcome::BadSignature:
        end(Failed, tr("%1 is not added to the cache: %2").arg(path, import.detail),
            QStringLiteral("import"));
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> FlashCommand::fileRefusal(const QString &identifier) {
    const QString path = session_.cache().pathOf(identifier);
    // The tool refuses an empty file: the user hears why, not the tool's failure.
    if (platform::fileSize(path) == 0)
        return end(Failed,
                   tr("the image %1 is empty (0 bytes), so it is not flashed; load or add it "
                      "again")
                       .arg(package::shownFileName(identifier)),
                   QStringLiteral("empty"));
    if (const std::optional<platform::VerifiedMark> mark =
            session_.cache().changedSinceVerified(path))
        return end(
            Failed,
            tr("the cached file %1 changed since it was verified against %2, so it is "
               "not flashed; load it again")
                .arg(package::lastPathComponent(path), signature_text::verifiedAgainst(*mark)),
            QStringLiteral("changed"));
    return std::nullopt;
}

std::optional<int> FlashCommand::policyRefusal(const QString &identifier) {
    waitForTrustedKeys(session_.trustedKeys());
    const std::optional<QString> why = session_.policy().flashRefusal(
        package::shownFileName(identifier),
        session_.cache().marks().recorded(session_.cache().pathOf(identifier)));
    if (!why)
        return std::nullopt;
    return end(NotSigned, refusalText(arguments_, *why, true), QStringLiteral("not-signed"));
}

std::optional<int> FlashCommand::choosePhone(std::optional<QString> &port) {
    const PhoneList &list = session_.phones();
    // Without udev nothing is known of the phones: fwxfer looks for itself.
    if (!list.watching()) {
        if (!arguments_.phone.isEmpty())
            port = arguments_.phone;
        return std::nullopt;
    }
    const std::vector<AttachedPhone> phones = list.phones();
    if (phones.empty())
        return end(Failed, tr("no phone is connected"), QStringLiteral("no-phone"));
    if (!arguments_.phone.isEmpty()) {
        if (!attached(phones, arguments_.phone))
            return end(Failed,
                       tr("no phone is connected on port %1; the phones are on %2")
                           .arg(arguments_.phone, portsOf(phones).join(QStringLiteral(", "))),
                       QStringLiteral("no-phone"));
        port = arguments_.phone;
        return std::nullopt;
    }
    if (phones.size() > 1)
        return end(PhoneNotChosen,
                   tr("%1 phones are connected, on %2; choose one with --phone PORT")
                       .arg(phones.size())
                       .arg(portsOf(phones).join(QStringLiteral(", "))),
                   QStringLiteral("phone-not-chosen"));
    return std::nullopt;
}

std::optional<int> FlashCommand::everyPhone(QStringList &ports) {
    const PhoneList &list = session_.phones();
    if (!list.watching())
        return end(Failed,
                   tr("--all-phones needs to know the phones attached, and udev is not "
                      "running here"),
                   QStringLiteral("no-phone"));
    ports = portsOf(list.phones());
    if (ports.isEmpty())
        return end(Failed, tr("no phone is connected"), QStringLiteral("no-phone"));
    facts_.insert(QStringLiteral("phones"), QJsonArray::fromStringList(ports));
    return std::nullopt;
}

int FlashCommand::runAll(const FlashTarget &target, const QStringList &ports) {
    report_.phase(QStringLiteral("write"), tr("Writing %1 phones:").arg(ports.size()));
    const std::shared_ptr<platform::Inhibitor> held = holdSleep(target);
    for (const QString &port : ports) {
        QString readBackError;
        if (!session_.station().start({target, port, arguments_.verify}, readBackError, held))
            return end(Failed,
                       tr("there is no temporary folder to read the partition back into (%1)")
                           .arg(readBackError),
                       QStringLiteral("read-back-folder"));
        percents_[port] = 0;
    }
    running_ = true;
    loop_.exec();
    return status_;
}

void FlashCommand::phoneEnded(const FlashJob &job, const FlashFailure *failure) {
    const QString port = job.port();
    QJsonObject row{{QStringLiteral("type"), QStringLiteral("job")},
                    {QStringLiteral("phone"), port},
                    {QStringLiteral("status"), failure ? Failed : Done}};
    QString text = tr("%1: written").arg(port);
    if (failure) {
        const bool busy = failure->kind == FlashFailure::Kind::PhoneBusy;
        failedPorts_ << port;
        allBusy_ = allBusy_ && busy;
        text = tr("%1: %2").arg(port, failureReason(job, *failure));
        row.insert(QStringLiteral("status"), busy ? PhoneBusy : Failed);
        row.insert(QStringLiteral("failure"), failureName(failure->kind));
        row.insert(QStringLiteral("reason"), failureReason(job, *failure));
    }
    report_.row(text, row);
    if (++jobsEnded_ < percents_.size())
        return;
    running_ = false;
    const QString image = package::shownFileName(facts_.value(QStringLiteral("image")).toString());
    const QString title = partitions::shownTitle(job.target().tag);
    if (failedPorts_.isEmpty()) {
        end(Done, tr("%1 was written into the partition %2 of %3 phones.")
                      .arg(image, title)
                      .arg(percents_.size()));
        return;
    }
    end(allBusy_ ? PhoneBusy : Failed,
        tr("%1 of %2 phones failed (%3); the others hold %4 in the partition %5")
            .arg(failedPorts_.size())
            .arg(percents_.size())
            .arg(failedPorts_.join(QStringLiteral(", ")), image, title),
        QStringLiteral("phones"));
}

void FlashCommand::interrupted() {
    // After the result, nothing is left to stop.
    if (ended_)
        return;
    if (load_) {
        interrupted_ = true;
        load_->interrupt();
        return;
    }
    if (!running_) {
        end(Failed, tr("interrupted: nothing was written"), QStringLiteral("interrupted"));
        return;
    }
    if (++interruptions_ == 1) {
        report_.note(tr("the partition is being written: stopping now can leave the phone "
                        "without a working boot loader. The write goes on; interrupt again to "
                        "stop it all the same."));
        return;
    }
    running_ = false;
    session_.station().terminate();
    end(Failed,
        tr("interrupted: the tool was stopped during the write, the partition may be "
           "incomplete"),
        QStringLiteral("interrupted"));
}

std::shared_ptr<platform::Inhibitor> FlashCommand::holdSleep(const FlashTarget &target) {
    hold_ = desktop_.inhibit(
        tr("Writing %1 into %2")
            .arg(package::lastPathComponent(facts_.value("image").toString()), target.title));
    return hold_;
}

int FlashCommand::end(int status, const QString &reason, const QString &failure) {
    // A tool still running keeps its inherited part of the hold.
    hold_.reset();
    QJsonObject facts = facts_;
    if (!failure.isEmpty())
        facts.insert(QStringLiteral("failure"), failure);
    status_ = report_.finish(status, reason, facts);
    ended_ = true;
    loop_.exit(status_);
    return status_;
}

// With --all-phones one phase and one progress stand for all the jobs, and
// the tools' own output, which would interleave, is left out.
void FlashCommand::flashJobPhaseStarted(FlashJob &job) {
    if (arguments_.allPhones)
        return;
    if (job.phase() == 0)
        report_.phase(QStringLiteral("write"), tr("Writing:"));
    else
        report_.phase(QStringLiteral("verify"), tr("Verifying:"));
}

void FlashCommand::flashJobOutput(FlashJob &, const QString &text) {
    if (!arguments_.allPhones)
        report_.toolOutput(text);
}

void FlashCommand::flashJobProgress(FlashJob &job, double percent) {
    if (arguments_.allPhones) {
        percents_[job.port()] = percent;
        double done = 0;
        for (const auto &[port, each] : percents_)
            done += each;
        const qint64 total = imageSize_ * qint64(percents_.size());
        report_.progress(qint64(double(imageSize_) * done / 100.0 + 0.5), total);
        return;
    }
    report_.progress(qint64(double(imageSize_) * percent / 100.0 + 0.5), imageSize_);
}

void FlashCommand::flashJobSucceeded(FlashJob &job) {
    if (arguments_.allPhones)
        return phoneEnded(job, nullptr);
    running_ = false;
    const QString what = job.verifies() ? tr("%1 was written into the partition %2, and the "
                                             "partition read back holds it, byte for byte.")
                                        : tr("%1 was written into the partition %2.");
    end(Done, what.arg(package::shownFileName(facts_.value(QStringLiteral("image")).toString()),
                       partitions::shownTitle(job.target().tag)));
}

void FlashCommand::flashJobFailed(FlashJob &job, const FlashFailure &why) {
    if (arguments_.allPhones)
        return phoneEnded(job, &why);
    running_ = false;
    end(why.kind == FlashFailure::Kind::PhoneBusy ? PhoneBusy : Failed, failureReason(job, why),
        failureName(why.kind));
}

QString FlashCommand::failureReason(const FlashJob &job, const FlashFailure &why) const {
    switch (why.kind) {
    case FlashFailure::Kind::PhoneBusy:
        if (why.holder > 0)
            return tr("the phone is busy: process %1 is using it; wait until it has finished, "
                      "then try again")
                .arg(why.holder);
        return tr("the phone is busy: another process is using it; wait until it has finished, "
                  "then try again");
    case FlashFailure::Kind::CannotLock:
        return tr("the lock that keeps other programs off the phone cannot be made (%1)")
            .arg(why.reason);
    case FlashFailure::Kind::NotStarted:
        return tr("the flashing tool %1 could not be started (%2)")
            .arg(job.commands().at(why.phase).program, why.reason);
    case FlashFailure::Kind::CannotReadBack:
        return tr("the image was written, but it cannot be verified: this phone cannot be read "
                  "back; flash it without --verify");
    case FlashFailure::Kind::ReadBackDiffers:
        return tr("verifying failed: the partition read back differs from the image at byte %1")
            .arg(why.offset);
    case FlashFailure::Kind::CannotBackUp:
        return tr("this phone does not allow its partitions to be read (its DFU interface does "
                  "not offer uploads), so nothing was read and nothing written");
    case FlashFailure::Kind::BackupEmpty:
        return tr("the partition holds nothing, so there is nothing to keep");
    case FlashFailure::Kind::CannotKeep:
        return tr("the partition was read, but the copy cannot be put into the cache (%1)")
            .arg(why.reason);
    case FlashFailure::Kind::ToolFailed:
        break;
    }
    const QString tool = why.lastLine.isEmpty() ? why.reason : why.lastLine;
    return tr("flashing failed (%1): %2; unplug and replug the phone and try again")
        .arg(why.reason, tool);
}

int flashImage(const Arguments &arguments, platform::Services &services, Report &report) {
    Session session(services);
    session.start();
    // Only the hold on sleep: a command has no window to raise, and no task bar entry.
    platform::DBusDesktopSession desktop(QDBusConnection::systemBus(),
                                         QDBusConnection::sessionBus(),
                                         QString::fromUtf8(info::desktopId));
    applySigningPolicy(arguments, session);
    FlashCommand command(arguments, session, report, desktop);
    return command.run(arguments.operands.first());
}

} // namespace cli
