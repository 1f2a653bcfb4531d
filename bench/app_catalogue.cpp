// Times the two pieces of the application that grow with the number of images,
// each against a bare baseline:
//   - loadCached over a cache folder of 10,000 files, against a bare listing of
//     the same folder;
//   - the table rebuild (filter, then the row count) over a catalogue of
//     100,000 identifiers, against a bare std::sort of the same identifiers.
// Runs the real window and controller on the offscreen platform, in a
// temporary cache and settings folder. Prints the median of several runs.
#include "AppController.h"
#include "Info.h"
#include "MainWindow.h"
#include "platform/QtDesktop.h"
#include "platform/QtServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int cachedFiles = 10000;
constexpr int catalogueSize = 100000;
constexpr int repositoryCount = 10;
constexpr int runs = 21;
constexpr double target = 3.0;

const QString host = QStringLiteral("http://images.quorvel.example/repo-");

// The median wall-clock time of `runs` calls of `work`, in milliseconds.
// `prepare` runs before each call, outside the timing.
template <typename Prepare, typename Work> double medianMs(Prepare prepare, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[runs / 2];
}

void report(const char *what, double ms, const char *baseline, double baselineMs) {
    const double ratio = ms / baselineMs;
    std::printf("%-48s %9.2f ms   %-28s %9.2f ms   ratio %5.2f  %s\n", what, ms, baseline,
                baselineMs, ratio, ratio <= target ? "within 3x" : "OVER 3x");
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
        QFile out(folder + QLatin1Char('/') + name);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "bench: cannot create %s\n", qPrintable(out.fileName()));
            std::exit(1);
        }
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

void benchLoadCached(AppController &controller, const QString &folder) {
    fillCache(folder);
    // The same listing call the cache uses, and nothing else.
    const double bare = medianMs([] {},
                                 [&] {
                                     QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                                QDir::System | QDir::NoDotAndDotDot,
                                                            QDir::Unsorted);
                                 });
    const double load =
        medianMs([] { QCoreApplication::processEvents(); }, [&] { controller.loadCached(); });
    report("loadCached, 10,000 cached files", load, "bare listing of the folder", bare);
}

void benchTableRebuild(AppController &controller, MainWindow &window, const QString &repository) {
    const QStringList identifiers = kernelCatalogue();
    QStringList sorted;
    const double bare = medianMs(
        [&] {
            sorted = identifiers;
            sorted.detach();
        },
        [&] { std::sort(sorted.begin(), sorted.end()); });

    QComboBox *region = window.findChild<QComboBox *>(QStringLiteral("region"));
    region->setCurrentIndex(region->findData(3));
    window.findChild<QComboBox *>(QStringLiteral("repositoryView"))->setEditText(repository);
    controller.packages = UniqueList(identifiers);
    int rows = 0;
    const double rebuild = medianMs([] { QCoreApplication::processEvents(); },
                                    [&] {
                                        controller.filter();
                                        rows = controller.numberOfRowsInTableView();
                                    });
    const QString what = QStringLiteral("table rebuild, 100,000 ids, %1 rows").arg(rows);
    report(qPrintable(what), rebuild, "bare std::sort of the ids", bare);
}

} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "bench: cannot create a temporary folder\n");
        return 1;
    }
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(info::organisation));
    QApplication::setApplicationName(QString::fromUtf8(info::application));

    platform::QtDesktop desktop;
    platform::QtServices services(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    AppController controller(desktop, services);
    MainWindow window(controller);
    QCoreApplication::processEvents();

    benchLoadCached(controller, controller.cacheFolder());
    benchTableRebuild(controller, window, QStringLiteral("All known"));
    benchTableRebuild(controller, window, host + QStringLiteral("3"));
    return 0;
}
