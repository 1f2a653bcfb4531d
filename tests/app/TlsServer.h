// A TLS server in a child process (tests/support/tls_server.py) with a
// certificate for 127.0.0.1 made for this run: it serves one page for every
// request, or redirects every request to one location.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <string>

class TlsServer {
  public:
    // Serves `page`; given `location`, redirects there instead.
    explicit TlsServer(const std::string &page, const QString &location = QString());
    ~TlsServer();
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    // 0 when the certificate or the server could not be made, and why.
    quint16 port() const { return port_; }
    QString failure() const { return failure_; }
    // "https://127.0.0.1:PORT" followed by `target`.
    QString url(const QString &target = QString()) const;
    // Makes every later TLS connection of this process trust the certificate.
    void trust() const;

  private:
    QTemporaryDir dir_;
    QString certificate_;
    QProcess server_;
    quint16 port_ = 0;
    QString failure_;
};
