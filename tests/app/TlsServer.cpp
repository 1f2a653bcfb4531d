/*
 * Makes a key and a self-signed certificate with openssl, then hands both to a Python child
 * process whose first line of output is taken as the port. When openssl or the wait for that line
 * fails, the port stays 0 and failure_ holds the reason. The certificate counts for this process
 * only once trust() has been called.
 */
#include "TlsServer.h"

#include <QSslConfiguration>

TlsServer::TlsServer(const std::string &page, const QString &location) {
    certificate_ = dir_.filePath("certificate.pem");
    const QString key = dir_.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key, "-out", certificate_});
    if (!openssl.waitForFinished() || openssl.exitCode() != 0) {
        failure_ = "openssl: " + openssl.readAllStandardError();
        return;
    }
    QStringList arguments = {QStringLiteral(QF_TLS_SERVER), certificate_, key,
                             QString::fromStdString(page)};
    if (!location.isEmpty())
        arguments << location;
    server_.start("python3", arguments);
    if (server_.waitForReadyRead())
        port_ = server_.readLine().trimmed().toUShort();
    else
        failure_ = "python3: " + server_.readAllStandardError() + server_.errorString();
}

TlsServer::~TlsServer() {
    // The end of its input lets a child that reads it leave by itself; kill() is for one that
    // outlasts the wait.
    server_.closeWriteChannel();
    if (!server_.waitForFinished())
        server_.kill();
}

QString TlsServer::url(const QString &target) const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port_) + target;
}

void TlsServer::trust() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificate_);
    QSslConfiguration::setDefaultConfiguration(configuration);
}
