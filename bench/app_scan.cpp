// Times the repository index scan and the refresh that feeds the catalogue:
//   - the pure scan of index pages of 1 MB and 10 MB (10,000 and 100,000
//     image links), against each other (linear: within 12x for 10x the size)
//     and against a bare search for "href=\"" over the same 10 MB (within 2x);
//     and of a table listing of 100,000 links, whose dates stand in the next
//     cell, and of Caddy's listing of 20,000 links, whose dates are time
//     elements after the size, each against a bare search over it (within 2x);
//   - refresh, through the real window and controller with a scripted page
//     fetch, adding 10,000, 100,000 and 300,000 identifiers (linear: the time
//     per identifier at most doubles from one size to the next, where
//     quadratic growth would multiply it by 10 and by 3).
// Prints the median of several runs.
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/QtDesktop.h"
#include "measure.h"
#include "platform/qt/QtServices.h"
#include "rules/index_scan.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSet>
#include <QStringMatcher>

#include <cstdio>

namespace {

using bench::report;

constexpr int runs = 11;
const QString repository = QStringLiteral("http://images.quorvel.example/releases");

QString kernelName(int i) {
    return QStringLiteral("uImage-2.6.21-build%1.bin").arg(i, 6, 10, QChar('0'));
}

// A listing of `links` kernel images in the common one-line-per-file form,
// the name padded with blanks before the date, about 100 characters a line.
QString indexPage(int links) {
    QString page = QStringLiteral("<html><head><title>Index of /releases</title></head><body>\n"
                                  "<h1>Index of /releases</h1><pre>\n");
    page.reserve(qsizetype(links) * 104 + 200);
    for (int i = 0; i < links; ++i)
        page += QStringLiteral("<a href=\"%1\">%1</a>      17-Aug-2007 12:34  1.2M\n")
                    .arg(kernelName(i));
    return page + QStringLiteral("</pre></body></html>\n");
}

// The same images as a table listing, one row of four cells an image, the
// date in the cell after the name's: about 220 characters a row.
QString tablePage(int links) {
    QString page = QStringLiteral("<html><body><h1>Index of /releases</h1><table>\n");
    page.reserve(qsizetype(links) * 224 + 100);
    for (int i = 0; i < links; ++i)
        page +=
            QStringLiteral("<tr><td valign=\"top\"><img src=\"/icons/binary.gif\" alt=\"[   ]\">"
                           "</td><td><a href=\"%1\">%1</a></td><td align=\"right\">"
                           "2007-08-17 12:34  </td><td align=\"right\">1.2M</td></tr>\n")
                .arg(kernelName(i));
    return page + QStringLiteral("</table></body></html>\n");
}

// The same images as Caddy's browse listing writes them: "./NAME" links with
// an icon inside whose xlink:href is no link, the size cell, then a time
// element with the date; about 420 characters a row.
QString caddyPage(int links) {
    QString page = QStringLiteral("<html><body><table><tbody>\n");
    page.reserve(qsizetype(links) * 430 + 100);
    for (int i = 0; i < links; ++i)
        page += QStringLiteral(
                    "<tr class=\"file\">\n<td></td>\n<td>\n<a href=\"./%1\">\n"
                    "<svg width=\"1.5em\" height=\"1em\" version=\"1.1\" viewBox=\"0 0 265 323\">\n"
                    "<use xlink:href=\"#file\"></use>\n</svg>\n<span class=\"name\">%1</span>\n"
                    "</a>\n</td>\n<td data-order=\"1258291\">1.2 MiB</td>\n<td class=\"hideable\">"
                    "<time datetime=\" 2007-08-17T12:34:56Z\">08/17/2007 12:34:56 PM +00:00</time>"
                    "</td>\n<td class=\"hideable\"></td>\n</tr>\n")
                    .arg(kernelName(i));
    return page + QStringLiteral("</tbody></table></body></html>\n");
}

qsizetype bareSearch(const QString &page) {
    static const QStringMatcher opener(QStringLiteral("href=\""));
    qsizetype found = 0;
    for (qsizetype at = opener.indexIn(page, 0); at >= 0; at = opener.indexIn(page, at + 6))
        ++found;
    return found;
}

void benchScan() {
    const QString small = indexPage(10000);
    const QString large = indexPage(100000);
    size_t links = 0;
    const double smallMs = bench::medianMs(runs, [&] { links = index_scan::scan(small).size(); });
    const double largeMs = bench::medianMs(runs, [&] { links = index_scan::scan(large).size(); });
    qsizetype openers = 0;
    const double bareMs = bench::medianMs(runs, [&] { openers = bareSearch(large); });
    std::printf("pages: %.2f MB and %.2f MB of text; %zu image links, %lld openers in the larger\n",
                double(small.size()) / 1e6, double(large.size()) / 1e6, links,
                static_cast<long long>(openers));
    report("scan, 10 MB page, 100,000 links", largeMs, "scan, 1 MB page, 10,000 links", smallMs,
           12);
    report("scan, 10 MB page, 100,000 links", largeMs, "bare search for href=\" (10 MB)", bareMs,
           2);

    const QString table = tablePage(100000);
    const double tableMs = bench::medianMs(runs, [&] { links = index_scan::scan(table).size(); });
    const double bareTableMs = bench::medianMs(runs, [&] { openers = bareSearch(table); });
    std::printf("table page: %.2f MB of text; %zu image links\n", double(table.size()) / 1e6,
                links);
    report("scan, table page, 100,000 links", tableMs, "bare search for href=\" (table)",
           bareTableMs, 2);

    const QString caddy = caddyPage(20000);
    const double caddyMs = bench::medianMs(runs, [&] { links = index_scan::scan(caddy).size(); });
    const double bareCaddyMs = bench::medianMs(runs, [&] { openers = bareSearch(caddy); });
    std::printf("Caddy page: %.2f MB of text; %zu image links, %lld openers with xlink:href\n",
                double(caddy.size()) / 1e6, links, static_cast<long long>(openers));
    report("scan, Caddy page, 20,000 links", caddyMs, "bare search for href=\" (Caddy)",
           bareCaddyMs, 2);
}

// The real services, but every page comes from memory, so that the refresh
// itself is timed and not the network.
class PageServices : public platform::QtServices {
  public:
    using QtServices::QtServices;
    std::unique_ptr<platform::URLFetch> startFetch(const QUrl &,
                                                   platform::URLFetchDelegate &delegate) override {
        return std::make_unique<platform::FinishedFetch>(platform::FetchResult{page, QString()},
                                                         delegate);
    }
    QString page;
};

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

// The median time of inserting `count` identifiers of the page into an empty
// hash set: what the catalogue's membership test costs at that size at best.
double bareInsertMs(const QString &page) {
    QStringList identifiers;
    for (const index_scan::ImageLink &link : index_scan::scan(page))
        identifiers.append(index_scan::identifier(repository, link.value));
    return bench::medianMs(runs, [&] {
        QSet<QString> set;
        for (const QString &identifier : identifiers)
            set.insert(identifier);
    });
}

// Refresh and the table rebuild it brings about, with the region's rule
// listing every image (tag 3, kernels) or none (tag 1, boot loaders), for
// growing numbers of new identifiers. Linear growth keeps the time per
// identifier level; quadratic growth would multiply it by the factor of the
// identifiers. Beside it, a bare hash-set insert of the same identifiers shows
// what the memory alone adds per identifier as the tables outgrow the caches.
void benchRefresh(AppController &controller, PageServices &services, MainWindow &window, int tag) {
    window.findChild<QComboBox *>(QStringLiteral("repositoryView"))->setEditText(repository);
    QComboBox *region = window.findChild<QComboBox *>(QStringLiteral("region"));
    region->setCurrentIndex(region->findData(tag));
    // The log lines are formatted as always, but not written out.
    const QtMessageHandler previous = qInstallMessageHandler(dropMessages);
    const int counts[] = {10000, 100000, 300000};
    double times[3] = {};
    for (int i = 0; i < 3; ++i) {
        services.page = indexPage(counts[i]);
        times[i] = bench::medianMs(
            runs, [] { QCoreApplication::processEvents(); },
            [&] {
                controller.refresh();
                while (controller.refreshing())
                    QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            });
        if (controller.session().catalogue().packages().size() != counts[i]) {
            qInstallMessageHandler(previous);
            std::fprintf(stderr, "bench: refresh added %lld, not %d\n",
                         static_cast<long long>(controller.session().catalogue().packages().size()),
                         counts[i]);
            std::exit(1);
        }
        const double bare = bareInsertMs(services.page);
        std::printf("refresh, %6d ids, %-14s %9.2f ms  %5.2f us per id   bare set insert "
                    "%5.3f us per id\n",
                    counts[i], tag == 3 ? "each id a row" : "no rows", times[i],
                    times[i] * 1000.0 / counts[i], bare * 1000.0 / counts[i]);
    }
    qInstallMessageHandler(previous);
    for (int i = 1; i < 3; ++i) {
        const double growth = double(counts[i]) / counts[i - 1];
        const QString what = QStringLiteral("refresh, %1 ids").arg(counts[i]);
        const QString against = QStringLiteral("refresh, %1 ids").arg(counts[i - 1]);
        report(qPrintable(what), times[i], qPrintable(against), times[i - 1], 2 * growth);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    bench::TemporaryHome home;
    QApplication app(argc, argv);

    benchScan();

    platform::QtDesktop desktop;
    PageServices services(platform::Bundle::mainBundle());
    AppController controller(desktop, services);
    MainWindow window(controller);
    QCoreApplication::processEvents();
    benchRefresh(controller, services, window, 1);
    benchRefresh(controller, services, window, 3);
    return 0;
}
