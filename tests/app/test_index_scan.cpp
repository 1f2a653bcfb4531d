// The repository index scan as a pure function: the worked listing, the edge
// cases of its markers, the table-style listing whose images must all be
// found, and a corpus of odd pages that must neither crash, hang nor find a
// link twice.
#include "index_scan.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

namespace {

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
    return QStringLiteral("<a href=\"%1\">%1</a> %2  1K\n").arg(name, date);
}

QString readCorpusPage(const QString &path) {
    QFile file(path);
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
    void workedListingGivesTheTwoLogLines();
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
    const QStringList workedDates = {"17-Aug-2007 12:34", " 19-Aug-2007 10:1"};
    QTest::newRow("worked listing") << worked << workedPage << workedIds << workedDates;
    QTest::newRow("repository ending in a slash")
        << "http://srv/img/" << workedPage << workedIds << workedDates;
    QTest::newRow("repository with a listing query")
        << "http://srv/img/?C=M;O=D" << line("u-boot-1.bin")
        << QStringList{"http://srv/img/?C=M;O=D/u-boot-1.bin"} << QStringList{"17-Aug-2007 12:34"};
    QTest::newRow("absolute path and full URL are appended")
        << worked << line("/img/u-boot-2.bin") + line("http://cdn/uImage-1.bin")
        << QStringList{"http://srv/img//img/u-boot-2.bin", "http://srv/img/http://cdn/uImage-1.bin"}
        << QStringList{"17-Aug-2007 12:34", "17-Aug-2007 12:34"};
    QTest::newRow("every image suffix, and only those")
        << worked
        << line("a.bin") + line("b.tgz") + line("c.gz") + line("d.jffs2") + line("e.BIN") +
               line("f.tar") + line("g.bin.txt") + line("h.jffs")
        << QStringList{"http://srv/img/a.bin", "http://srv/img/b.tgz", "http://srv/img/c.gz",
                       "http://srv/img/d.jffs2"}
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
    QTest::newRow("last image without a date marker")
        << worked << "<a href=\"u-boot-1.bin\">u-boot-1.bin</a>\n"
        << QStringList{"http://srv/img/u-boot-1.bin"} << QStringList{"?"};
    QTest::newRow("fewer than 17 characters after the marker")
        << worked << "<a href=\"u-boot-1.bin\">u</a> 17-Aug"
        << QStringList{"http://srv/img/u-boot-1.bin"} << QStringList{"17-Aug"};
    QTest::newRow("marker at the very end")
        << worked << "<a href=\"u-boot-1.bin\">u</a> " << QStringList{"http://srv/img/u-boot-1.bin"}
        << QStringList{""};
    QTest::newRow("marker after the next opener belongs to that link")
        << worked << "<a href=\"a.bin\">a</a><a href=\"b.bin\">b</a> 17-Aug-2007 12:34  1K\n"
        << QStringList{"http://srv/img/a.bin", "http://srv/img/b.bin"}
        << QStringList{"?", "17-Aug-2007 12:34"};
    QTest::newRow("date runs on into the next line")
        << worked << "<a href=\"a.bin\">a</a> 1K\n<a href=\"b.bin\">b</a> 17-Aug-2007 12:34\n"
        << QStringList{"http://srv/img/a.bin", "http://srv/img/b.bin"}
        << QStringList{"1K\n<a href=\"b.bin", "17-Aug-2007 12:34"};
    QTest::newRow("opener inside a link value is part of it")
        << worked << "<a href=\"x href=\"y.bin\">y</a> 17-Aug-2007 12:34\n"
        << QStringList{"http://srv/img/x href=\"y.bin"} << QStringList{"17-Aug-2007 12:34"};
    QTest::newRow("empty link value") << "http://srv/img.gz/"
                                      << "<a href=\"\">x</a> 1K\n"
                                      << QStringList() << QStringList();
    QTest::newRow("empty page") << worked << "" << QStringList() << QStringList();
}

void TestIndexScan::scanFindsImageLinksAndTheirDates() {
    QFETCH(QString, repository);
    QFETCH(QString, page);

    QStringList identifiers, dates;
    for (const index_scan::ImageLink &link : index_scan::scan(page)) {
        identifiers << index_scan::identifier(repository, link.value);
        dates << link.date.toString();
    }
    QTEST(identifiers, "identifiers");
    QTEST(dates, "dates");
}

void TestIndexScan::workedListingGivesTheTwoLogLines() {
    QStringList lines;
    for (const index_scan::ImageLink &link : index_scan::scan(workedPage))
        lines << index_scan::logLine(link.date, index_scan::identifier(worked, link.value));
    QCOMPARE(lines,
             (QStringList{"add date=17-Aug-2007 12:34 name=http://srv/img/u-boot-1.bin",
                          "add date= 19-Aug-2007 10:1 name=http://srv/img/fs-1.rootfs.jffs2"}));
}

void TestIndexScan::tableStyleListingLosesNoImage() {
    // Each link's closing tag is followed by "</td>"; the only "</a> " is in
    // the mail-to signature at the foot of the page.
    const QString page = readCorpusPage(QStringLiteral(QF_SCAN_CORPUS "/table-listing.html"));
    QVERIFY(!page.isEmpty());
    const std::deque<index_scan::ImageLink> links = index_scan::scan(page);

    const QStringList names = {"u-boot-1.1.bin",    "u-boot-1.2.bin",    "u-boot-1.3.bin",
                               "u-boot-1.4.bin",    "uImage-2.6.21.bin", "uImage-2.6.22.bin",
                               "uImage-2.6.23.bin", "uImage-2.6.24.bin", "uImage-2.6.25.bin",
                               "splash-1.gz",       "splash-2.gz",       "splash-3.gz",
                               "fs-1.rootfs.jffs2", "fs-2.rootfs.jffs2", "fs-3.rootfs.jffs2",
                               "fs-4.rootfs.jffs2", "tools-1.0.tgz",     "u-boot_env-1.bin"};
    QCOMPARE(links.size(), size_t(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(links[size_t(i)].value, names[i]);
        QCOMPARE(links[size_t(i)].date, QStringLiteral("?"));
    }
}

void TestIndexScan::oddPagesEndWithEveryLinkFoundOnce_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("images"); // how many the page holds, or -1 for the committed pages

    const QDir corpus(QStringLiteral(QF_SCAN_CORPUS));
    const QStringList files = corpus.entryList({"*.html"}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 10);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << readCorpusPage(corpus.filePath(file)) << -1;

    QString manyLinks;
    for (int i = 0; i < 100000; ++i)
        manyLinks += line(QStringLiteral("u-boot-%1.bin").arg(i));
    QTest::newRow("100,000 links") << manyLinks << 100000;

    QString undated;
    for (int i = 0; i < 100000; ++i)
        undated += QStringLiteral("<a href=\"uImage-%1.bin\">k</a>\n").arg(i);
    QTest::newRow("100,000 links without a date marker") << undated << 100000;

    QTest::newRow("1 MB without a link")
        << QStringLiteral("<tr><td>no link</td></tr>\n").repeated(40000) << 0;
    QTest::newRow("openers without a closer") << QStringLiteral("<a href=\"").repeated(100000) << 0;
    QTest::newRow("date markers only") << QStringLiteral("</a> ").repeated(200000) << 0;
    QTest::newRow("huge attribute") << "<a href=\"" + QString(1 << 20, QLatin1Char('a')) +
                                           ".bin\">a</a> 17-Aug-2007 12:34\n" + line("u-boot-1.bin")
                                    << 2;
}

void TestIndexScan::oddPagesEndWithEveryLinkFoundOnce() {
    QFETCH(QString, page);
    QFETCH(int, images);
    const std::deque<index_scan::ImageLink> links = index_scan::scan(page);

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
        const QString identifier = index_scan::identifier(worked, link.value);
        QVERIFY(index_scan::isImage(identifier));
        QVERIFY2(link.date == u"?" || link.date.size() <= 17, qPrintable(link.date.toString()));
        QVERIFY2(!seen.contains(identifier), qPrintable(identifier));
        seen.insert(identifier);
    }
    if (images >= 0)
        QCOMPARE(links.size(), size_t(images));
}

QTEST_APPLESS_MAIN(TestIndexScan)
#include "test_index_scan.moc"
