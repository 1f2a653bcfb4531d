// An application run for the flash job against the emulated phone: one image
// cached and selected in the kernel partition, and a bundle whose fwxfer is
// the built tool in front of the phones of a testbed. With `watchPhones` its
// status line watches them through udev in the testbed.
#pragma once

#include "Harness.h"
#include "TestBundle.h"
#include "phone.h"

#include <QByteArray>
#include <QString>
#include <memory>

inline const QString imageFile = QStringLiteral(":srv:dir:uImage-2.6.bin");
constexpr unsigned kernelAlt = 3;
// The longest a job may take in a test.
constexpr int jobTimeoutMs = 120000;

class PhoneRun {
  public:
    explicit PhoneRun(const qsim::Testbed &bed, bool watchPhones = false);

    // A new run of the application, as after a restart.
    void start();
    // Clicks Flash and waits until the job has ended; false when it did not
    // end in time. `whileRunning` is called again and again meanwhile.
    bool flash(const std::function<void()> &whileRunning = {}) const;
    // The exit status of the tool's last run.
    QString status() const;
    QString log() const { return run->logView()->toPlainText(); }

    Sandbox sandbox;
    TestBundle bundle;
    const QByteArray image;
    const QString udevRuntimeDir;
    std::unique_ptr<AppRun> run;
};
