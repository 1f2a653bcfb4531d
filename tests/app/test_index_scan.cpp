// The repository index scan as a pure function: the worked listing, the edge
// cases of its markers and of the listing date, the forms a link to one of
// the repository's files takes, the pages real web servers write, and a
// corpus of odd pages that must neither crash, hang nor find a link twice.
#include "ScanCorpus.h"
#include "rules/character_references.h"
#include "rules/index_scan.h"
#include "rules/listing_date.h"
#include "rules/package.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <algorithm>

namespace {

// It has no slash at its end, so identifier() has to put one in before the link's value. Expected
// identifiers below are built on this address.
const QString worked = QStringLiteral("http://srv/img");

// The five anchors of the worked listing, one to a line.
const QString workedPage =
    QStringLiteral("<a href=\"?C=N;O=D\">Name</a>\n"
                   "<a href=\"/img/\">Parent Directory</a>\n"
                   "<a href=\"u-boot-1.bin\">u-boot-1.bin</a> 17-Aug-2007 12:34  120K\n"
                   "<a href=\"notes.txt\">notes.txt</a> 18-Aug-2007 09:00  1K\n"
                   "<a href=\"fs-1.rootfs.jffs2\">fs-1.rootfs.jffs2</a>  19-Aug-2007 10:11  20M\n");

// One listing line of the expected form.
QString line(const QString &name, const QString &date = QStringLiteral("17-Aug-2007 12:34")) {
    // The two-argument form of arg fills both places in one pass, so a "%2" inside a name would
    // not be replaced. line("a.bin") gives <a href="a.bin">a.bin</a> 17-Aug-2007 12:34  1K and a
    // line break.
    return QStringLiteral("<a href=\"%1\">%1</a> %2  1K\n").arg(name, date);
}

QString readCorpusPage(const QString &path) {
    QFile file(path);
    // A page that can't be opened comes back empty, and an empty page is valid input to the scan;
    // the tests that expect images therefore check for it first.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Invalid UTF-8 never reaches the scan (the fetch fails); replacement
    // characters stand in for it here.
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestIndexScan : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void scanFindsImageLinksAndTheirDates_data();
    void scanFindsImageLinksAndTheirDates();
    void listingDateFollowsTheLinkAcrossBlanksAndTags_data();
    void listingDateFollowsTheLinkAcrossBlanksAndTags();
    void workedListingGivesTheTwoLogLines();
    void linkValuesAreReadAsAttributeValues_data();
    void linkValuesAreReadAsAttributeValues();
    void linksToTheRepositorysFilesGiveThePlainNamesIdentifier_data();
    void linksToTheRepositorysFilesGiveThePlainNamesIdentifier();
    void machineDatesAreShownAsDateAndMinutes_data();
    void machineDatesAreShownAsDateAndMinutes();
    void webServersListingsGiveEveryImageItsDate_data();
    void webServersListingsGiveEveryImageItsDate();
    void tableStyleListingLosesNoImage();
    void oddPagesEndWithEveryLinkFoundOnce_data();
    void oddPagesEndWithEveryLinkFoundOnce();
};

void TestIndexScan::scanFindsImageLinksAndTheirDates_data() {
    QTest::addColumn<QString>("repository");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("identifiers");
    QTest::addColumn<QStringList>("dates");

    const QStringList workedIds = {"http://srv/img/u-boot-1.bin",
                                   "http://srv/img/fs-1.rootfs.jffs2"};
    // The second line pads the date with one more blank; the date is still
    // the whole of it.
    const QStringList workedDates = {"17-Aug-2007 12:34", "19-Aug-2007 10:11"};
    QTest::newRow("worked listing") << worked << workedPage << workedIds << workedDates;
    QTest::newRow("repository ending in a slash")
        << "http://srv/img/" << workedPage << workedIds << workedDates;
    QTest::newRow("repository with a listing query")
        << "http://srv/img/?C=M;O=D" << line("u-boot-1.bin")
        << QStringList{"http://srv/img/?C=M;O=D/u-boot-1.bin"} << QStringList{"17-Aug-2007 12:34"};
    // An absolute path inside the folder stands for the plain name; a URL of
    // another host is an image link, but none of the repository's files.
    QTest::newRow("absolute path inside the folder, URL of another host")
        << worked << line("/img/u-boot-2.bin") + line("http://cdn/uImage-1.bin")
        << QStringList{"http://srv/img/u-boot-2.bin", ""}
        << QStringList{"17-Aug-2007 12:34", "17-Aug-2007 12:34"};
    QTest::newRow("every image suffix, and only those")
        << worked
        << line("a.bin") + line("b.tgz") + line("c.gz") + line("d.jffs2") + line("e.BIN") +
               line("f.tar") + line("g.bin.txt") + line("h.jffs")
        << QStringList{"http://srv/img/a.bin", "http://srv/img/b.tgz", "http://srv/img/c.gz",
                       "http://srv/img/d.jffs2"}
        << QStringList(4, "17-Aug-2007 12:34");
    // Environments and splash images have no suffix; the partitions' rules
    // take them, tested on the name after the link's last "/".
    QTest::newRow("names that fit a partition's rule")
        << worked
        << line("quorvel-u-boot_env") + line("u-boot_env") + line("boot-splash") +
               line("old/quorvel-splash") + line("quorvel-splash/") + line("u-boot_env.txt") +
               line("splash.png") + line("U-BOOT_ENV") + line("u-boot-1.BIN")
        << QStringList{"http://srv/img/quorvel-u-boot_env", "http://srv/img/u-boot_env",
                       "http://srv/img/boot-splash", "http://srv/img/old/quorvel-splash"}
        << QStringList(4, "17-Aug-2007 12:34");
    QTest::newRow("anchors the markers do not describe")
        << worked
        << "<A HREF=\"a.bin\">a</A> 17-Aug-2007 12:34\n"
           "<a href='b.bin'>b</a> 17-Aug-2007 12:34\n"
           "<a href=\"c.bin\" title=\"c\">c</a> 17-Aug-2007 12:34\n"
        << QStringList() << QStringList();
    QTest::newRow("a link twice is listed twice")
        << worked << line("u-boot-1.bin") + line("u-boot-1.bin", "18-Aug-2007 09:00")
        << QStringList(2, "http://srv/img/u-boot-1.bin")
        << QStringList{"17-Aug-2007 12:34", "18-Aug-2007 09:00"};
    QTest::newRow("no closer ends the scan")
        << worked << line("u-boot-1.bin") + "<a href=\"u-boot-2.bin>u</a> 18-Aug-2007 09:00\n"
        << QStringList{"http://srv/img/u-boot-1.bin"} << QStringList{"17-Aug-2007 12:34"};
    QTest::newRow("a date after the next opener belongs to that link")
        << worked << "<a href=\"a.bin\">a</a><a href=\"b.bin\">b</a> 17-Aug-2007 12:34  1K\n"
        << QStringList{"http://srv/img/a.bin", "http://srv/img/b.bin"}
        << QStringList{"?", "17-Aug-2007 12:34"};
    QTest::newRow("opener inside a link value is part of it")
        << worked << "<a href=\"x href=\"y.bin\">y</a> 17-Aug-2007 12:34\n"
        << QStringList{"http://srv/img/x href=\"y.bin"} << QStringList{"17-Aug-2007 12:34"};
    QTest::newRow("href inside a longer attribute name opens no link")
        << worked
        << "<use xlink:href=\"a.bin\"></use> <div data-href=\"b.bin\"></div>"
           "<a id=\"x\"href=\"c.bin\">c</a>\n<a\nhref=\"d.bin\">d</a>\n<a/href=\"e.bin\">e</a>"
           "<aHREF=\"f.bin\"></a><ahref=\"g.bin\"></a>\n"
        << QStringList{"http://srv/img/c.bin", "http://srv/img/d.bin", "http://srv/img/e.bin"}
        << QStringList(3, "?");
    // Caddy's icon inside the link: its xlink:href is no next link, so the
    // time element further on still belongs to this one.
    QTest::newRow("icon inside the link, time element after the size")
        << worked
        << "<a href=\"./u-boot-1.bin\"><svg><use xlink:href=\"#file\"></use></svg>"
           "<span class=\"name\">u-boot-1.bin</span></a></td><td data-order=\"1024\">1.0 KiB</td>"
           "<td class=\"hideable\"><time datetime=\" 2026-12-01T09:01:11Z\">12/01/2026 09:01:11 AM "
           "+00:00</time></td>\n"
        << QStringList{"http://srv/img/u-boot-1.bin"} << QStringList{"2026-12-01T09:01:11Z"};
    QTest::newRow("character references decoded, also in the suffix")
        << worked << line("u-boot-a&amp;b.bin") + line("u-boot-2&#46;bin") + line("notes&#46;txt")
        << QStringList{"http://srv/img/u-boot-a&b.bin", "http://srv/img/u-boot-2.bin"}
        << QStringList(2, "17-Aug-2007 12:34");
    QTest::newRow("empty link value") << "http://srv/img.gz/"
                                      << "<a href=\"\">x</a> 1K\n"
                                      << QStringList() << QStringList();
    QTest::newRow("empty page") << worked << "" << QStringList() << QStringList();
}

void TestIndexScan::scanFindsImageLinksAndTheirDates() {
    QFETCH(QString, repository);
    QFETCH(QString, page);

    QStringList identifiers, dates;
    // The values and dates are views into the page, so `page` has to outlive the links. The same
    // holds wherever this file calls scan().
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        identifiers << index_scan::identifier(repository, link.value);
        dates << link.date.toString();
    }
    QTEST(identifiers, "identifiers");
    QTEST(dates, "dates");
}

void TestIndexScan::listingDateFollowsTheLinkAcrossBlanksAndTags_data() {
    QTest::addColumn<QString>("after"); // what follows the link's closer
    QTest::addColumn<QString>("date");

    const QString ok = QStringLiteral("2026-12-25 10:00");
    QTest::newRow("one blank") << ">u</a> 25-Dec-2026 10:00  1K\n"
                               << "25-Dec-2026 10:00";
    QTest::newRow("padded with blanks")
        << ">u</a>                    25-Dec-2026 10:00               76801\n"
        << "25-Dec-2026 10:00";
    QTest::newRow("next table cell")
        << ">u</a></td><td align=\"right\">2026-12-25 10:00  </td><td>1K</td></tr>\n"
        << ok;
    QTest::newRow("tags, tabs and line breaks")
        << ">u</a>\t</td>\r\n<td\nclass=\"m\"> \n2026-Dec-25 10:00:07</td>"
        << "2026-Dec-25 10:00:07";
    QTest::newRow("markup inside the anchor text") << "><b>u</b></a> " + ok << ok;
    QTest::newRow("day-month-year with seconds") << ">u</a> 25-Dec-2026 10:00:07"
                                                 << "25-Dec-2026 10:00:07";
    QTest::newRow("year-month-day with seconds") << ">u</a> 2026-12-25 23:59:59 1K"
                                                 << "2026-12-25 23:59:59";
    QTest::newRow("year-name-day without seconds") << ">u</a> 2026-Dec-25 00:00 1K"
                                                   << "2026-Dec-25 00:00";
    for (const char *month :
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
        const QString date = QStringLiteral("31-%1-2026 00:00").arg(month);
        QTest::newRow(month) << ">u</a> " + date << date;
    }
    QTest::newRow("date at the very end of the page") << ">u</a> " + ok << ok;
    QTest::newRow("seconds cut short") << ">u</a> 2026-12-25 10:00:5 1K" << ok;
    QTest::newRow("time element after the size cell")
        << ">u</a></td><td data-order=\"1024\">1.0 KiB</td><td class=\"hideable\"><time "
           "datetime=\" 2026-12-01T09:01:11Z\">12/01/2026 09:01:11 AM +00:00</time></td>"
        << "2026-12-01T09:01:11Z";
    QTest::newRow("time element with a zone, a fraction, blanks around")
        << ">u</a> <time datetime=\"2026-12-01T09:01:11.250+01:00 \">x</time>"
        << "2026-12-01T09:01:11.250+01:00";
    QTest::newRow("time element without seconds or zone")
        << ">u</a> <time datetime=\"2026-12-01T09:01\">x</time>"
        << "2026-12-01T09:01";
    QTest::newRow("date text before a time element")
        << ">u</a> 25-Dec-2026 10:00 <time datetime=\"2026-12-01T09:01:11Z\">"
        << "25-Dec-2026 10:00";
    QTest::newRow("time element inside the anchor")
        << "><time datetime=\"2026-12-01T09:01:11Z\">u</time></a> 1.0 KiB"
        << "2026-12-01T09:01:11Z";
    QTest::newRow("text right after the minutes") << ">u</a> 2026-12-25 10:00</td>" << ok;

    const QStringList notDates = {
        ">u</a> 32-Dec-2026 10:00",
        ">u</a> 00-Dec-2026 10:00",
        ">u</a> 25-dec-2026 10:00",
        ">u</a> 25-Dez-2026 10:00",
        ">u</a> 25-Dec-26 10:00",
        ">u</a> 2026-13-25 10:00",
        ">u</a> 2026-00-25 10:00",
        ">u</a> 2026-12-32 10:00",
        ">u</a> 2026-12-25 24:00",
        ">u</a> 2026-12-25 10:60",
        ">u</a> 2026-12-25 10:00:60",
        ">u</a> 2026-12-25 10:001",
        ">u</a> 2026-12-25  10:00",
        ">u</a> 2026-12-25T10:00",
        ">u</a> 2026-12-25",
        ">u</a> 2026-12-25 10:0",
        ">u</a> 2026-1-25 10:00",
        ">u</a> 17-Aug",
        ">u</a> ",
        ">u</a>",
        ">u",
        ">u</a> 1K 2026-12-25 10:00",
        ">u</a></td><td>&nbsp;</td>",
        ">u</a> <td 2026-12-25 10:00",
        ">u</A> 2026-12-25 10:00",
        ">u</a>\u00a02026-12-25 10:00",
        ">u</a> <time datetime=\"2026-12-01\">",
        ">u</a> <time datetime=\"2026-13-01T09:01:11Z\">",
        ">u</a> <time datetime=\"2026-12-01 09:01:11Z\">",
        ">u</a> <time datetime=\"2026-12-01T09:01:11Zx\">",
        ">u</a> <time datetime=\"2026-12-01T09:01:111\">",
        ">u</a> <time datetime='2026-12-01T09:01:11Z'>",
        ">u</a> <time class=\"t\" datetime=\"2026-12-01T09:01:11Z\">",
        ">u</a> <time datetime=\"2026-12-01T09:01:11Z",
        ">u</a> <a href=\"v\"><time datetime=\"2026-12-01T09:01:11Z\">",
    };
    for (const QString &after : notDates)
        QTest::newRow(qPrintable("no date: " + after)) << after << "?";
}

void TestIndexScan::listingDateFollowsTheLinkAcrossBlanksAndTags() {
    QFETCH(QString, after);
    const QString page = "<a href=\"u-boot-1.bin\"" + after;
    const std::deque<index_scan::ImageLink> links = index_scan::scan(page);
    // An image without a date is still listed, even where the page ends inside the anchor. The
    // count also guards front(), which needs a link to exist.
    QCOMPARE(links.size(), size_t(1));
    QTEST(links.front().date.toString(), "date");
}

void TestIndexScan::workedListingGivesTheTwoLogLines() {
    QStringList lines;
    // The log takes the date ahead of the name, both as the scan found them, and has no line for
    // the three anchors that are not images.
    for (const index_scan::ImageLink &link : index_scan::scan(workedPage))
        lines << index_scan::logLine(link.date, index_scan::identifier(worked, link.value));
    QCOMPARE(lines,
             (QStringList{"add date=17-Aug-2007 12:34 name=http://srv/img/u-boot-1.bin",
                          "add date=19-Aug-2007 10:11 name=http://srv/img/fs-1.rootfs.jffs2"}));
}

void TestIndexScan::linkValuesAreReadAsAttributeValues_data() {
    QTest::addColumn<QString>("value");   // as the page writes it
    QTest::addColumn<QString>("decoded"); // its character references decoded
    // In the repository http://srv/img; empty where a "#" that stays makes
    // the link a fragment of the page, none of the repository's files.
    QTest::addColumn<QString>("identifier");

    const auto row = [](const char *name, const QString &value, const QString &decoded) {
        QTest::newRow(name) << value << decoded << "http://srv/img/" + decoded;
    };
    row("&amp;", "u-boot-a&amp;b.bin", "u-boot-a&b.bin");
    row("&lt; &gt; &quot; &#39; &apos;", "u-boot-&lt;&gt;&quot;&#39;&apos;.bin",
        "u-boot-<>\"''.bin");
    row("decimal and hex, either case", "u-boot-&#233;&#xE9;&#Xe9;&#x1F4E6;.bin",
        QStringLiteral("u-boot-ééé\U0001F4E6.bin"));
    row("leading zeros", "u-boot-&#0065;&#x0041;.bin", "u-boot-AA.bin");
    row("decoded once", "u-boot-&amp;amp;.bin", "u-boot-&amp;.bin");
    row("percent escapes stay", "uImage-6.6%20rc1&amp;.bin", "uImage-6.6%20rc1&.bin");
    row("next to what stays", "u-boot-&&amp;&.bin", "u-boot-&&&.bin");
    // What names no character stays as written.
    for (const char *kept :
         {"&nbsp;", "&AMP;", "&amp", "& ;", "&;", "&#;", "&#x;", "&#12a;", "&#0;", "&#xD800;",
          "&#x110000;", "&#10;", "&#x7F;", "&#x9F;", "&#99999999999;", "&#00000000065;"}) {
        const QString value = QStringLiteral("u-boot-%1.bin").arg(QLatin1String(kept));
        QTest::newRow(qPrintable(QStringLiteral("kept: ") + kept))
            << value << value << (value.contains(u'#') ? QString() : "http://srv/img/" + value);
    }
    // The reference is decoded before the link is resolved.
    QTest::newRow("in a link form") << "./a&#47;u-boot-1.bin"
                                    << "./a/u-boot-1.bin"
                                    << "http://srv/img/a/u-boot-1.bin";
}

void TestIndexScan::linkValuesAreReadAsAttributeValues() {
    QFETCH(QString, value);
    QTEST(character_references::decode(value), "decoded");
    const QString page = line(value);
    const std::deque<index_scan::ImageLink> links = index_scan::scan(page);
    QCOMPARE(links.size(), size_t(1));
    QCOMPARE(links.front().value, value);
    QTEST(index_scan::identifier(worked, links.front().value), "identifier");
}

void TestIndexScan::linksToTheRepositorysFilesGiveThePlainNamesIdentifier_data() {
    QTest::addColumn<QString>("repository");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("identifier"); // empty: none of the repository's files

    const QString name = QStringLiteral("http://srv/img/u-boot-1.bin");
    const struct {
        const char *value;
        const char *identifier;
    } forms[] = {
        {"u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"./u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"/img/u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"http://srv/img/u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"HTTP://SRV:80/img/u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"//srv/img/u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"../img/./u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"./old/../u-boot-1.bin", "http://srv/img/u-boot-1.bin"},
        {"/img/old/u-boot-1.bin", "http://srv/img/old/u-boot-1.bin"},
        {"old/u-boot-1.bin", "http://srv/img/old/u-boot-1.bin"},
        // A ":" without "//" is part of a name, as nginx writes it.
        {"u-boot:1.bin", "http://srv/img/u-boot:1.bin"},
        {"./u-boot:1.bin", "http://srv/img/u-boot:1.bin"},
        // Outside the folder: its parent, a neighbour, the folder itself.
        {"../u-boot-1.bin", ""},
        {"/u-boot-1.bin", ""},
        {"/imgs/u-boot-1.bin", ""},
        {"/img", ""},
        {"./", ""},
        // Other servers.
        {"http://cdn/img/u-boot-1.bin", ""},
        {"https://srv/img/u-boot-1.bin", ""},
        {"http://srv:8080/img/u-boot-1.bin", ""},
        {"http://user@srv/img/u-boot-1.bin", ""},
        {"//cdn/img/u-boot-1.bin", ""},
        // Queries and fragments.
        {"?C=N;O=D&f=u-boot-1.bin", ""},
        {"get?f=u-boot-1.bin", ""},
        {"/img/get?f=u-boot-1.bin", ""},
        {"#u-boot-1.bin", ""},
    };
    for (const auto &form : forms)
        QTest::newRow(form.value) << worked << form.value << form.identifier;

    // The repository text's own form stays the base of the identifier.
    QTest::newRow("final slash, absolute path") << "http://srv/img/"
                                                << "/img/u-boot-1.bin" << name;
    QTest::newRow("final slash, ./") << "http://srv/img/"
                                     << "./u-boot-1.bin" << name;
    const QString query = QStringLiteral("http://srv/img/?C=M;O=D");
    QTest::newRow("listing query, ./") << query << "./u-boot-1.bin" << query + "/u-boot-1.bin";
    QTest::newRow("listing query, whole URL")
        << query << "http://srv/img/u-boot-1.bin" << query + "/u-boot-1.bin";
    QTest::newRow("port, whole URL") << "http://127.0.0.1:8080/img"
                                     << "http://127.0.0.1:8080/img/u-boot-1.bin"
                                     << "http://127.0.0.1:8080/img/u-boot-1.bin";
    QTest::newRow("deeper folder, climbing out and in") << "http://srv/a/img"
                                                        << "../img/u-boot-1.bin"
                                                        << "http://srv/a/img/u-boot-1.bin";
    QTest::newRow("escapes compared as written") << "http://srv/my%20img"
                                                 << "/my%20img/u-boot-1.bin"
                                                 << "http://srv/my%20img/u-boot-1.bin";
}

void TestIndexScan::linksToTheRepositorysFilesGiveThePlainNamesIdentifier() {
    QFETCH(QString, repository);
    QFETCH(QString, value);
    QTEST(index_scan::identifier(repository, value), "identifier");
}

void TestIndexScan::machineDatesAreShownAsDateAndMinutes_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Caddy") << "2026-12-01T09:01:11Z"
                           << "2026-12-01 09:01";
    QTest::newRow("zone kept as written") << "2026-12-01T23:59:59.5-05:00"
                                          << "2026-12-01 23:59";
    QTest::newRow("minutes only") << "2026-12-01T09:01"
                                  << "2026-12-01 09:01";
    for (const char *date : {"25-Dec-2026 10:00", "2026-12-25 10:00:07", "2026-Dec-25 10:00", "?"})
        QTest::newRow(date) << date << date;
}

void TestIndexScan::machineDatesAreShownAsDateAndMinutes() {
    QFETCH(QString, date);
    QTEST(listing_date::shown(date), "shown");
}

// The pages of tests/app/scan_corpus that nginx 1.22 (autoindex), Apache 2.4
// (Debian's default table, and the same without HTMLTable) and lighttpd 1.4
// (mod_dirlisting) wrote for one folder, as each served it on 127.0.0.1.
// Each image of the folder with its time of modification (UTC) and the date
// each server shows; the folder also holds notes.txt and a sub-folder old/.
// Apache writes the escapes of café in lower case, the others in capitals;
// the names are compared as the table shows them, decoded.
struct ListedImage {
    // The decoded name in UTF-8, not the escaped form the link has in the page.
    const char *name;
    const char *nginx;    // also Apache's plain list
    const char *apache;   // both Apache forms
    const char *lighttpd; // with seconds
};
// The rows have to stay in QString's order, because the test sorts what it finds but not this
// table. The order goes by character codes: "uImage-6.12" precedes "uImage-6.6", since 1 comes
// before 6, and "6.6 rc1" precedes "6.6.0", since a blank comes before a full stop. Formats
// without seconds drop them and don't round: 23:59:59 is listed as 23:59.
const ListedImage listedFolder[] = {
    {"café-splash", "28-Feb-2025 12:00", "2025-02-28 12:00", "2025-Feb-28 12:00:00"},
    {"quorvel-image-2026.12.rootfs.jffs2", "25-Dec-2026 10:00", "2026-12-25 10:00",
     "2026-Dec-25 10:00:00"},
    {"quorvel-splash", "02-Jan-2025 03:04", "2025-01-02 03:04", "2025-Jan-02 03:04:05"},
    {"quorvel-u-boot_env", "03-Oct-2026 08:16", "2026-10-03 08:16", "2026-Oct-03 08:16:05"},
    {"tools-1.0.tgz", "30-Jun-2024 21:30", "2024-06-30 21:30", "2024-Jun-30 21:30:09"},
    {"u-boot-2026.10.bin", "03-Oct-2026 08:15", "2026-10-03 08:15", "2026-Oct-03 08:15:42"},
    {"uImage-6.12.bin", "24-Dec-2026 23:59", "2026-12-24 23:59", "2026-Dec-24 23:59:59"},
    {"uImage-6.6 rc1.bin", "20-Nov-2026 17:45", "2026-11-20 17:45", "2026-Nov-20 17:45:00"},
    // nginx cuts the anchor text of this name short, and so leaves one blank.
    {"uImage-6.6.0-quorvel-phone-release-candidate-with-a-long-name.bin", "01-Dec-2026 00:00",
     "2026-12-01 00:00", "2026-Dec-01 00:00:30"},
};

void TestIndexScan::webServersListingsGiveEveryImageItsDate_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("listed"); // "name date", sorted by name

    using Column = const char *ListedImage::*;
    const auto listed = [](Column column) {
        QStringList list;
        for (const ListedImage &image : listedFolder)
            list << QStringLiteral("%1 %2").arg(image.name, image.*column);
        return list;
    };
    const QStringList nginxDates = listed(&ListedImage::nginx);
    const QStringList apacheDates = listed(&ListedImage::apache);
    QTest::newRow("nginx autoindex") << "nginx-autoindex.html" << nginxDates;
    QTest::newRow("Apache table") << "apache-table.html" << apacheDates;
    QTest::newRow("Apache plain list") << "apache-fancy-list.html" << apacheDates;
    QTest::newRow("lighttpd dirlisting")
        << "lighttpd-dirlisting.html" << listed(&ListedImage::lighttpd);

    // The captures of scan_corpus/CAPTURED.md: the same folder with one more
    // image, whose name holds "&"; Caddy's dates shown to the minute, in the
    // form of Apache's.
    QStringList withAmpersand = apacheDates;
    withAmpersand << "u-boot-a&b.bin 2026-12-01 09:01";
    withAmpersand.sort();
    QTest::newRow("Caddy browse") << "caddy-browse.html" << withAmpersand;
    QTest::newRow("Apache, & in a name") << "apache-ampersand.html" << withAmpersand;
    // The name's byte is ISO-8859-1, so its escape is no UTF-8 and the table
    // shows it as written.
    QTest::newRow("Apache in ISO-8859-1")
        << "apache-latin1.html"
        << QStringList{"sch%f6n-splash 2026-12-02 10:20", "u-boot-2026.12.bin 2026-12-02 10:20"};
    QTest::newRow("Caddy, empty folder") << "caddy-empty-folder.html" << QStringList();
}

void TestIndexScan::webServersListingsGiveEveryImageItsDate() {
    QFETCH(QString, file);
    const QString page = scan_corpus::text(file);
    QVERIFY(!page.isEmpty());
    QVERIFY(!page.contains(QChar::ReplacementCharacter));

    QStringList listed;
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        const QString identifier = index_scan::identifier(worked, link.value);
        listed << package::shownFileName(identifier) + " " + listing_date::shown(link.date);
    }
    listed.sort();
    QTEST(listed, "listed");
}

void TestIndexScan::tableStyleListingLosesNoImage() {
    // Each link's closing tag is followed by "</td>" and the date cell; the
    // mail-to signature at the foot of the page has "</a> " and no date.
    const QString page = readCorpusPage(QStringLiteral(QF_SCAN_CORPUS "/table-listing.html"));
    QVERIFY(!page.isEmpty());
    const std::deque<index_scan::ImageLink> links = index_scan::scan(page);

    // The names are in the order of the page, not sorted, because the loop compares them by
    // position.
    const QStringList names = {"u-boot-1.1.bin",    "u-boot-1.2.bin",    "u-boot-1.3.bin",
                               "u-boot-1.4.bin",    "uImage-2.6.21.bin", "uImage-2.6.22.bin",
                               "uImage-2.6.23.bin", "uImage-2.6.24.bin", "uImage-2.6.25.bin",
                               "splash-1.gz",       "splash-2.gz",       "splash-3.gz",
                               "fs-1.rootfs.jffs2", "fs-2.rootfs.jffs2", "fs-3.rootfs.jffs2",
                               "fs-4.rootfs.jffs2", "tools-1.0.tgz",     "u-boot_env-1.bin"};
    // Comes before the loop, which reads as many links as there are names.
    QCOMPARE(links.size(), size_t(names.size()));
    // The page dates its images a day and a minute apart from 2007-08-10 12:00.
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(links[size_t(i)].value, names[i]);
        // For i = 3 this gives 2007-08-13 12:03. The minute is padded to two digits; the day runs
        // from 10 to 27 and needs no padding.
        QCOMPARE(links[size_t(i)].date,
                 QStringLiteral("2007-08-%1 12:%2").arg(10 + i).arg(i, 2, 10, QLatin1Char('0')));
    }
}

void TestIndexScan::oddPagesEndWithEveryLinkFoundOnce_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("images"); // how many the page holds, or -1 for the committed pages

    const QDir corpus(QStringLiteral(QF_SCAN_CORPUS));
    const QStringList files = corpus.entryList({"*.html"}, QDir::Files, QDir::Name);
    // A wrong path or an emptied folder would otherwise pass unnoticed, with no page tested.
    QVERIFY(files.size() >= 10);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << readCorpusPage(corpus.filePath(file)) << -1;

    // The number makes each name unique, as the test rejects an identifier that turns up twice.
    QString manyLinks;
    for (int i = 0; i < 100000; ++i)
        manyLinks += line(QStringLiteral("u-boot-%1.bin").arg(i));
    QTest::newRow("100,000 links") << manyLinks << 100000;

    // No link here has a date. Each search has to give up at the next opener; if it read on to the
    // end of the page, the work would grow with the square of the number of links.
    QString undated;
    for (int i = 0; i < 100000; ++i)
        undated += QStringLiteral("<a href=\"uImage-%1.bin\">k</a>\n").arg(i);
    QTest::newRow("100,000 links without a date marker") << undated << 100000;

    QTest::newRow("1 MB without a link")
        << QStringLiteral("<tr><td>no link</td></tr>\n").repeated(40000) << 0;
    // The first opener finds no closer, and that has to end the scan. Searching anew from each of
    // the 100,000 openers would read the rest of the page as often.
    QTest::newRow("openers without a closer") << QStringLiteral("<a href=\"").repeated(100000) << 0;
    // A million characters of anchor ends without an opener: dates are looked for behind links
    // alone, so nothing is found.
    QTest::newRow("date markers only") << QStringLiteral("</a> ").repeated(200000) << 0;
    // The first value has 1,048,576 letters before its suffix. The ordinary link behind it shows
    // that the scan goes on after such a value.
    QTest::newRow("huge attribute") << "<a href=\"" + QString(1 << 20, QLatin1Char('a')) +
                                           ".bin\">a</a> 17-Aug-2007 12:34\n" + line("u-boot-1.bin")
                                    << 2;
}

void TestIndexScan::oddPagesEndWithEveryLinkFoundOnce() {
    QFETCH(QString, page);
    QFETCH(int, images);
    const std::deque<index_scan::ImageLink> links = index_scan::scan(page);
    // Where every link of the page opens, image link or not.
    std::vector<qsizetype> openers;
    for (const QStringView value : index_scan::linksNamed(page, [](QStringView) { return true; }))
        openers.push_back(value.data() - page.constData() - 6);

    QSet<QString> seen;
    qsizetype previous = -1;
    for (const index_scan::ImageLink &link : links) {
        QVERIFY(link.opener > previous);
        previous = link.opener;
        QCOMPARE(page.mid(link.opener, 6), QStringLiteral("href=\""));
        // The value is the text between the opener and the first closer.
        QCOMPARE(link.value.data(), page.constData() + link.opener + 6);
        QCOMPARE(page.mid(link.opener + 6 + link.value.size(), 2), QStringLiteral("\">"));
        QVERIFY(!link.value.contains(QStringLiteral("\">")));
        // Empty for a link that is none of the repository's files.
        const QString identifier = index_scan::identifier(worked, link.value);
        QVERIFY(identifier.isEmpty() || index_scan::isImage(identifier));
        // A date is a whole date and time of the page, written or
        // machine-readable, after the link and before the next link opener.
        if (link.date != u"?") {
            const qsizetype after = link.opener + 6 + link.value.size();
            const qsizetype date = link.date.data() - page.constData();
            QVERIFY(date > after && date + link.date.size() <= page.size());
            QVERIFY(!std::any_of(openers.begin(), openers.end(), [&](qsizetype opener) {
                return opener > after && opener < date;
            }));
            QVERIFY(listing_date::length(link.date) == link.date.size() ||
                    listing_date::machineLength(link.date) == link.date.size());
        }
        if (identifier.isEmpty())
            continue;
        QVERIFY2(!seen.contains(identifier), qPrintable(identifier));
        seen.insert(identifier);
    }
    if (images >= 0)
        QCOMPARE(links.size(), size_t(images));
}

// The scan needs no event loop and no application object, so the test runs without creating one.
QTEST_APPLESS_MAIN(TestIndexScan)
#include "test_index_scan.moc"
