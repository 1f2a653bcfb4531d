#include "core/Session.h"

Session::Session(platform::Services &services)
    : services_(services), scan_(services, catalogue_, cache_), downloads_(services, cache_, scan_),
      model_(catalogue_, cache_, downloads_, history_), phones_(services),
      station_(services, history_) {}

void Session::start() {
    catalogue_.loadCached(cache_.open());
    BackupFile::removeLeftovers(cache_.folder());
    ReadBackFile::removeLeftovers();
    phones_.start();
}
