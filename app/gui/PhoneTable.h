// The phone table's model: one row for each phone attached, and for each
// phone whose job runs or ended a moment ago while it is off the bus (as
// during the re-enumerations of a flash), in order of their port paths; its
// columns the port, the mode, the serial number and the phone's task. The
// task of each phone, with the log of its job, lives here as long as its row.
#pragma once

#include "platform/PhoneWatcher.h"

#include <QAbstractTableModel>
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

// What a phone is doing, or did last.
struct PhoneTask {
    enum class State { Idle, Reading, Writing, Verifying, Flashed, BackedUp, Failed };
    State state = State::Idle;
    QString image;                 // the image's file name, as the table shows it (the backup's)
    std::optional<double> percent; // how much is written, once the tool says
    QString reason;                // why it failed
    QString log;                   // the output of its job
    // When its job ended; a phone off the bus keeps its row for a moment after.
    std::optional<std::chrono::steady_clock::time_point> ended;
    bool running() const {
        return state == State::Reading || state == State::Writing || state == State::Verifying;
    }
};

class PhoneTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;
    // How long a phone whose job has ended keeps its row while off the bus:
    // longer than a phone takes to come back after its reset.
    static constexpr std::chrono::seconds returnGrace{5};

    // The phones attached now; rows of phones gone for good go, with their
    // tasks, in one model reset.
    void setPhones(std::vector<platform::AttachedPhone> phones, Clock::time_point now);
    // The task of the phone on `port`, made idle if it has none; taskChanged()
    // shows what changed.
    PhoneTask &task(const QString &port);
    // The task of `port`, if it has one.
    const PhoneTask *findTask(const QString &port) const;
    void taskChanged(const QString &port);

    // The row of `port`, negative when it has none; the port of a row.
    int rowOf(const QString &port) const;
    QString portAt(int row) const;
    // The phone on a row, none while it is off the bus.
    const platform::AttachedPhone *phoneAt(int row) const;
    // What the Task column says of a task.
    static QString taskText(const PhoneTask &task);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<QString> rowPorts(Clock::time_point now) const;

    std::vector<platform::AttachedPhone> phones_;
    std::map<QString, PhoneTask> tasks_;
    std::vector<QString> rows_; // port paths
};
