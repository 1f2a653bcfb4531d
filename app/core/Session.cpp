#include "core/Session.h"

Session::Session(platform::Services &services)
    : services_(services), phones_(services), station_(services, history_) {}

QStringList Session::start() {
    const QStringList cached = cache_.open();
    phones_.start();
    return cached;
}
