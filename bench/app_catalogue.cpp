// Times the pieces of the application that grow with the number of images,
// each against a bare baseline:
//   - start-up (controller, window, awakeFromNib and the first table rebuild)
//     over a cache folder of 100,000 files in 5,000 repository folders, and a
//     refresh's loadCached over the same folder, against a bare listing of it;
//   - loadCached over a cache folder of 10,000 files, against a bare listing of
//     the same folder;
//   - the table rebuild (filter, then the row count) over a catalogue of
//     100,000 identifiers, against a bare std::sort of the same identifiers.
// Runs the real window and controller on the offscreen platform, in a
// temporary cache and settings folder. Prints the median of several runs.
#include "Info.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/QtDesktop.h"
#include "measure.h"
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using bench::medianMs;
using bench::report;

constexpr int cachedFiles = 10000;
constexpr int catalogueSize = 100000;
constexpr int repositoryCount = 10;
constexpr int startFiles = 100000;
constexpr int startFolders = 5000;
constexpr int runs = 21;
constexpr int startRuns = 9;

const QString host = QStringLiteral("http://images.quorvel.example/repo-");

void createEmptyFile(const QString &path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench: cannot create %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The listing the cache makes, by QDir and by readdir, with nothing done with
// the names.
void listWithQDir(const QString &folder) {
    QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Unsorted);
}

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

void listWithReaddir(const QString &folder) {
    QStringList names;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir.get()))
        names.append(QFile::decodeName(entry->d_name));
}

// Repository images of every partition spread over the repositories, plus
// some imported ones, named as the cache names them.
void fillCache(const QString &folder) {
    const char *kinds[] = {"u-boot-1.%1.bin", "u-boot_env-%1", "uImage-2.6.%1.bin", "splash-%1",
                           "rootfs-%1.rootfs.jffs2"};
    QDir().mkpath(folder);
    for (int i = 0; i < cachedFiles; ++i) {
        const QString file = QString::fromLatin1(kinds[i % 5]).arg(i);
        const QString name = i % 20 == 0 ? file
                                         : QStringLiteral(":images.quorvel.example:repo-%1:%2")
                                               .arg(i % repositoryCount)
                                               .arg(file);
        createEmptyFile(folder + QLatin1Char('/') + name);
    }
}

// Images of every partition over many repository folders, the first of them
// the folder of the first default repository, which the window shows at start.
void fillManyFolders(const QString &folder) {
    const char *kinds[] = {"u-boot-1.%1.bin", "u-boot_env-%1", "uImage-2.6.%1.bin", "splash-%1",
                           "rootfs-%1.rootfs.jffs2"};
    QDir().mkpath(folder);
    for (int i = 0; i < startFiles; ++i) {
        const int repository = i % startFolders;
        const QString location = repository == 0
                                     ? QStringLiteral("releases")
                                     : QStringLiteral("builds:board-%1").arg(repository);
        const QString file = QString::fromLatin1(kinds[(i / startFolders) % 5]).arg(i);
        createEmptyFile(folder + QStringLiteral("/:images.quorvel.example:") + location +
                        QLatin1Char(':') + file);
    }
}

// Kernel images over the repositories, in a fixed random order.
QStringList kernelCatalogue() {
    QStringList identifiers;
    identifiers.reserve(catalogueSize);
    for (int i = 0; i < catalogueSize; ++i) {
        identifiers.append(host + QString::number(i % repositoryCount) +
                           QStringLiteral("/uImage-2.6.%1-build%2.bin").arg(i % 977).arg(i));
    }
    std::shuffle(identifiers.begin(), identifiers.end(), std::mt19937(42));
    return identifiers;
}

// Start-up as the application makes it, up to the table's first rebuild and
// the first paint, and a refresh's rebuild of the catalogue from the same
// cache. Against two bare listings: QDir's, and a readdir loop that decodes
// each name, as the cache's own listing does.
void benchStartUp(const QString &cacheHome) {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
    platform::QtDesktop desktop;
    platform::QtServices services(platform::Bundle::mainBundle());
    const QString folder = cacheHome + QStringLiteral("/") + QString::fromUtf8(info::application);
    fillManyFolders(folder);

    const double qdir = medianMs(startRuns, [&] { listWithQDir(folder); });
    const double readdir = medianMs(startRuns, [&] { listWithReaddir(folder); });
    std::unique_ptr<AppController> controller;
    std::unique_ptr<MainWindow> window;
    int rows = 0;
    const double start = medianMs(
        startRuns,
        [&] {
            window.reset();
            controller.reset();
            QCoreApplication::processEvents();
        },
        [&] {
            controller = std::make_unique<AppController>(desktop, services);
            window = std::make_unique<MainWindow>(*controller);
            window->show();
            QCoreApplication::processEvents();
            rows = controller->session().model().numberOfRowsInTableView();
        });
    if (controller->session().catalogue().packages().size() != startFiles ||
        controller->session().catalogue().repositories().size() != startFolders + 9 || rows == 0) {
        std::fprintf(stderr, "bench: start-up listed %d images, %d repositories, %d rows\n",
                     int(controller->session().catalogue().packages().size()),
                     int(controller->session().catalogue().repositories().size()), rows);
        std::exit(1);
    }
    const double refresh = medianMs(startRuns, [&] {
        controller->loadCached();
        QCoreApplication::processEvents();
    });
    const QString what =
        QStringLiteral("start-up, 100,000 files in 5,000 folders, %1 rows").arg(rows);
    report(qPrintable(what), start, "bare QDir listing", qdir, 1.5);
    report(qPrintable(what), start, "bare readdir listing", readdir, 1.5);
    report("loadCached (refresh), the same cache", refresh, "bare QDir listing", qdir, 2.0);
    report("loadCached (refresh), the same cache", refresh, "bare readdir listing", readdir, 2.0);
}

void benchLoadCached(AppController &controller, const QString &folder) {
    fillCache(folder);
    const double qdir = medianMs(runs, [&] { listWithQDir(folder); });
    const double readdir = medianMs(runs, [&] { listWithReaddir(folder); });
    const double load = medianMs(
        runs, [] { QCoreApplication::processEvents(); }, [&] { controller.loadCached(); });
    report("loadCached, 10,000 cached files", load, "bare QDir listing", qdir, 3.0);
    report("loadCached, 10,000 cached files", load, "bare readdir listing", readdir, 3.0);
}

void benchTableRebuild(AppController &controller, MainWindow &window, const QString &repository) {
    const QStringList identifiers = kernelCatalogue();
    QStringList sorted;
    const double bare = medianMs(
        runs,
        [&] {
            sorted = identifiers;
            sorted.detach();
        },
        [&] { std::sort(sorted.begin(), sorted.end()); });

    QComboBox *region = window.findChild<QComboBox *>(QStringLiteral("region"));
    region->setCurrentIndex(region->findData(3));
    window.findChild<QComboBox *>(QStringLiteral("repositoryView"))->setEditText(repository);
    controller.session().catalogue().setPackages(identifiers);
    int rows = 0;
    const double rebuild = medianMs(
        runs, [] { QCoreApplication::processEvents(); },
        [&] {
            controller.filter();
            rows = controller.session().model().numberOfRowsInTableView();
        });
    const QString what = QStringLiteral("table rebuild, 100,000 ids, %1 rows").arg(rows);
    report(qPrintable(what), rebuild, "bare std::sort of the ids", bare, 3.0);
}

} // namespace

int main(int argc, char *argv[]) {
    bench::TemporaryHome home;
    QApplication app(argc, argv);

    benchStartUp(home.path() + QStringLiteral("/many-folders"));

    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    platform::QtDesktop desktop;
    platform::QtServices services(platform::Bundle::mainBundle());
    AppController controller(desktop, services);
    MainWindow window(controller);
    QCoreApplication::processEvents();

    benchLoadCached(controller, controller.cacheFolder());
    benchTableRebuild(controller, window, QStringLiteral("All known"));
    benchTableRebuild(controller, window, host + QStringLiteral("3"));
    return 0;
}
