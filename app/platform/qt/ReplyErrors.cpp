/*
 * Puts what a finished or failing reply reports into translated sentences, holding no state of its
 * own. statusError and redirectError return nothing when they have nothing to say, so a caller can
 * try one after the other. A refused redirect has a 3xx status too, which is why a caller that
 * wants its target named must ask redirectError first; certificateError gives a sentence whatever
 * the errors are.
 */
#include "platform/qt/ReplyErrors.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSslError>
#include <QUrl>

namespace platform {
namespace {

// Where the reply's last response pointed, as the user may read it.
QString locationOf(const QNetworkReply &reply) {
    const QUrl location = QUrl(QString::fromUtf8(reply.rawHeader("Location")));
    return reply.url().resolved(location).toString(QUrl::RemovePassword);
}

} // namespace

std::optional<QString> statusError(const QNetworkReply &reply) {
    // Without an HTTP response the attribute is invalid and reads as 0, which counts as an error
    // like any status outside 200 to 299.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status <= 299)
        return std::nullopt;
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // The reason goes in last, so that a "%1" inside the server's text is not taken for a place to
    // fill. HTTP/2 sends no reason: "HTTP 404 " is then trimmed to "HTTP 404".
    return QCoreApplication::translate("platform::ReplyErrors", "HTTP %1 %2")
        .arg(status)
        .arg(reason)
        .trimmed();
}

std::optional<QString> redirectError(const QNetworkReply &reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply.error()) {
    case QNetworkReply::InsecureRedirectError:
        break;
    // Qt reports this for a request whose own scheme it does not know as well; only a 3xx status
    // shows that a redirect led there. With 302 the target is named, with 0 nothing is returned.
    case QNetworkReply::ProtocolUnknownError:
        // A Location of another scheme than http or https.
        if (status < 300 || status > 399)
            return std::nullopt;
        break;
    case QNetworkReply::TooManyRedirectsError:
        return QCoreApplication::translate("platform::ReplyErrors",
                                           "the server redirected more than %1 times")
            .arg(reply.request().maximumRedirectsAllowed());
    default:
        return std::nullopt;
    }
    return QCoreApplication::translate("platform::ReplyErrors",
                                       "the server redirected to %1, which is not followed")
        .arg(locationOf(reply));
}

namespace {

// The sentence for one of the handshake's errors, or nothing for an error
// that has none of its own.
std::optional<QString> certificateSentence(const QString &server, QSslError::SslError error) {
    switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QCoreApplication::translate("platform::ReplyErrors",
                                           "the certificate of %1 is self-signed and not trusted")
            .arg(server);
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QCoreApplication::translate(
                   "platform::ReplyErrors",
                   "the certificate of %1 is not signed by an authority this system trusts")
            .arg(server);
    case QSslError::CertificateExpired:
        return QCoreApplication::translate("platform::ReplyErrors",
                                           "the certificate of %1 has expired")
            .arg(server);
    case QSslError::CertificateNotYetValid:
        return QCoreApplication::translate("platform::ReplyErrors",
                                           "the certificate of %1 is not valid yet")
            .arg(server);
    case QSslError::HostNameMismatch:
        return QCoreApplication::translate("platform::ReplyErrors",
                                           "the certificate of %1 is made out to another host")
            .arg(server);
    default:
        return std::nullopt;
    }
}

} // namespace

QString certificateError(const QUrl &url, const QList<QSslError> &errors) {
    // Leaves scheme, host and port, so that no user name, password or query gets into the message.
    const QString server = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                        QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString();
    // The first error with a sentence of its own wins, not the first in the list: a revoked
    // certificate followed by an expired one reads "has expired".
    for (const QSslError &error : errors)
        if (const std::optional<QString> sentence = certificateSentence(server, error.error()))
            return *sentence;
    // Both texts go in with one arg() call, so a "%2" within the server's name is not replaced.
    // The list may be empty, and first() needs an element.
    return QCoreApplication::translate("platform::ReplyErrors",
                                       "the certificate of %1 is not trusted: %2")
        .arg(server, errors.isEmpty() ? QString() : errors.first().errorString());
}

} // namespace platform
