// Measures how long the window goes without answering while Flash hashes a
// verified 512 MiB image again before it asks: the real window and controller
// on the offscreen platform, a timer on the window's thread that fires every
// millisecond, and the longest gap between its firings from the press of
// Flash to the confirmation. The baseline is the same hash on the calling
// thread, which is how long the window stood still when the hash ran there.
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/QtDesktop.h"
#include "measure.h"
#include "platform/qt/QtServices.h"
#include "rules/sha256.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 imageSize = qint64(512) << 20;
constexpr int runs = 5;
constexpr double targetMs = 100;
const QString cacheName = QStringLiteral(":srv:dir:uImage-big.bin");

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The confirmation is declined; its arrival ends the measured run.
class DecliningDesktop : public platform::QtDesktop {
  public:
    int runWarningAlertPanel(const QString &, const QString &, const QString &, const QString &,
                             const QString &) override {
        asked = Clock::now();
        loop.quit();
        return 2;
    }
    Clock::time_point asked;
    QEventLoop loop;
};

void writeImage(const QString &path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench: cannot create %s\n", qPrintable(path));
        std::exit(1);
    }
    std::mt19937_64 random(7);
    std::vector<quint64> piece((1 << 20) / sizeof(quint64));
    for (qint64 written = 0; written < imageSize; written += 1 << 20) {
        for (quint64 &word : piece)
            word = random();
        out.write(reinterpret_cast<const char *>(piece.data()), 1 << 20);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    const bench::TemporaryHome home;
    QApplication app(argc, argv);
    DecliningDesktop desktop;
    platform::QtServices services(platform::Bundle::mainBundle());
    AppController controller(desktop, services);
    MainWindow window(controller);
    window.show();
    QCoreApplication::processEvents();

    const QString path = controller.cachePath(QStringLiteral("http://srv/dir/uImage-big.bin"));
    writeImage(path);
    // The baseline: the hash on this thread, the page cache warm as below.
    std::optional<QByteArray> digest;
    const double onThisThread = bench::medianMs(runs, [&] { digest = sha256OfFile(path); });
    platform::VerifiedMark mark;
    mark.sha256 = digest.value_or(QByteArray());
    mark.source = QStringLiteral("SHA256SUMS");
    controller.session().cache().marks().record(path, mark);
    controller.loadCached();
    auto *region = window.findChild<QComboBox *>(QStringLiteral("region"));
    region->setCurrentIndex(region->findData(3));
    window.findChild<QComboBox *>(QStringLiteral("repositoryView"))
        ->lineEdit()
        ->setText(QStringLiteral("http://srv/dir"));
    QCoreApplication::processEvents();
    window.findChild<QTableView *>(QStringLiteral("table"))->selectRow(0);
    auto *flash = window.findChild<QPushButton *>(QStringLiteral("flashButton"));
    if (!flash->isEnabled()) {
        std::fprintf(stderr, "bench: the image is not selected for Flash\n");
        return 1;
    }

    std::vector<double> gaps, waits;
    for (int i = 0; i < runs; ++i) {
        Clock::time_point last = Clock::now();
        double longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            longest = std::max(longest, msBetween(last, now));
            last = now;
        });
        tick.start();
        const Clock::time_point pressed = Clock::now();
        last = pressed;
        flash->click();
        desktop.loop.exec();
        longest = std::max(longest, msBetween(last, desktop.asked));
        gaps.push_back(longest);
        waits.push_back(msBetween(pressed, desktop.asked));
    }
    const double gap = bench::median(gaps);
    std::printf("%-48s %9.2f ms\n", "press of Flash to the question (median)",
                bench::median(waits));
    std::printf("%-48s %9.2f ms   worst %.2f ms   %s %.0f ms\n",
                "longest the window did not answer (median)", gap,
                *std::max_element(gaps.begin(), gaps.end()), gap <= targetMs ? "within" : "OVER",
                targetMs);
    std::printf("%-48s %9.2f ms\n", "the same hash on the window's thread", onThisThread);
    QFile::remove(path);
    return 0;
}
