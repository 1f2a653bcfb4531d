// A child process started by the application: the flash job's tool. Its
// standard output and standard error share one pipe, which is read in the
// background; each read reaches the delegate on the main thread. The child
// runs in a process group of its own, so that a Ctrl-C in the terminal that
// started the application reaches the application only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform {

class Task;

class TaskDelegate {
  public:
    virtual ~TaskDelegate() = default;
    // One chunk of the task's output as the pipe delivered it. Empty data is
    // the end of the output; it comes once, after every chunk, when the child
    // has ended, and the delegate may destroy the task then.
    virtual void readNotification(Task &task, const QByteArray &data) = 0;
    // The program could not be started; `reason` is the system's. No
    // readNotification follows, and the delegate may destroy the task.
    virtual void taskDidFailToLaunch(Task &task, const QString &reason) = 0;
};

class Task {
  public:
    virtual ~Task() = default;
    virtual void setLaunchPath(const QString &path) = 0;
    virtual void setArguments(const QStringList &arguments) = 0;
    // The child's whole environment: it inherits nothing else.
    virtual void setEnvironment(const QMap<QString, QString> &environment) = 0;
    // Descriptors, opened close-on-exec, that this child alone inherits
    // besides its standard streams.
    virtual void setInheritedDescriptors(const QList<int> &descriptors) = 0;
    virtual QString launchPath() const = 0;
    virtual QStringList arguments() const = 0;
    virtual QMap<QString, QString> environment() const = 0;
    // Starts the child with standard input inherited; reports to the delegate
    // from the event loop.
    virtual void launch() = 0;
    // Returns once the child has ended; at once when it has already ended or
    // never started. After terminate() the wait is bounded: it kills a child
    // still running when the grace is over, and lets go of one that has not
    // ended a short while after that; no report follows then.
    virtual void waitUntilExit() = 0;
    // After waitUntilExit: its exit status, and whether a signal ended it
    // instead (the status then means nothing).
    virtual int terminationStatus() const = 0;
    virtual bool terminatedBySignal() const = 0;
    // Asks a running child to end (SIGTERM) and returns at once; one that has
    // not ended after a short grace is killed. Its end is reported as any
    // other, from the event loop.
    virtual void terminate() = 0;
    // Leaves a running child to go on by itself: no report follows, and
    // destroying the task no longer ends the child.
    virtual void release() = 0;
};

} // namespace platform
