// One session of the application's core: the objects that do the work,
// created together over the system's services, whichever face drives them.
// The window and the command line each make one; neither shows anything
// through it: the objects report, the face shows or asks.
//
//   cache()    the image cache: its folder, the file of each identifier, the
//              verified marks of the files in it
//   history()  the flash history and the "Verify After Writing" choice
//   phones()   the phones attached and the one chosen among several
//   station()  runs the flash jobs and records them in the history
//
// A typical flash without a window:
//   Session session(services);
//   session.start();
//   const QString image = session.cache().pathOf(identifier);
//   if (session.cache().changedSinceVerified(image)) ... refuse
//   session.station().setDelegate(&reports);
//   QString error;
//   session.station().start({{image, tag, title}, session.phones().portToFlash(), verify}, error);
//   ... run the event loop until reports hears flashJobSucceeded or flashJobFailed
#pragma once

#include "core/FlashHistory.h"
#include "core/FlashStation.h"
#include "core/ImageCache.h"
#include "core/PhoneList.h"
#include "platform/Services.h"

#include <QStringList>

class Session {
  public:
    // The services must outlive the session.
    explicit Session(platform::Services &services);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Opens the cache (its folder made, stale part files removed) and starts
    // watching the phones; answers the identifiers cached.
    QStringList start();

    platform::Services &services() { return services_; }
    ImageCache &cache() { return cache_; }
    const ImageCache &cache() const { return cache_; }
    FlashHistory &history() { return history_; }
    const FlashHistory &history() const { return history_; }
    PhoneList &phones() { return phones_; }
    const PhoneList &phones() const { return phones_; }
    FlashStation &station() { return station_; }
    const FlashStation &station() const { return station_; }

  private:
    platform::Services &services_;
    ImageCache cache_;
    FlashHistory history_;
    PhoneList phones_;
    FlashStation station_; // last, so that its jobs end first
};
