// The redirect policy every request of the application follows, and why a
// network reply brought nothing, in words for the user: its HTTP status, a
// redirect that was not followed, a certificate that is not trusted.
#pragma once

#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <optional>

class QNetworkReply;
class QSslError;
class QUrl;

namespace platform {

// Redirects are followed to the same or a safer scheme: never from https to
// http, never to a scheme other than these two.
constexpr QNetworkRequest::RedirectPolicy redirectPolicy =
    QNetworkRequest::NoLessSafeRedirectPolicy;

// "HTTP 404 Not Found" for a reply whose status is not 2xx; nothing for 2xx.
std::optional<QString> statusError(const QNetworkReply &reply);

// Why the reply ended at a redirect: one that the policy refuses ("the server
// redirected to file:///etc/passwd, which is not followed") or one too many.
// Nothing when it did not end at a redirect.
std::optional<QString> redirectError(const QNetworkReply &reply);

// Why the certificate of the server at `url` is not trusted, from the errors
// the TLS handshake reported ("the certificate of https://host is
// self-signed and not trusted").
QString certificateError(const QUrl &url, const QList<QSslError> &errors);

} // namespace platform
