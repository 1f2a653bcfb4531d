/*
 * Brings a local image into the cache through a copy that is committed only after its checks. The
 * constructor copies the image, findChecksum() looks for a digest beside the original and may wait
 * for a check of the list's signature, checkCopy() compares the digest and may wait for the
 * image's own signature, and keep() commits. A mismatch or a bad signature goes to refuse(), which
 * discards the copy. Each path ends in finish(), which reports the shared result from the event
 * loop.
 */
#include "core/FileImport.h"

#include "core/DownloadManager.h"
#include "core/SignatureText.h"
#include "platform/qt/FileManager.h"
#include "platform/qt/Log.h"
#include "rules/package.h"
#include "rules/sha256.h"
#include "rules/signature_files.h"
#include "rules/utf8_stream.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {

// Checksum files beside images are small; a larger file is not read.
constexpr qint64 maxLocalChecksumFileSize = qint64(1) << 20;

// The bytes of a local checksum file, or none when it is unreadable or too large.
std::optional<QByteArray> readLocalChecksumFile(const QString &path) {
    QFile file(path);
    // The size is asked first to avoid reading a large file, but it can change before the read.
    // One byte more than the limit is therefore requested: 1048576 bytes are accepted, and a
    // 1048577th shows that the file is too large.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxLocalChecksumFileSize)
        return std::nullopt;
    const QByteArray bytes = file.read(maxLocalChecksumFileSize + 1);
    if (bytes.size() > maxLocalChecksumFileSize)
        return std::nullopt;
    return bytes;
}

// The text of UTF-8 bytes, or none when they are not UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes) {
    Utf8Stream decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The first file beside `path` named after it with one of `endings`; empty when none is.
QString besideWithEnding(const QString &path, const QStringList &endings) {
    // The order of the endings decides when several such files exist.
    for (const QString &ending : endings) {
        if (QFileInfo(path + ending).isFile())
            return path + ending;
    }
    return QString();
}

} // namespace

FileImport::FileImport(const QString &chosen, ImageCache &cache, platform::Services &services,
                       Done done)
    : cache_(cache), services_(services),
      done_(std::move(done)), result_{Result::Outcome::Added,
                                      QStringLiteral("file://") +
                                          package::lastPathComponent(chosen),
                                      QString(), chosen},
      path_(cache_.pathOf(result_.identifier)), copy_(path_) {
    const bool cacheable = package::isCacheable(result_.identifier);
    // A cached file of the same name is neither replaced nor compared with the chosen one.
    if (cacheable && platform::fileExists(path_)) {
        result_.outcome = Result::Outcome::AlreadyCached;
        finish();
    } else if (!cacheable || !platform::copyInto(chosen, copy_, result_.detail)) {
        // A name that cannot be cached also ends here, without a copy being tried and so with an
        // empty detail.
        copy_.discard();
        result_.outcome = Result::Outcome::CopyFailed;
        finish();
    } else {
        findChecksum();
    }
}

FileImport::~FileImport() = default;

void FileImport::findChecksum() {
    const QFileInfo image(result_.chosen);
    const QString name = image.fileName();
    // The first list that gives a digest is used, and later ones are not read, even if they would
    // disagree.
    for (const QString &source : checksums::sourcesFor(name)) {
        const QString sourcePath = image.absolutePath() + QLatin1Char('/') + source;
        if (!QFileInfo(sourcePath).isFile())
            continue;
        const std::optional<QByteArray> bytes = readLocalChecksumFile(sourcePath);
        // A failure at any stage carries through as none: an unreadable, oversized or non-UTF-8
        // list is passed over just like one that does not name the image.
        const std::optional<QString> text = bytes ? utf8Text(*bytes) : std::nullopt;
        const std::optional<QByteArray> digest =
            text ? checksums::digestFor(checksums::parse(*text), source, name) : std::nullopt;
        if (!digest) {
            qCInfo(lcFlasher).noquote() << "no checksum for " + name + " in " + sourcePath;
            continue;
        }
        checksum_ = checksums::Expected{source, *digest};
        // Stays empty for a clear-signed list, which is how signatureCheckDidFinish() tells the
        // two kinds apart.
        listSignature_ = besideWithEnding(sourcePath, signature_files::checksumSignatureEndings());
        if (listSignature_.isEmpty() && !signature_files::isClearSigned(*bytes))
            return checkCopy();
        // gpgv reads the list as it was read here, not as it may be by now.
        checkFiles_ = std::make_unique<QTemporaryDir>();
        QFile list(checkFiles_->filePath(source));
        if (list.open(QIODevice::WriteOnly))
            list.write(*bytes);
        // Closed before the check starts, so that no bytes are still waiting in the buffer when
        // gpgv opens the file.
        list.close();
        // A detached signature is checked against the list as its data; a clear-signed list
        // carries both, so it takes the signature's place and the data stays empty.
        platform::SignatureRequest request{listSignature_, list.fileName(), {}};
        if (listSignature_.isEmpty())
            request = {list.fileName(), QString(), {}};
        check_ = services_.startSignatureCheck(request, *this);
        // The import goes on in signatureCheckDidFinish().
        return;
    }
    // No list gave a digest. The image may still have a signature of its own; without one it is
    // kept with no mark.
    checkCopy();
}

void FileImport::signatureCheckDidFinish(platform::SignatureCheck &,
                                         const platform::SignatureResult &result) {
    // Keeps the reporting check alive until this method returns, while the member is already
    // empty.
    const std::unique_ptr<platform::SignatureCheck> done = std::move(check_);
    checkFiles_.reset();
    // Refers into the checksum, so it must not be used after the reset further down.
    const QString &source = checksum_->source;
    const bool clearSigned = listSignature_.isEmpty();
    const QString file = clearSigned ? source : QFileInfo(listSignature_).fileName();
    // Only a bad signature refuses the image; any other outcome, with its error text, is kept for
    // the mark.
    if (result.outcome.kind == signature_status::Outcome::Bad)
        return refuse(Result::Outcome::BadSignature,
                      clearSigned ? signature_text::clearSignedTextChanged(source)
                                  : signature_text::changedAfterSigning(source, file));
    signature_ = platform::SignatureMark{file, result.outcome, result.error};
    // Of a clear-signed list only the signed text counts; lines around it are anybody's.
    if (clearSigned && !result.signedText.isNull()) {
        // The digest found earlier came from the whole file. If a line outside the signed text
        // gave one digest and the signed text gives another, the signed one replaces it here.
        const std::optional<QByteArray> digest =
            checksums::digestFor(checksums::parse(QString::fromUtf8(result.signedText)), source,
                                 package::lastPathComponent(result_.chosen));
        if (digest) {
            checksum_->sha256 = *digest;
        } else {
            // The signed text does not give a digest for the image, so the list and its signature
            // count for nothing and the import goes on as if there were no list.
            checksum_.reset();
            signature_.reset();
        }
    }
    checkCopy();
}

void FileImport::checkCopy() {
    const QString name = package::lastPathComponent(result_.chosen);
    const QString signature =
        besideWithEnding(result_.chosen, signature_files::imageSignatureEndings());
    // Hashes the copy rather than the chosen file, so that the bytes checked are those that are
    // kept. This is skipped when neither a digest nor a signature needs it. A copy that cannot be
    // read gives an empty digest, which then fails the comparison with an expected one.
    if (checksum_ || !signature.isEmpty())
        sha256_ = sha256OfFile(copy_.path()).value_or(QByteArray());
    if (checksum_ && sha256_ != checksum_->sha256)
        return refuse(Result::Outcome::Mismatch,
                      DownloadManager::mismatchText(name, *checksum_, sha256_));
    if (signature.isEmpty())
        return keep();
    // The signature lies beside the chosen file, but it is checked over the copy.
    imageCheck_ = std::make_unique<ImageSignatureCheck>(services_, signature);
    imageCheck_->check(
        copy_.path(), [this](const platform::SignatureMark &mark) { imageSignatureChecked(mark); });
}

void FileImport::imageSignatureChecked(const platform::SignatureMark &mark) {
    imageCheck_.reset();
    if (mark.outcome.kind == signature_status::Outcome::Bad)
        return refuse(Result::Outcome::BadSignature,
                      signature_text::changedAfterSigning(
                          package::lastPathComponent(result_.chosen), mark.file));
    imageSignature_ = mark;
    keep();
}

void FileImport::keep() {
    // Until this succeeds the cache path does not hold the image, so the mark is recorded only
    // afterwards.
    if (!copy_.commit()) {
        result_.outcome = Result::Outcome::CopyFailed;
        result_.detail = copy_.errorString();
        return finish();
    }
    // Either condition means that checkCopy() has computed the digest. With only the image's
    // signature checked, the mark names no checksum file.
    if (checksum_ || imageSignature_)
        cache_.marks().record(
            path_, platform::VerifiedMark{sha256_, checksum_ ? checksum_->source : QString(), 0, 0,
                                          signature_, imageSignature_});
    else
        cache_.marks().forget(path_);
    finish();
}

void FileImport::refuse(Result::Outcome outcome, const QString &detail) {
    copy_.discard();
    result_.outcome = outcome;
    result_.detail = detail;
    qCWarning(lcFlasher).noquote() << detail;
    finish();
}

void FileImport::finish() {
    // The context of the queued call: if the import is destroyed first, the call goes with it. The
    // constructor can reach this point too, before the owner has stored the import, so calling
    // back directly would be too early.
    pending_ = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        pending_.get(),
        [this] {
            // Copied to the stack because the callback may lead to this import being destroyed,
            // and its members with it.
            const Done done = done_;
            const Result result = result_;
            done(*this, result);
        },
        Qt::QueuedConnection);
}
