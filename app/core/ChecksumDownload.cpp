/*
 * Downloads one image together with the evidence for its contents: a digest from the first usable
 * checksum list, the signature of that list, and a signature of the image itself if one is given.
 * nextSource() drives the list stage: it starts a fetch or a check and returns, and runs again on
 * the same source once the answer is stored in fetched_. startImage() follows when a list is
 * usable, or earlier, beside the check of a separate signature, with the image then held.
 * judgeArrived() and imageSignatureChecked() release a held image with keep(); refusals and bad
 * signatures reach the delegate through failLater().
 */
#include "core/ChecksumDownload.h"

#include "core/SignatureText.h"
#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/signature_files.h"

#include <QCoreApplication>
#include <QFile>
#include <utility>

namespace {

QString badSignatureText(const ChecksumDownload::Source &source,
                         const platform::SignatureMark &signature) {
    if (source.signature.isEmpty())
        return signature_text::clearSignedTextChanged(source.name);
    return signature_text::changedAfterSigning(source.name, signature.file);
}

} // namespace

ChecksumDownload::ChecksumDownload(QString identifier, QUrl source, QString destination,
                                   std::vector<Source> sources, const QString &imageSignature,
                                   Fetched &fetched, platform::Services &services,
                                   const SigningPolicy &policy,
                                   platform::URLDownloadDelegate &delegate)
    : identifier_(std::move(identifier)), source_(std::move(source)),
      destination_(std::move(destination)), sources_(std::move(sources)), fetched_(fetched),
      services_(services), policy_(policy), delegate_(delegate) {
    // Has to exist before the first step below: refuse() and startImage() both look at
    // imageCheck_, and without it the image would be judged by the list alone.
    if (!imageSignature.isEmpty())
        imageCheck_ =
            std::make_unique<ImageSignatureCheck>(services_, package::downloadUrl(imageSignature),
                                                  package::lastPathComponent(imageSignature));
    if (sources_.empty())
        startImage();
    else
        nextSource();
}

ChecksumDownload::~ChecksumDownload() = default;

QString ChecksumDownload::temporaryPath() const {
    return image_ ? image_->temporaryPath() : QString();
}

QString ChecksumDownload::description() const {
    if (image_)
        return image_->description();
    return QStringLiteral("<download %1, fetching its checksum>").arg(identifier_);
}

// Destroying failure_ also drops a failure that is queued but not yet delivered, so the delegate
// does not hear of it after a cancel.
void ChecksumDownload::cancel() {
    fetch_.reset();
    signatureFetch_.reset();
    check_.reset();
    imageCheck_.reset();
    failure_.reset();
    if (image_)
        image_->cancel();
}

// next_ moves on only when a source proves unusable, so one source may be visited three times: to
// fetch it, to check its signature and to use it. With two lists of which the first cannot be
// fetched, its error goes into problems_, next_ becomes 1 and the second is fetched; if that fails
// too, both reasons are joined into one message. An altered list ends the download at once,
// without trying later sources.
void ChecksumDownload::nextSource() {
    for (; next_ < sources_.size(); ++next_) {
        const Source &source = sources_[next_];
        const auto known = fetched_.constFind(source.identifier);
        if (known == fetched_.constEnd()) {
            // The answer comes from the event loop, never from in here.
            fetch_ = services_.startChecksumFetch(package::downloadUrl(source.identifier), *this);
            return;
        }
        if (needsSignatureCheck(source, *known))
            return startSignature(source, *known);
        if (known->signature && known->signature->outcome.kind == signature_status::Outcome::Bad) {
            if (image_)
                image_->cancel(); // an image started beside the check: nothing of it is kept
            return failLater(badSignatureText(source, *known->signature));
        }
        if (use(source, *known))
            return awaitingList_ ? listChecked() : startImage();
    }
    failLater(problems_.join(QLatin1String("; ")));
}

void ChecksumDownload::fetchDidFinish(platform::URLFetch &fetch,
                                      const platform::FetchResult &result) {
    if (&fetch == signatureFetch_.get())
        return signatureFetched(result);
    // Moved out first, because nextSource() may put a new fetch into fetch_ while the finished one
    // is still calling.
    const std::unique_ptr<platform::URLFetch> done = std::move(fetch_);
    File file;
    if (result.text) {
        file.table = checksums::parse(*result.text);
        file.bytes = result.bytes;
    } else {
        file.error = result.error;
    }
    // Errors are stored as well, so nextSource() finds an entry and goes on to use() instead of
    // fetching the list again.
    fetched_.insert(sources_[next_].identifier, file);
    nextSource();
}

// A recorded mark ends the checking whatever its outcome, which keeps nextSource() from starting
// the same check over and over.
bool ChecksumDownload::needsSignatureCheck(const Source &source, const File &file) {
    return file.table && !file.signature &&
           (!source.signature.isEmpty() || signature_files::isClearSigned(file.bytes));
}

void ChecksumDownload::startSignature(const Source &source, const File &file) {
    if (signature_files::isClearSigned(file.bytes))
        return checkSignature(QByteArray());
    signatureFetch_ = services_.startSignatureFetch(package::downloadUrl(source.signature), *this);
    startImageBesideCheck(source, file);
}

// Saves time by starting the image while the list's signature is still being fetched and checked.
// The digest used is provisional until listChecked(). If the list gives none, nothing starts here
// and nextSource() settles the matter after the check.
void ChecksumDownload::startImageBesideCheck(const Source &source, const File &file) {
    if (policy_.required())
        return;
    const checksums::Lookup found =
        checksums::lookUp(*file.table, source.name, package::lastPathComponent(identifier_));
    if (!found.digest)
        return;
    checksum_ = checksums::Expected{source.name, *found.digest};
    // Set before startImage(), which reads it to pass over refuse() and to hold the image.
    awaitingList_ = true;
    startImage();
}

void ChecksumDownload::listChecked() {
    awaitingList_ = false;
    // The list was not found altered, so a digest mismatch put aside by
    // downloadDidFailVerification() is reported now.
    if (mismatch_)
        return delegate_.downloadDidFailVerification(*this, *mismatch_);
    // An empty arrived_ means that the image is still on its way; downloadDidArrive() then judges
    // it.
    if (!refuse() && !arrived_.isEmpty())
        judgeArrived();
}

void ChecksumDownload::signatureFetched(const platform::FetchResult &result) {
    const std::unique_ptr<platform::URLFetch> done = std::move(signatureFetch_);
    if (result.text)
        return checkSignature(result.bytes);
    const Source &source = sources_[next_];
    signature_status::Outcome outcome;
    // A signature that cannot be fetched does not rule out the list: the mark records the error,
    // and refuse() leaves the decision to the policy.
    fetched_[source.identifier].signature = platform::SignatureMark{
        package::lastPathComponent(source.signature), outcome,
        QCoreApplication::translate("ChecksumDownload", "it could not be fetched: %1")
            .arg(result.error)};
    nextSource();
}

void ChecksumDownload::checkSignature(const QByteArray &signature) {
    const Source &source = sources_[next_];
    // Kept in a member, since the files must stay on disk until signatureCheckDidFinish() has the
    // answer.
    checkFiles_ = std::make_unique<QTemporaryDir>();
    platform::SignatureRequest request;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(checkFiles_->filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return file.fileName();
    };
    const QString list = write(source.name, fetched_[source.identifier].bytes);
    // Null means that the list carries its own signature, so one file is checked instead of a
    // signature and its data.
    if (signature.isNull()) {
        request.signature = list;
    } else {
        request.signature = write(package::lastPathComponent(source.signature), signature);
        request.data = list;
    }
    check_ = services_.startSignatureCheck(request, *this);
}

void ChecksumDownload::signatureCheckDidFinish(platform::SignatureCheck &,
                                               const platform::SignatureResult &result) {
    const std::unique_ptr<platform::SignatureCheck> done = std::move(check_);
    checkFiles_.reset();
    const Source &source = sources_[next_];
    File &file = fetched_[source.identifier];
    const bool clearSigned = source.signature.isEmpty();
    file.signature = platform::SignatureMark{
        clearSigned ? source.name : package::lastPathComponent(source.signature), result.outcome,
        result.error};
    // Of a clear-signed list only the signed text counts; lines around it are anybody's.
    if (clearSigned && result.outcome.kind != signature_status::Outcome::Bad &&
        !result.signedText.isNull())
        file.table = checksums::parse(QString::fromUtf8(result.signedText));
    qCInfo(lcFlasher).noquote() << "signature " + file.signature->file + ": " +
                                       QString::number(result.outcome.kind) + " " +
                                       result.outcome.fingerprint + result.outcome.keyId;
    nextSource();
}

// Takes the digest and the signature mark from the same list, so signature_ does not speak for a
// list that was passed over. Two different digests for one name count as no digest, and the reason
// is noted in problems_.
bool ChecksumDownload::use(const Source &source, const File &file) {
    const QString name = package::lastPathComponent(identifier_);
    QString why;
    if (file.table) {
        const checksums::Lookup found = checksums::lookUp(*file.table, source.name, name);
        if (found.digest) {
            checksum_ = checksums::Expected{source.name, *found.digest};
            signature_ = file.signature;
            return true;
        }
        why =
            found.outcome == checksums::Lookup::TwoDigests
                ? QCoreApplication::translate("ChecksumDownload", "gives %1 two different digests")
                      .arg(name)
                : QCoreApplication::translate("ChecksumDownload", "does not name %1").arg(name);
    } else {
        why = file.error;
    }
    const QString problem =
        QCoreApplication::translate("ChecksumDownload", "%1 could not be used: %2")
            .arg(source.name, why);
    qCInfo(lcFlasher).noquote() << "no checksum for " + name + " from " + source.identifier + ": " +
                                       problem;
    problems_ << problem;
    return false;
}

// Answers true once the failure has been queued, so the caller must stop there.
bool ChecksumDownload::refuse() {
    // An image with a signature of its own is judged once that has been checked.
    if (imageCheck_)
        return false;
    const std::optional<QString> why =
        policy_.refusal(package::lastPathComponent(identifier_), signature_);
    if (!why)
        return false;
    if (image_)
        image_->cancel();
    refused_ = true;
    failLater(*why);
    return true;
}

void ChecksumDownload::startImage() {
    if (!awaitingList_ && refuse())
        return;
    platform::DownloadCheck check;
    if (checksum_)
        check.sha256 = checksum_->sha256;
    // A held image waits for keep(), which is called only after the pending checks of the list and
    // of the image's own signature.
    check.hold = imageCheck_ != nullptr || awaitingList_;
    image_ = services_.startDownload(identifier_, source_, destination_, check, *this);
}

// An image with only a signature of its own has no listed digest; the mark then carries the digest
// reported on arrival and an empty source.
std::optional<platform::VerifiedMark> ChecksumDownload::mark() const {
    if (!checksum_ && !imageSignature_)
        return std::nullopt;
    platform::VerifiedMark mark;
    mark.sha256 = checksum_ ? checksum_->sha256 : arrived_;
    mark.source = checksum_ ? checksum_->source : QString();
    mark.signature = signature_;
    mark.imageSignature = imageSignature_;
    return mark;
}

// Queued because nextSource() and startImage() can fail inside the constructor, before the caller
// has the object. failure_ is the context of the call, so destroying it cancels the call.
void ChecksumDownload::failLater(const QString &error) {
    failure_ = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        failure_.get(),
        [this, error] {
            failure_.reset();
            delegate_.downloadDidFailWithError(*this, error);
        },
        Qt::QueuedConnection);
}

void ChecksumDownload::downloadDidReceiveDataOfLength(platform::URLDownload &, quint64 length) {
    delegate_.downloadDidReceiveDataOfLength(*this, length);
}

void ChecksumDownload::downloadDidArrive(platform::URLDownload &, const QByteArray &sha256) {
    arrived_ = sha256;
    if (!awaitingList_)
        judgeArrived();
}

void ChecksumDownload::judgeArrived() {
    if (!imageCheck_)
        return image_->keep();
    imageCheck_->check(image_->temporaryPath(), [this](const platform::SignatureMark &mark) {
        imageSignatureChecked(mark);
    });
}

void ChecksumDownload::imageSignatureChecked(const platform::SignatureMark &mark) {
    imageCheck_.reset();
    const QString name = package::lastPathComponent(identifier_);
    if (mark.outcome.kind == signature_status::Outcome::Bad) {
        // A body known to be altered is no part to resume either.
        image_->cancel();
        return failLater(signature_text::changedAfterSigning(name, mark.file));
    }
    // The policy is met by a trusted signature of the list or of the image.
    const std::optional<QString> why = policy_.refusal(name, mark);
    // If the image's mark is refused but the list's is accepted, the first call gives a reason,
    // the second gives none, and the image is kept.
    if (why && policy_.refusal(name, signature_)) {
        image_->cancel();
        refused_ = true;
        return failLater(*why);
    }
    // Stored before keep(), so that mark() already includes it when the finish is reported.
    imageSignature_ = mark;
    image_->keep();
}

void ChecksumDownload::downloadDidFinish(platform::URLDownload &) {
    delegate_.downloadDidFinish(*this);
}

// Unlike a mismatch, a transfer error does not depend on the list, so it is passed on at once.
void ChecksumDownload::downloadDidFailWithError(platform::URLDownload &, const QString &error) {
    delegate_.downloadDidFailWithError(*this, error);
}

void ChecksumDownload::downloadDidFailVerification(platform::URLDownload &,
                                                   const QByteArray &actual) {
    // A list that turns out altered is the reason, rather than the digest it gave.
    if (awaitingList_) {
        mismatch_ = actual;
        return;
    }
    delegate_.downloadDidFailVerification(*this, actual);
}
