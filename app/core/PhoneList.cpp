#include "core/PhoneList.h"

#include <algorithm>

void PhoneList::start() {
    watcher_ = services_.newPhoneWatcher();
    watcher_->setChangedCallback([this] { noteChange(); });
    noteChange();
}

void PhoneList::noteChange() {
    // The first of several is chosen until the user chooses another.
    if (chosenPort_.isEmpty() && watching()) {
        const std::vector<platform::AttachedPhone> attached = phones();
        if (attached.size() >= 2)
            chosenPort_ = attached.front().portPath;
    }
    emit changed();
}

bool PhoneList::watching() const {
    return watcher_ && watcher_->watching();
}

std::vector<platform::AttachedPhone> PhoneList::phones() const {
    return watcher_ ? watcher_->phones() : std::vector<platform::AttachedPhone>();
}

QString PhoneList::selectedPort() const {
    const std::vector<platform::AttachedPhone> attached = phones();
    if (attached.size() < 2)
        return QString();
    const bool present =
        std::any_of(attached.begin(), attached.end(),
                    [this](const platform::AttachedPhone &p) { return p.portPath == chosenPort_; });
    return present ? chosenPort_ : attached.front().portPath;
}

std::optional<QString> PhoneList::portToFlash() const {
    const QString port = selectedPort();
    if (port.isEmpty())
        return std::nullopt;
    return port;
}

void PhoneList::choose(const QString &port) {
    chosenPort_ = port;
    emit changed();
}
