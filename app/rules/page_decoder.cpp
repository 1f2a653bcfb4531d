#include "rules/page_decoder.h"

#include "rules/page_charset.h"

PageDecoder::PageDecoder(QByteArrayView contentType) {
    choose(page_charset::fromContentType(contentType));
}

bool PageDecoder::choose(const QByteArray &label) {
    if (label.isEmpty())
        return false;
    const std::optional<QStringConverter::Encoding> builtIn =
        QStringConverter::encodingForName(label.constData());
    if (builtIn == QStringConverter::Utf8) {
        chosen_ = true;
        return true;
    }
    // Made in place: Qt 6.4 loses the error state of a decoder that is moved.
    other_.emplace(label.constData());
    if (!other_->isValid()) {
        other_.reset();
        return false;
    }
    chosen_ = true;
    return true;
}

QString PageDecoder::decodeChosen(QByteArrayView bytes) {
    return other_ ? other_->decode(bytes) : utf8_.decode(bytes);
}

QString PageDecoder::chooseFromHead() {
    QByteArray label = page_charset::fromMeta(head_);
    // A page whose bytes could be read to find its <meta> is no UTF-16 page,
    // whatever it says; browsers read it as UTF-8.
    if (label.toLower().startsWith("utf-16"))
        label.clear();
    if (!choose(label))
        chosen_ = true;
    const QString text = decodeChosen(head_);
    head_.clear();
    return text;
}

QString PageDecoder::decode(QByteArrayView piece) {
    if (chosen_)
        return decodeChosen(piece);
    head_.append(piece.data(), piece.size());
    return head_.size() < page_charset::prescanLength ? QString() : chooseFromHead();
}

QString PageDecoder::finish() {
    QString text = chosen_ ? QString() : chooseFromHead();
    if (!other_)
        text += utf8_.finish();
    return text;
}

bool PageDecoder::hasError() const {
    return other_ ? other_->hasError() : utf8_.hasError();
}

QString PageDecoder::charset() const {
    return other_ ? QString::fromLatin1(other_->name()) : QStringLiteral("UTF-8");
}
