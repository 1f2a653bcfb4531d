// The flash station in the window: the phone table, shown while more than
// one phone is in it, whose selected row is the phone that Flash writes and
// whose log and progress bar the window shows.
#include "gui/AppController.h"

bool AppController::imageReady() const {
    const std::optional<QString> selected = selectedPackage();
    return selected && cached(*selected) && !downloading(*selected) && !recheck_;
}

QString AppController::focusPort() const {
    return phoneTable_.portAt(outlets_.phoneTable->selectedRow());
}

std::optional<QString> AppController::flashPort() const {
    if (!stationShown())
        return session_.phones().portToFlash();
    return focusPort();
}

bool AppController::phoneFree() const {
    // Free once a stopped job's tool has ended too.
    if (!stationShown())
        return session_.station().canStart(std::nullopt);
    // The phone must be on the bus, and free of jobs.
    return phoneTable_.phoneAt(outlets_.phoneTable->selectedRow()) &&
           session_.station().canStart(focusPort());
}

QString AppController::taskPort(const FlashJob &job) const {
    const auto found = taskPorts_.find(&job);
    return found == taskPorts_.end() ? job.port() : found->second;
}

bool AppController::showsJob(const FlashJob &job) const {
    return !stationShown() || taskPort(job) == focusPort();
}

void AppController::updatePhoneTable() {
    const PhoneList &list = session_.phones();
    phoneTable_.setPhones(list.watching() ? list.phones() : std::vector<platform::AttachedPhone>(),
                          clock_());
    const bool shown = phoneTable_.rowCount() >= 2;
    outlets_.phoneTable->setHidden(!shown);
    if (!shown) {
        shownPort_.clear();
        return;
    }
    // The phone chosen last, also while it is off the bus, else the session's.
    const int chosen = phoneTable_.rowOf(list.chosenPort());
    outlets_.phoneTable->selectRow(chosen >= 0 ? chosen : phoneTable_.rowOf(list.selectedPort()));
    if (focusPort() != shownPort_)
        showFocusedTask();
}

void AppController::showFocusedTask() {
    shownPort_ = focusPort();
    const PhoneTask *task = phoneTable_.findTask(shownPort_);
    outlets_.logView->setText(task ? task->log : QString());
    outlets_.logView->scrollToEnd();
    if (task && task->running()) {
        outlets_.flashProgress->setLabel(phaseWord(task->state));
        outlets_.flashProgress->setIndeterminate(!task->percent);
        if (task->percent)
            outlets_.flashProgress->setDoubleValue(*task->percent);
    }
    updateButtons();
}

void AppController::phoneRowChosen() {
    const QString port = phoneTable_.portAt(outlets_.phoneTable->selectedRow());
    if (!port.isEmpty())
        session_.phones().choose(port);
}
