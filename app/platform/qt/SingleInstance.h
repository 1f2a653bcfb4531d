// One application at a time for a user. The first start holds a lock file in
// the runtime folder and listens on a local socket beside it; a later start
// finds the lock, hands its message (the repository URL it was given, or
// nothing) to the first over the socket, and ends. A lock whose process has
// died is taken over.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>

namespace platform {

class SingleInstance {
  public:
    // The lock file and the socket named `name` in `folder`.
    SingleInstance(const QString &folder, const QString &name);
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Takes the lock; false when another process holds it. A lock that
    // cannot be made at all (no runtime folder, say) is logged, and this
    // start runs without one.
    bool claim();
    // For the first start: listens for later starts, each of whose messages
    // reaches `received` from the event loop. False, with the reason in
    // `error`, when the socket cannot be opened.
    bool listen(std::function<void(const QString &)> received, QString &error);
    // For a later start: hands `message` to the first, waiting a few seconds
    // for it to answer. False, with the reason in `error`, when it does not.
    bool handOver(const QString &message, QString &error) const;

  private:
    void accept();

    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
    std::function<void(const QString &)> received_;
};

} // namespace platform
