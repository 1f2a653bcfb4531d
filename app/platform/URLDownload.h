// A running download of a package into its cache file.
#pragma once

#include <QString>

namespace platform {

class URLDownload {
  public:
    virtual ~URLDownload() = default;
    // The package identifier the download was started for, exactly as given.
    virtual QString url() const = 0;
};

} // namespace platform
