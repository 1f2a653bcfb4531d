/*
 * Keeps one settings group per cached file name, holding what its check found and the size and
 * modification time the file had then. record() writes the group and recorded() reads it back,
 * each leaving the signature subgroups to a helper. current() also compares the entry with the
 * file on disk, so a file whose size or time has changed loses its mark while the entry stays
 * until forget() removes it.
 */
#include "platform/qt/VerifiedMarks.h"

#include "Info.h"

#include <QFileInfo>
#include <algorithm>

namespace platform {
namespace {

// Cache file names hold no "/", so each is one group below this one.
QString groupOf(const QString &path) {
    return QStringLiteral("Verified SHA-256/") + QFileInfo(path).fileName();
}

qint64 modifiedOf(const QFileInfo &file) {
    return file.lastModified().toMSecsSinceEpoch();
}

} // namespace

VerifiedMarks::VerifiedMarks() : settings_(info::organisation, info::application) {}

void VerifiedMarks::record(const QString &path, const VerifiedMark &mark) {
    const QFileInfo file(path);
    settings_.beginGroup(groupOf(path));
    settings_.setValue(QStringLiteral("sha256"), QString::fromLatin1(mark.sha256));
    settings_.setValue(QStringLiteral("source"), mark.source);
    // Size and time come from the disk and the mark's own two fields are ignored, so the file must
    // already stand at `path` in its final form; otherwise current() will turn the mark down
    // later.
    settings_.setValue(QStringLiteral("size"), file.size());
    settings_.setValue(QStringLiteral("modified"), modifiedOf(file));
    recordSignature(QStringLiteral("signature"), mark.signature);
    recordSignature(QStringLiteral("imageSignature"), mark.imageSignature);
    settings_.endGroup();
    settings_.sync();
}

void VerifiedMarks::recordSignature(const QString &group,
                                    const std::optional<SignatureMark> &signature) {
    // Runs inside the group record() has opened, so `group` is relative. The old subgroup goes
    // even when there is no signature now, or signatureOf() would still find the `file` key of an
    // earlier mark.
    settings_.remove(group);
    if (!signature)
        return;
    settings_.beginGroup(group);
    settings_.setValue(QStringLiteral("file"), signature->file);
    settings_.setValue(QStringLiteral("kind"), int(signature->outcome.kind));
    settings_.setValue(QStringLiteral("fingerprint"), signature->outcome.fingerprint);
    settings_.setValue(QStringLiteral("userId"), signature->outcome.userId);
    settings_.setValue(QStringLiteral("keyId"), signature->outcome.keyId);
    settings_.setValue(QStringLiteral("error"), signature->error);
    settings_.endGroup();
}

std::optional<VerifiedMark> VerifiedMarks::recorded(const QString &path) const {
    // Full keys, because beginGroup() is not const and cannot be called here.
    const QString group = groupOf(path) + QLatin1Char('/');
    const QVariant sha256 = settings_.value(group + QStringLiteral("sha256"));
    if (!sha256.isValid())
        return std::nullopt;
    return VerifiedMark{sha256.toString().toLatin1(),
                        settings_.value(group + QStringLiteral("source")).toString(),
                        settings_.value(group + QStringLiteral("size")).toLongLong(),
                        settings_.value(group + QStringLiteral("modified")).toLongLong(),
                        signatureOf(group + QStringLiteral("signature/")),
                        signatureOf(group + QStringLiteral("imageSignature/"))};
}

std::optional<SignatureMark> VerifiedMarks::signatureOf(const QString &group) const {
    const QVariant file = settings_.value(group + QStringLiteral("file"));
    if (!file.isValid())
        return std::nullopt;
    const auto text = [&](const char *key) {
        return settings_.value(group + QLatin1String(key)).toString();
    };
    signature_status::Outcome outcome;
    // A stored number outside the range is drawn to its nearer end, so the cast yields nothing
    // below Good or above Error.
    outcome.kind = signature_status::Outcome::Kind(
        std::clamp(settings_.value(group + QStringLiteral("kind")).toInt(),
                   int(signature_status::Outcome::Good), int(signature_status::Outcome::Error)));
    outcome.fingerprint = text("fingerprint");
    outcome.userId = text("userId");
    outcome.keyId = text("keyId");
    return SignatureMark{file.toString(), outcome, text("error")};
}

std::optional<VerifiedMark> VerifiedMarks::current(const QString &path) const {
    std::optional<VerifiedMark> mark = recorded(path);
    const QFileInfo file(path);
    if (mark && (!file.isFile() || file.size() != mark->size || modifiedOf(file) != mark->modified))
        return std::nullopt;
    return mark;
}

void VerifiedMarks::forget(const QString &path) {
    // Spares the write to disk when there is nothing to remove.
    if (!recorded(path))
        return;
    settings_.remove(groupOf(path));
    settings_.sync();
}

} // namespace platform
