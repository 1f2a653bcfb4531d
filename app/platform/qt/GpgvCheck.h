// A signature check by GnuPG's own verifier: gpgv runs as a child process
// with nothing but the trusted keyrings, an empty home folder of its own (so
// that no ~/.gnupg is read and no agent is started) and its status lines on
// standard output, which decide the outcome.
#pragma once

#include "platform/SignatureCheck.h"
#include "platform/qt/ChildProcess.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

namespace platform {

class GpgvCheck : public SignatureCheck {
  public:
    // Starts gpgv (found on the PATH) at once; the outcome reaches `delegate`
    // from the event loop.
    GpgvCheck(const SignatureRequest &request, SignatureCheckDelegate &delegate);
    // A gpgv still running is killed and waited for; no report follows.
    ~GpgvCheck() override;
    GpgvCheck(const GpgvCheck &) = delete;
    GpgvCheck &operator=(const GpgvCheck &) = delete;

  private:
    QStringList argumentsFor(const SignatureRequest &request) const;
    void processFinished();
    void failLater(const QString &error);
    void report(const SignatureResult &result);

    SignatureCheckDelegate &delegate_;
    QTemporaryDir home_; // gpgv's home folder, and where a clear-signed text goes
    bool clearSigned_ = false;
    QObject reports_;      // the context of queued reports, dropped with the check
    ChildProcess process_; // destroyed before reports_
};

} // namespace platform
