#include "WindowLoad.h"

#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/QtDesktop.h"
#include "measure.h"
#include "platform/qt/QtServices.h"
#include "process.h"
#include "rules/sha256.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

const char *const childFlag = "--load-child";

// The child: refreshes the folder of `url`, loads it once the trusted keys
// are listed, and prints "SECONDS IDLE_KIB PEAK_KIB" and, on the next line,
// the image's status tool tip; then removes the cached file.
int loadOnce(int argc, char *argv[], const QString &url, qint64 expected) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::QtDesktop desktop;
    platform::QtServices services(platform::Bundle(QDir::tempPath()));
    AppController controller(desktop, services);
    MainWindow window(controller);
    const QString folder = url.left(url.lastIndexOf(QLatin1Char('/')) + 1);
    window.findChild<QComboBox *>(QStringLiteral("repositoryView"))->lineEdit()->setText(folder);
    controller.refresh();
    while (controller.refreshing() || !controller.session().trustedKeys().loaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    window.findChild<QTableView *>(QStringLiteral("table"))->selectRow(0);

    const long idle = bench::peakRssKiB();
    const Clock::time_point start = Clock::now();
    controller.load();
    if (controller.session().downloads().downloads().empty())
        return 2;
    while (!controller.session().downloads().downloads().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const QString path = controller.cachePath(url);
    controller.session().model().numberOfRowsInTableView(); // the rows, rebuilt after the download
    const QString toolTip = controller.session()
                                .model()
                                .tableViewToolTip(QStringLiteral("status"), 0)
                                .value_or(QString());
    const bool complete = QFileInfo(path).size() == expected;
    QFile::remove(path);
    if (!complete)
        return 3;
    std::printf("%.6f %ld %ld\n%s\n", seconds, idle, bench::peakRssKiB(),
                toolTip.toUtf8().constData());
    return 0;
}

} // namespace

std::optional<int> runLoadChild(int argc, char *argv[]) {
    if (argc != 4 || std::strcmp(argv[1], childFlag) != 0)
        return std::nullopt;
    return loadOnce(argc, argv, QString::fromLocal8Bit(argv[2]), std::stoll(argv[3]));
}

std::optional<WindowLoad> loadInChild(const char *self, const std::string &url, long long bytes,
                                      const std::string &home) {
    const qf_test::ProcessResult child =
        qf_test::run_process({self, childFlag, url, std::to_string(bytes)},
                             {"XDG_CACHE_HOME=" + home, "XDG_CONFIG_HOME=" + home,
                              "XDG_DATA_HOME=" + home, "XDG_RUNTIME_DIR=" + home},
                             std::chrono::minutes(5));
    WindowLoad load;
    const std::size_t lineEnd = child.out.find('\n');
    if (!qf_test::exited_with(child, 0) || lineEnd == std::string::npos ||
        std::sscanf(child.out.c_str(), "%lf %ld %ld", &load.seconds, &load.idleKiB,
                    &load.peakKiB) != 3) {
        std::fprintf(stderr, "application download failed: %s\n", qf_test::describe(child).c_str());
        return std::nullopt;
    }
    load.statusToolTip = child.out.substr(lineEnd + 1);
    if (!load.statusToolTip.empty() && load.statusToolTip.back() == '\n')
        load.statusToolTip.pop_back();
    return load;
}

int loadBenchmarkMain(int argc, char *argv[], const char *name, std::size_t mib, int rounds,
                      int (*benchmark)(int argc, char *argv[], std::size_t mib, int rounds)) {
    if (const std::optional<int> status = runLoadChild(argc, argv))
        return *status;
    try {
        if (argc > 1)
            mib = std::stoul(argv[1]);
        if (argc > 2)
            rounds = std::stoi(argv[2]);
        if (argc > 3 || mib < 1 || rounds < 1)
            throw std::invalid_argument("bad arguments");
        return benchmark(argc, argv, mib, rounds);
    } catch (const std::invalid_argument &) {
        std::fprintf(stderr, "usage: %s [MiB] [rounds], both at least 1\n", name);
        return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

QByteArray writeImage(const std::string &path, std::size_t mib) {
    std::ofstream out(path, std::ios::binary);
    const std::string block = qf_test::pattern_bytes(1 << 20, 7);
    Sha256 hash;
    for (std::size_t i = 0; i < mib; ++i) {
        out.write(block.data(), std::streamsize(block.size()));
        hash.addData(QByteArrayView(block.data(), qsizetype(block.size())));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return hash.hexDigest();
}

} // namespace bench
