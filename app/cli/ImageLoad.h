// An image loaded into the cache as Load does it: the listing of its folder
// is scanned first, so that the download is verified against the checksum
// file the listing links, then the download runs, its progress reported. A
// local file is imported as Add Image… does it, checked against the files
// beside it.
#pragma once

#include "cli/Report.h"
#include "core/Session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <optional>

namespace cli {

class ImageLoad {
    Q_DECLARE_TR_FUNCTIONS(cli::ImageLoad)

  public:
    ImageLoad(Session &session, Report &report) : session_(session), report_(report) {}

    // Loads the image of `identifier`, an http:// or https:// URL; returns
    // once it is in the cache, or with why it is not.
    std::optional<QString> load(const QString &identifier);
    // Imports the local file at `path`; returns once the import has ended,
    // with its result, or with none when it was interrupted.
    std::optional<DownloadManager::Import> import(const QString &path);
    // Whether the last load failed because "Require Signed Images" refused
    // the image; its failure is then the policy's reason alone.
    bool refusedByPolicy() const { return refused_; }
    // Ends a running load or import at once; it leaves nothing in the cache.
    void interrupt();

  private:
    // Scans the folder of the image; a folder without a listing leaves the
    // download unverified, as an image without a checksum file is. False
    // when interrupted.
    bool scanFolder(const QString &identifier);
    // Runs `loop` until it ends, or until interrupt(); answers its code.
    int wait(QEventLoop &loop);
    void progressed(const QString &identifier);

    Session &session_;
    Report &report_;
    QEventLoop *loop_ = nullptr; // the wait that runs, if one does
    bool refused_ = false;
};

} // namespace cli
