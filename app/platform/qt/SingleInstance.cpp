#include "platform/qt/SingleInstance.h"

#include "platform/qt/Log.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace platform {
namespace {

// How long a later start waits for the first to answer: the first listens
// only once its window is built, and answers between events.
constexpr int answerTimeoutMs = 10000;
constexpr int retryMs = 50;
// The message is one line; so is the answer.
constexpr char endOfLine = '\n';
const QByteArray answer = QByteArrayLiteral("raised\n");

} // namespace

SingleInstance::SingleInstance(const QString &folder, const QString &name)
    : socketPath_(folder + QLatin1Char('/') + name),
      lock_(folder + QLatin1Char('/') + name + QStringLiteral(".lock")) {
    // The lock lasts as long as the process, however long that is; only a
    // holder that has died makes it stale.
    lock_.setStaleLockTime(0);
}

bool SingleInstance::claim() {
    if (lock_.tryLock(0))
        return true;
    if (lock_.error() == QLockFile::LockFailedError)
        return false;
    qCWarning(lcFlasher).noquote() << "cannot make the lock file" << lock_.fileName()
                                   << "- other starts will not find this one";
    return true;
}

bool SingleInstance::listen(std::function<void(const QString &)> received, QString &error) {
    received_ = std::move(received);
    // A socket left by a first start that died; the lock says it is ours.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_)) {
        error = server_.errorString();
        return false;
    }
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { accept(); });
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QString message =
                QString::fromUtf8(QByteArray::fromPercentEncoding(socket->readLine().chopped(1)));
            socket->write(answer);
            socket->disconnectFromServer();
            // Between events, after the answer has gone, whatever the receiver
            // does (an alert that waits for the user, say).
            QMetaObject::invokeMethod(
                &server_, [this, message] { received_(message); }, Qt::QueuedConnection);
        });
    }
}

bool SingleInstance::handOver(const QString &message, QString &error) const {
    const QDeadlineTimer deadline(answerTimeoutMs);
    QLocalSocket socket;
    do {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        QThread::msleep(retryMs);
    } while (!deadline.hasExpired());
    if (socket.state() != QLocalSocket::ConnectedState) {
        error = socket.errorString();
        return false;
    }
    // Percent-encoded, so that the message holds no end of line.
    socket.write(message.toUtf8().toPercentEncoding() + endOfLine);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            error = socket.errorString();
            return false;
        }
    }
    return socket.readLine() == answer;
}

} // namespace platform
