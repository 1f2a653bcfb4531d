#include "gui/QuitOnSignals.h"

#include "gui/AppController.h"
#include "platform/qt/Log.h"

#include <QCoreApplication>
#include <cstring>

QuitOnSignals::QuitOnSignals(AppController &controller)
    : notifier_({SIGTERM, SIGINT, SIGHUP}, [&controller](int signal) {
          // The log stays English: strsignal() speaks the user's language.
          qCInfo(lcFlasher).noquote() << "quitting on" << sigdescr_np(signal);
          controller.leaveFlashRunning();
          // Ends every event loop, a modal alert's included.
          QCoreApplication::exit(0);
      }) {}
