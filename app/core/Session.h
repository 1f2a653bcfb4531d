// One session of the application's core: the objects that do the work,
// created together over the system's services, whichever face drives them.
// The window and the command line each make one; nothing in it shows
// anything or asks the user: the objects report, the face shows or asks.
//
//   cache()      the image cache: its folder, the file of each identifier,
//                the verified marks of the files in it
//   catalogue()  the package identifiers known, their listing dates, the
//                repositories
//   scan()       the repository scan, which adds a listing's images to the
//                catalogue and notes its checksum files
//   downloads()  the downloads into the cache and the imports, their checks
//                and their failures
//   model()      the catalogue as the package table shows it
//   history()    the flash history and the "Verify After Writing" choice
//   policy()     "Require Signed Images": whether Load and Flash take only
//                images a trusted key signed (see core/SigningPolicy.h)
//   phones()     the phones attached and the one chosen among several
//   station()    runs the flash jobs and records them in the history
//
// Without a window, for example:
//   Session session(services);
//   session.start();
//   session.scan().start(url);            // ... until scan().finished
//   session.downloads().load(identifier); // ... until downloads().finished or failed
//   const QString image = session.cache().pathOf(identifier);
//   if (session.policy().flashRefusal(name, session.cache().marks().recorded(image))) ... refuse
//   if (session.cache().changedSinceVerified(image)) ... refuse
//   session.station().setDelegate(&reports);
//   QString error;
//   session.station().start({{image, tag, title}, session.phones().portToFlash(), verify}, error);
//   ... until reports hears flashJobSucceeded or flashJobFailed
// Every report comes from the event loop.
#pragma once

#include "core/Catalogue.h"
#include "core/CatalogueModel.h"
#include "core/DownloadManager.h"
#include "core/FlashHistory.h"
#include "core/FlashStation.h"
#include "core/ImageCache.h"
#include "core/PhoneList.h"
#include "core/RepositoryScan.h"
#include "core/SigningPolicy.h"
#include "core/TrustedKeys.h"
#include "platform/Services.h"

class Session {
  public:
    // The services must outlive the session.
    explicit Session(platform::Services &services);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Opens the cache (its folder made, stale part files removed), fills the
    // catalogue from it, removes the read-back folders of processes that have
    // ended and starts watching the phones.
    void start();

    platform::Services &services() { return services_; }
    ImageCache &cache() { return cache_; }
    const ImageCache &cache() const { return cache_; }
    Catalogue &catalogue() { return catalogue_; }
    const Catalogue &catalogue() const { return catalogue_; }
    RepositoryScan &scan() { return scan_; }
    const RepositoryScan &scan() const { return scan_; }
    DownloadManager &downloads() { return downloads_; }
    const DownloadManager &downloads() const { return downloads_; }
    CatalogueModel &model() { return model_; }
    const CatalogueModel &model() const { return model_; }
    FlashHistory &history() { return history_; }
    const FlashHistory &history() const { return history_; }
    SigningPolicy &policy() { return policy_; }
    const SigningPolicy &policy() const { return policy_; }
    PhoneList &phones() { return phones_; }
    const PhoneList &phones() const { return phones_; }
    TrustedKeys &trustedKeys() { return trustedKeys_; }
    const TrustedKeys &trustedKeys() const { return trustedKeys_; }
    FlashStation &station() { return station_; }
    const FlashStation &station() const { return station_; }

  private:
    platform::Services &services_;
    ImageCache cache_;
    TrustedKeys trustedKeys_;
    Catalogue catalogue_;
    FlashHistory history_;
    SigningPolicy policy_;
    RepositoryScan scan_;
    DownloadManager downloads_;
    CatalogueModel model_;
    PhoneList phones_;
    FlashStation station_; // last, so that its jobs end first
};
