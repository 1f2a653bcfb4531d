/*
 * Answers a Qt view's queries from the attached phones, a map of tasks by port path and a sorted
 * list of the port paths that have a row. setPhones() replaces the phones, rebuilds that list and
 * drops tasks left without a row; lookups go from a row to its port path and from there to the
 * phone or task. Callers change a task in place through task() and then call taskChanged(), which
 * tells the view. No timer runs here, so a row kept after its job ended goes at a later
 * setPhones() call.
 */
#include "gui/PhoneTable.h"

#include <algorithm>
#include <cmath>

namespace {

// The order here is the order on screen, and ColumnCount must stay last because columnCount()
// returns it.
enum Column { Port, Mode, Serial, Task, ColumnCount };

} // namespace

void PhoneTableModel::setPhones(std::vector<platform::AttachedPhone> phones,
                                Clock::time_point now) {
    beginResetModel();
    phones_ = std::move(phones);
    // Reads both phones_ and tasks_, so it runs once the new phones are in and before tasks are
    // dropped.
    rows_ = rowPorts(now);
    for (auto it = tasks_.begin(); it != tasks_.end();)
        it = std::find(rows_.begin(), rows_.end(), it->first) == rows_.end() ? tasks_.erase(it)
                                                                             : std::next(it);
    endResetModel();
}

std::vector<QString> PhoneTableModel::rowPorts(Clock::time_point now) const {
    std::vector<QString> ports;
    for (const platform::AttachedPhone &phone : phones_)
        ports.push_back(phone.portPath);
    for (const auto &[port, task] : tasks_) {
        // With a grace of 5 s, a job that ended 4.9 s ago keeps its row and one that ended exactly
        // 5 s ago does not.
        const bool recent = task.ended && now - *task.ended < returnGrace;
        // An attached phone's port is in the list already; the search keeps its task from adding a
        // second row.
        if (!port.isEmpty() && (task.running() || recent) &&
            std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    }
    // In the watcher's order: by port path.
    std::sort(ports.begin(), ports.end());
    return ports;
}

PhoneTask &PhoneTableModel::task(const QString &port) {
    // A new entry adds no row by itself. The reference stays good until setPhones() erases the
    // entry, as a map does not move its elements.
    return tasks_[port];
}

const PhoneTask *PhoneTableModel::findTask(const QString &port) const {
    const auto found = tasks_.find(port);
    return found == tasks_.end() ? nullptr : &found->second;
}

void PhoneTableModel::taskChanged(const QString &port) {
    const int row = rowOf(port);
    if (row >= 0)
        emit dataChanged(index(row, Task), index(row, Task));
}

int PhoneTableModel::rowOf(const QString &port) const {
    const auto found = std::find(rows_.begin(), rows_.end(), port);
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

QString PhoneTableModel::portAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : QString();
}

const platform::AttachedPhone *PhoneTableModel::phoneAt(int row) const {
    const QString port = portAt(row);
    // Rows are sorted and can stand for absent phones, so a row number is no index into phones_.
    // The pointer holds until the next setPhones().
    const auto found =
        std::find_if(phones_.begin(), phones_.end(),
                     [&port](const platform::AttachedPhone &p) { return p.portPath == port; });
    return found == phones_.end() ? nullptr : &*found;
}

QString PhoneTableModel::taskText(const PhoneTask &task) {
    switch (task.state) {
    case PhoneTask::State::Idle:
        break;
    case PhoneTask::State::Reading:
        return tr("Reading");
    case PhoneTask::State::Writing:
        if (!task.percent)
            return tr("Writing %1").arg(task.image);
        // Rounded down: 99.9 shows as 99, and 100 appears when the value reaches it.
        return tr("Writing %1 %2 %").arg(task.image).arg(int(std::floor(*task.percent)));
    case PhoneTask::State::Verifying:
        return tr("Verifying");
    case PhoneTask::State::Flashed:
        return tr("Flashed %1").arg(task.image);
    case PhoneTask::State::BackedUp:
        return tr("Backed up as %1").arg(task.image);
    case PhoneTask::State::Failed:
        return tr("Failed: %1").arg(task.reason);
    }
    return tr("Idle");
}

int PhoneTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int PhoneTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PhoneTableModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const QString port = portAt(index.row());
    const platform::AttachedPhone *phone = phoneAt(index.row());
    switch (index.column()) {
    case Port:
        return port;
    case Mode:
        if (!phone)
            return tr("Not connected");
        if (!phone->accessible)
            return tr("No access");
        return phone->mode == platform::AttachedPhone::Mode::Flashing ? tr("Flashing mode")
                                                                      : tr("Normal mode");
    case Serial:
        return phone ? phone->serial : QString();
    case Task: {
        const PhoneTask *task = findTask(port);
        return taskText(task ? *task : PhoneTask());
    }
    }
    return {};
}

QVariant PhoneTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Port:
        return tr("Port");
    case Mode:
        return tr("Mode");
    case Serial:
        return tr("Serial number");
    case Task:
        return tr("Task");
    }
    return {};
}
