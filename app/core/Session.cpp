/*
 * Wires the core's objects together over one set of services and fills them at start, the
 * catalogue from the opened cache.
 */
#include "core/Session.h"

Session::Session(platform::Services &services)
    : services_(services), trustedKeys_(services), policy_(history_, trustedKeys_),
      scan_(services, catalogue_, cache_), downloads_(services, cache_, scan_, policy_),
      model_(catalogue_, cache_, downloads_, history_), phones_(services),
      station_(services, history_) {
    model_.setTrustedKeys(&trustedKeys_);
    // A key removed makes its images unsigned again at once.
    QObject::connect(&trustedKeys_, &TrustedKeys::changed, &model_, &CatalogueModel::refresh);
}

void Session::start() {
    catalogue_.loadCached(cache_.open());
    BackupFile::removeLeftovers(cache_.folder());
    // The model need not wait for the keyrings: the changed signal connected in the constructor
    // refreshes it once they are read.
    trustedKeys_.reload();
    ReadBackFile::removeLeftovers();
    phones_.start();
}
