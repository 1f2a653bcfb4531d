// A task on QProcess: one pipe for both output streams, standard input
// inherited, exactly the environment it is given, and a process group of the
// child's own.
#pragma once

#include "platform/Task.h"
#include "platform/qt/ChildProcess.h"

#include <QObject>
#include <QProcess>
#include <QTimer>
#include <vector>

namespace platform {

class QtTask : public Task {
  public:
    explicit QtTask(TaskDelegate &delegate);
    // A child that still runs is killed and waited for a short while, unless
    // it was released; no report follows.
    ~QtTask() override;
    QtTask(const QtTask &) = delete;
    QtTask &operator=(const QtTask &) = delete;

    void setLaunchPath(const QString &path) override { launchPath_ = path; }
    void setArguments(const QStringList &arguments) override { arguments_ = arguments; }
    void setEnvironment(const QMap<QString, QString> &environment) override;
    void setInheritedDescriptors(const QList<int> &descriptors) override;
    QString launchPath() const override { return launchPath_; }
    QStringList arguments() const override { return arguments_; }
    QMap<QString, QString> environment() const override { return environment_; }
    void launch() override;
    void waitUntilExit() override;
    int terminationStatus() const override { return process_.exitCode(); }
    bool terminatedBySignal() const override;
    void terminate() override;
    void release() override;

  private:
    // Kills the child and waits a short while for its end.
    void kill();
    void deliverOutput();
    void processFinished();
    void processError(QProcess::ProcessError error);

    TaskDelegate &delegate_;
    QString launchPath_;
    QStringList arguments_;
    QMap<QString, QString> environment_;
    std::vector<int> inherited_;
    // Receives the end and the launch failure one event-loop turn after
    // QProcess reports them, so that the delegate can destroy the task
    // without deleting a QProcess inside its own signal; reports still
    // queued when the task goes are dropped with it.
    QObject reports_;
    ChildProcess process_; // destroyed before reports_
    // Runs from terminate() until the grace is over, then kills the child.
    QTimer grace_;
    bool terminated_ = false;
};

} // namespace platform
