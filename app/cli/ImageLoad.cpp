/*
 * Turns the session's signal-driven scan, download and import into calls that return only when the
 * work has ended. Each step connects its handlers to a local event loop, starts the work and then
 * blocks in wait(), which publishes that loop in loop_ so that interrupt() can end it from a
 * handler. The loop's exit code tells a normal end from an interruption. A load goes through the
 * trusted keys, the folder scan and the download in that order; an import has the one wait.
 */
#include "cli/ImageLoad.h"

#include "cli/Signer.h"
#include "platform/qt/FileManager.h"
#include "rules/package.h"

namespace cli {
namespace {

// The exit codes of a wait.
constexpr int ended = 0;
constexpr int interrupted = 1;

} // namespace

std::optional<QString> ImageLoad::load(const QString &identifier) {
    report_.phase(QStringLiteral("load"), tr("Loading:"));
    // Cleared before the early returns below, so that a policy refusal of an earlier load isn't
    // read as this one's.
    refused_ = false;
    // The signing policy counts only the keys trusted now.
    waitForTrustedKeys(session_.trustedKeys());
    if (!scanFolder(identifier))
        return tr("interrupted: nothing was written");

    DownloadManager &downloads = session_.downloads();
    std::optional<QString> failure;
    QEventLoop loop;
    // The loop is the context object of the connections, so they end with it on return and the
    // handlers can't touch the captured locals afterwards. Signals about other downloads are
    // ignored.
    QObject::connect(&downloads, &DownloadManager::finished, &loop, [&](const QString &id) {
        if (id == identifier)
            loop.exit(ended);
    });
    QObject::connect(
        &downloads, &DownloadManager::failed, &loop, [&](const QString &id, const QString &why) {
            if (id != identifier)
                return;
            refused_ = downloads.refusedByPolicy(id);
            failure = refused_ ? why : tr("the download of %1 failed: %2").arg(identifier, why);
            loop.exit(ended);
        });
    QObject::connect(&downloads, &DownloadManager::progressed, &loop,
                     [this](const QString &id) { progressed(id); });
    if (!downloads.load(identifier))
        return tr("%1 cannot be loaded into the cache").arg(identifier);
    if (wait(loop) == interrupted) {
        downloads.cancel(identifier);
        return tr("interrupted: nothing was written");
    }
    return failure;
}

std::optional<DownloadManager::Import> ImageLoad::import(const QString &path) {
    DownloadManager &downloads = session_.downloads();
    std::optional<DownloadManager::Import> result;
    QEventLoop loop;
    QObject::connect(&downloads, &DownloadManager::imported, &loop,
                     [&](const DownloadManager::Import &import) {
                         // Compared as text, so the result counts only if it carries the path
                         // exactly as it was passed in.
                         if (import.chosen != path)
                             return;
                         result = import;
                         loop.exit(ended);
                     });
    downloads.importFile(path);
    // An import cut short is ended with the session, which removes its copy.
    if (wait(loop) == interrupted)
        return std::nullopt;
    return result;
}

bool ImageLoad::scanFolder(const QString &identifier) {
    RepositoryScan &scan = session_.scan();
    QEventLoop loop;
    QObject::connect(&scan, &RepositoryScan::finished, &loop, [&loop] { loop.exit(ended); });
    // The folder as a repository text, as the window's scan names it.
    scan.start(package::folderOf(identifier) + QLatin1Char('/'));
    if (wait(loop) == ended)
        return true;
    scan.stop();
    return false;
}

int ImageLoad::wait(QEventLoop &loop) {
    // Set only while the loop runs: it lives on the caller's stack, and interrupt() does nothing
    // once this is null again.
    loop_ = &loop;
    const int code = loop.exec();
    loop_ = nullptr;
    return code;
}

void ImageLoad::interrupt() {
    if (loop_)
        loop_->exit(interrupted);
}

void ImageLoad::progressed(const QString &identifier) {
    // Without a running download for the identifier nothing is reported; a temporary file whose
    // size can't be read counts as 0 bytes.
    if (const platform::URLDownload *download = session_.downloads().downloadFor(identifier))
        report_.progress(platform::fileSize(download->temporaryPath()).value_or(0), 0,
                         download->resumedFrom());
}

} // namespace cli
