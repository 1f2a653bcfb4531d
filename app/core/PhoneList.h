// The phones attached, as the system's watcher reports them, and the one the
// user chose among several: the phone a flash writes to.
#pragma once

#include "platform/PhoneWatcher.h"
#include "platform/Services.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class PhoneList : public QObject {
    Q_OBJECT
  public:
    explicit PhoneList(platform::Services &services) : services_(services) {}

    // Starts watching; changed() follows at once, then at every change.
    void start();
    // False before start() and where the system gives no word of devices.
    bool watching() const;
    // The phones attached now, in order of their port paths.
    std::vector<platform::AttachedPhone> phones() const;
    // While several are attached: the chosen one's port path, or the first
    // one's while the chosen one is off the bus (as during a flash's
    // re-enumerations). Empty while fewer than two are attached.
    QString selectedPort() const;
    // The port path a flash must name: the selected one while several are
    // attached, none otherwise.
    std::optional<QString> portToFlash() const;
    // The user's choice; kept while that phone is off the bus.
    void choose(const QString &port);
    // The port chosen last, attached or not; empty until one is.
    const QString &chosenPort() const { return chosenPort_; }

  signals:
    void changed();

  private:
    void noteChange();

    platform::Services &services_;
    std::unique_ptr<platform::PhoneWatcher> watcher_; // made by start()
    QString chosenPort_;
};
