// The application quits on SIGTERM, SIGINT and SIGHUP, as a session that ends
// or a terminal's Ctrl-C asks: without a question, and without killing the
// tool of a running flash job, which finishes its transfer on its own.
#pragma once

#include "platform/qt/SignalNotifier.h"

class AppController;

class QuitOnSignals {
  public:
    explicit QuitOnSignals(AppController &controller);

  private:
    platform::SignalNotifier notifier_;
};
