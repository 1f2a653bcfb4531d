/*
 * Checks the string rules for packages and partitions: how an identifier becomes a cache file
 * name, folder, download address and shown name, which file names fit which region tag, what
 * backups are called, and how names are sorted. Table-driven tests take a row of input and
 * expected output from a _data slot and compare it with what the function returns. The two sorting
 * tests at the end build their own lists instead. The class holds no fields, so no slot depends on
 * another test having run before it.
 */
#include "rules/package.h"
#include "rules/partitions.h"

#include <QRegularExpression>
#include <QTest>

class TestPackage : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test ties the two slots of a pair together by name alone: the one ending in _data fills
    // the table, then the other runs once per row. Rename both together, or the test finds no
    // columns to fetch.
    void encodingAndDecodingFollowTheWorkedExamples_data();
    void encodingAndDecodingFollowTheWorkedExamples();
    void folderDropsTheLastComponent_data();
    void folderDropsTheLastComponent();
    void downloadUrlResolvesLinksOfAListingWithAQuery_data();
    void downloadUrlResolvesLinksOfAListingWithAQuery();
    void lastPathComponentIsTheTextAfterTheLastSlash_data();
    void lastPathComponentIsTheTextAfterTheLastSlash();
    void shownNamesArePercentDecodedForRepositoryImages_data();
    void shownNamesArePercentDecodedForRepositoryImages();
    void fileNameRuleOfEachRegionTag_data();
    void fileNameRuleOfEachRegionTag();
    void backupNamesFitTheirPartitionOnly_data();
    void backupNamesFitTheirPartitionOnly();
    void comparisonOrdersDescendingIgnoringCase_data();
    void comparisonOrdersDescendingIgnoringCase();
    void sortingByTheComparisonPutsLowerBBeforeCapitalA();
    void tableSortFollowsTheComparison();
};

void TestPackage::encodingAndDecodingFollowTheWorkedExamples_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("cacheFile");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("repository image") << "http://srv/dir/uImage-1.bin"
                                      << ":srv:dir:uImage-1.bin"
                                      << "http://srv/dir/uImage-1.bin";
    QTest::newRow("imported image") << "file://rootfs.jffs2"
                                    << "rootfs.jffs2"
                                    << "file://rootfs.jffs2";
    QTest::newRow("sorted listing folder") << "http://srv/img/?C=M;O=D/splash.gz"
                                           << ":srv:img:?C=M;O=D:splash.gz"
                                           << "http://srv/img/?C=M;O=D/splash.gz";
    // The colon before the port looks just like an encoded slash, so decoding cannot tell them
    // apart: "srv:81:img" comes back as "srv/81/img".
    QTest::newRow("port becomes a folder") << "http://srv:81/img/u-boot-2.bin"
                                           << ":srv:81:img:u-boot-2.bin"
                                           << "http://srv/81/img/u-boot-2.bin";
    QTest::newRow("colon in a local name") << "file://a:b.bin"
                                           << "a:b.bin"
                                           << "file://a/b.bin";
    QTest::newRow("local name starting with a colon") << "file://:x.bin"
                                                      << ":x.bin"
                                                      << "http://x.bin";
    QTest::newRow("trailing slash") << "http://srv/dir/"
                                    << ":srv:dir:"
                                    << "http://srv/dir/";
    QTest::newRow("every occurrence is replaced") << "http://a/file://b/http://c"
                                                  << ":a:b::c"
                                                  << "http://a/b//c";
    // Dropping "file://" first joins the two halves into "http://".
    QTest::newRow("replacements run in order") << "http:/file:///x"
                                               << ":x"
                                               << "http://x";
    QTest::newRow("one-character name") << "file://x"
                                        << "x"
                                        << "file://x";
    QTest::newRow("secure repository image") << "https://srv/dir/uImage-1.bin"
                                             << "https:::srv:dir:uImage-1.bin"
                                             << "https://srv/dir/uImage-1.bin";
    QTest::newRow("secure sorted listing folder") << "https://srv/img/?C=M;O=D/splash.gz"
                                                  << "https:::srv:img:?C=M;O=D:splash.gz"
                                                  << "https://srv/img/?C=M;O=D/splash.gz";
    // A local name that reads like a secure identifier's cache name is taken
    // for one; the file stays the same.
    QTest::newRow("local name like a secure cache name") << "file://https:::x.bin"
                                                         << "https:::x.bin"
                                                         << "https://x.bin";
    // One colon after "https" is not the secure mark, which needs three, so this stays a local
    // name and its colon becomes a slash.
    QTest::newRow("local name with a scheme-like start") << "file://https:x.bin"
                                                         << "https:x.bin"
                                                         << "file://https/x.bin";
    QTest::newRow("non-ASCII name") << "http://srv/Bild-\u00e9\u4e2d.bin"
                                    << ":srv:Bild-\u00e9\u4e2d.bin"
                                    << "http://srv/Bild-\u00e9\u4e2d.bin";
}

void TestPackage::encodingAndDecodingFollowTheWorkedExamples() {
    QFETCH(QString, identifier);
    QFETCH(QString, cacheFile);
    QFETCH(QString, decoded);

    QCOMPARE(package::encodeCacheName(identifier), cacheFile);
    // A cache name must work as a single file name; a slash left in it would be read as a folder
    // separator.
    QVERIFY(!package::encodeCacheName(identifier).contains(QLatin1Char('/')));
    QCOMPARE(package::decodeCacheName(cacheFile), decoded);
}

void TestPackage::folderDropsTheLastComponent_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("folder");

    QTest::newRow("repository image") << "http://srv/dir/uImage-1.bin"
                                      << "http://srv/dir";
    QTest::newRow("imported image") << "file://rootfs.jffs2"
                                    << "file:/";
    // The listing's query counts as part of the folder, so images found through a sorted listing
    // keep it in their folder name.
    QTest::newRow("sorted listing folder") << "http://srv/img/?C=M;O=D/splash.gz"
                                           << "http://srv/img/?C=M;O=D";
    QTest::newRow("port") << "http://srv:81/img/u-boot-2.bin"
                          << "http://srv:81/img";
    QTest::newRow("colon in a local name") << "file://a:b.bin"
                                           << "file:/";
    QTest::newRow("local name starting with a colon") << "file://:x.bin"
                                                      << "file:/";
    QTest::newRow("trailing slash") << "http://srv/dir/"
                                    << "http://srv/dir";
    QTest::newRow("decoded colon name") << "http://x.bin"
                                        << "http:/";
    QTest::newRow("no slash") << "name.bin"
                              << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPackage::folderDropsTheLastComponent() {
    QFETCH(QString, identifier);
    QFETCH(QString, folder);

    QCOMPARE(package::folderOf(identifier), folder);
}

// An identifier is a folder, a slash and the link as the listing gave it. When the folder ends in
// a listing query, joining them is not a usable address, so the link is resolved against the
// listing as a browser would do it and the query drops out.
void TestPackage::downloadUrlResolvesLinksOfAListingWithAQuery_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("url");

    QTest::newRow("plain folder") << "http://srv/img/u-boot-1.bin"
                                  << "http://srv/img/u-boot-1.bin";
    QTest::newRow("listing query") << "http://srv/img/?C=M;O=D/u-boot-1.bin"
                                   << "http://srv/img/u-boot-1.bin";
    // The first of the two slashes only joins folder and link; the second belongs to the link
    // "/other/u-boot-1.bin". An absolute path keeps the host but replaces "/img/".
    QTest::newRow("query, absolute path") << "http://srv/img/?C=M;O=D//other/u-boot-1.bin"
                                          << "http://srv/other/u-boot-1.bin";
    // The link starts after the first slash behind the query. Cutting at the last slash instead
    // would leave "u-boot-1.bin" and wrongly give an address on srv.
    QTest::newRow("query, full URL") << "http://srv/img/?C=M;O=D/http://cdn/u-boot-1.bin"
                                     << "http://cdn/u-boot-1.bin";
    QTest::newRow("query, port kept") << "http://srv:8080/img/?C=M;O=D/u-boot-1.bin"
                                      << "http://srv:8080/img/u-boot-1.bin";
    // Here the path before the query does not end in a slash, and the identifier is expected back
    // unchanged, query included.
    QTest::newRow("query of a script") << "http://srv/get.cgi?f=a/u-boot-1.bin"
                                       << "http://srv/get.cgi?f=a/u-boot-1.bin";
    // No slash follows the query, so there is no link to resolve and the address stays as it is.
    QTest::newRow("query, no link") << "http://srv/img/?C=M;O=D"
                                    << "http://srv/img/?C=M;O=D";
    QTest::newRow("https") << "https://srv/img/?C=M;O=D/splash.gz"
                           << "https://srv/img/splash.gz";
}

void TestPackage::downloadUrlResolvesLinksOfAListingWithAQuery() {
    QFETCH(QString, identifier);
    QFETCH(QString, url);

    QCOMPARE(package::downloadUrl(identifier).toString(), url);
}

// This is the counterpart of folderOf(): the part behind the last slash. A trailing slash gives an
// empty name, and text without a slash is returned whole.
void TestPackage::lastPathComponentIsTheTextAfterTheLastSlash_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("component");

    QTest::newRow("repository image") << "http://srv/dir/uImage-1.bin"
                                      << "uImage-1.bin";
    QTest::newRow("imported image") << "file://rootfs.jffs2"
                                    << "rootfs.jffs2";
    QTest::newRow("trailing slash") << "http://srv/dir/"
                                    << "";
    QTest::newRow("no slash") << "u-boot-1.bin"
                              << "u-boot-1.bin";
}

void TestPackage::lastPathComponentIsTheTextAfterTheLastSlash() {
    QFETCH(QString, path);
    QFETCH(QString, component);

    QCOMPARE(package::lastPathComponent(path), component);
}

// Escapes are decoded once, and only where their bytes form valid UTF-8 that is not a control
// character. Whatever fails this keeps its percent form, so the user still sees a distinct,
// printable name.
void TestPackage::shownNamesArePercentDecodedForRepositoryImages_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("shown"); // the whole identifier as shown

    // Builds a row whose folder reads the same in the identifier and in the shown text, so only
    // the file part differs. Rows that need something else call newRow() directly.
    const auto row = [](const char *name, const QString &folder, const QString &file,
                        const QString &fileName) {
        QTest::newRow(name) << folder + file << fileName << folder + fileName;
    };
    const QString srv = QStringLiteral("http://srv/img/");
    row("blank", srv, "uImage-6.6%20rc1.bin", "uImage-6.6 rc1.bin");
    row("two bytes, capital hex", srv, "caf%C3%A9-splash", "café-splash");
    row("two bytes, lower-case hex", srv, "caf%c3%a9-splash", "café-splash");
    row("three and four bytes", srv, "%E2%82%AC-%F0%9F%93%A6.bin", "€-📦.bin");
    row("secure repository", "https://srv/img/", "a%20b.bin", "a b.bin");
    row("listing query", "http://srv/img/?C=M;O=D/", "uImage%201.bin", "uImage 1.bin");
    // "%25" is an escaped percent sign, so "%2541" becomes "%41". A second pass would wrongly turn
    // that into "A".
    row("escaped percent decoded once", srv, "100%25-%2541.bin", "100%-%41.bin");
    // E9 is "é" in ISO-8859-1, but in UTF-8 it only opens a three-byte sequence, so it cannot be
    // decoded here.
    row("not UTF-8", srv, "caf%E9.bin", "caf%E9.bin");
    row("lone continuation byte", srv, "%80a.bin", "%80a.bin");
    row("sequence cut short", srv, "%E2%82.bin", "%E2%82.bin");
    // Validity is judged sequence by sequence, not for the whole name: C3 A9 becomes "é" although
    // the FF next to it must stay escaped.
    row("valid, then invalid", srv, "%C3%A9%FF.bin", "é%FF.bin");
    row("invalid, then valid", srv, "%FF%C3%A9.bin", "%FFé.bin");
    // C3 and A9 would make "é" if they were adjacent; the "x" between them leaves two incomplete
    // pieces.
    row("sequence broken by a plain character", srv, "%C3x%A9.bin", "%C3x%A9.bin");
    // C0 AF is a two-byte spelling of "/" that UTF-8 forbids. Accepting it would put a slash into
    // a file name.
    row("overlong slash", srv, "%C0%AF.bin", "%C0%AF.bin");
    // These bytes would stand for U+D800, half of a UTF-16 surrogate pair and not a character by
    // itself.
    row("surrogate", srv, "%ED%A0%80.bin", "%ED%A0%80.bin");
    row("above U+10FFFF", srv, "%F4%90%80%80.bin", "%F4%90%80%80.bin");
    // All three are valid UTF-8, but stand for a line feed, DEL and U+0085, which must not reach
    // the display as raw control characters.
    row("control characters", srv, "a%0Ab%7Fc%C2%85.bin", "a%0Ab%7Fc%C2%85.bin");
    row("percent without two hex digits", srv, "a%zz%2.bin%", "a%zz%2.bin%");
    // Reading "+" as a blank belongs to form data, not to paths, so a plus in a file name is kept.
    row("plus stays a plus", srv, "a+b.bin", "a+b.bin");
    row("plain name", srv, "u-boot-1.bin", "u-boot-1.bin");
    // The folder is shown as the identifier has it.
    QTest::newRow("folder left encoded") << "http://srv/my%20img/a%20b.bin"
                                         << "a b.bin"
                                         << "http://srv/my%20img/a b.bin";
    // An imported file's name was never encoded.
    QTest::newRow("imported file") << "file://100%25.bin"
                                   << "100%25.bin"
                                   << "file://100%25.bin";
}

void TestPackage::shownNamesArePercentDecodedForRepositoryImages() {
    QFETCH(QString, identifier);
    // QTEST fetches the expected value from the named column itself, which is why only the
    // identifier is fetched above.
    QTEST(package::shownFileName(identifier), "fileName");
    QTEST(package::shownIdentifier(identifier), "shown");
}

// Tags 1 to 5 stand for boot loader, environment, kernel, splash and root file system. Each rule
// is case-sensitive and looks at the whole name, so a further extension such as ".gz" spoils the
// fit.
void TestPackage::fileNameRuleOfEachRegionTag_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("fits");

    QTest::newRow("boot loader") << 1 << "u-boot-1.3.2.bin" << true;
    QTest::newRow("boot loader, capital U-Boot-") << 1 << "U-Boot-1.3.2.bin" << false;
    QTest::newRow("boot loader, capital .BIN") << 1 << "u-boot-1.3.2.BIN" << false;
    QTest::newRow("boot loader, compressed") << 1 << "u-boot-1.3.2.bin.gz" << false;
    // The boot loader rule needs "u-boot-" with the hyphen, which keeps it apart from the
    // environment's "u-boot_env".
    QTest::newRow("boot loader, environment name") << 1 << "u-boot_env" << false;
    QTest::newRow("environment") << 2 << "phone-u-boot_env" << true;
    QTest::newRow("environment, bare") << 2 << "u-boot_env" << true;
    QTest::newRow("environment, extension after") << 2 << "u-boot_env.gz" << false;
    QTest::newRow("environment, capitals") << 2 << "U-BOOT_ENV" << false;
    QTest::newRow("kernel") << 3 << "uImage-2.6.24.bin" << true;
    QTest::newRow("kernel, capital .BIN") << 3 << "uImage-2.6.24.BIN" << false;
    QTest::newRow("kernel, lower-case uimage-") << 3 << "uimage-2.6.24.bin" << false;
    QTest::newRow("kernel, boot loader name") << 3 << "u-boot-1.3.2.bin" << false;
    QTest::newRow("splash") << 4 << "phone-splash" << true;
    QTest::newRow("splash, extension after") << 4 << "splash.gz" << false;
    QTest::newRow("splash, capitals") << 4 << "phone-SPLASH" << false;
    QTest::newRow("root file system") << 5 << "rootfs-20080101.rootfs.jffs2" << true;
    QTest::newRow("root file system, plain jffs2") << 5 << "rootfs.jffs2" << false;
    QTest::newRow("root file system, capitals") << 5 << "rootfs.ROOTFS.JFFS2" << false;
    // Numbers just outside 1 to 5 fit nothing, even with a name that would suit a real partition.
    QTest::newRow("tag 0") << 0 << "u-boot-1.3.2.bin" << false;
    QTest::newRow("tag 6") << 6 << "rootfs-20080101.rootfs.jffs2" << false;
    QTest::newRow("tag -1") << -1 << "uImage-2.6.24.bin" << false;
}

void TestPackage::fileNameRuleOfEachRegionTag() {
    QFETCH(int, tag);
    QFETCH(QString, fileName);
    QFETCH(bool, fits);

    QCOMPARE(partitions::fitsRegion(tag, fileName), fits);
    // The file chooser's pattern says the same.
    if (tag < 1 || tag > 5)
        return;
    // patterns() is indexed from 0 and tags count from 1, so tag 3 reads entry 2. The return above
    // keeps tags 0, 6 and -1 from reading outside the list.
    const QString pattern = partitions::patterns().at(tag - 1);
    // The converted wildcard is anchored at both ends, so hasMatch() tests the whole name, and it
    // is case-sensitive by default like fitsRegion().
    const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(pattern));
    QCOMPARE(glob.match(fileName).hasMatch(), fits);
}

// A backup name wraps date and time in the prefix or suffix its own partition demands. Counter 1
// is left out of the name; from 2 on it follows the time, as in "1012-2". An unknown tag gives an
// empty name.
void TestPackage::backupNamesFitTheirPartitionOnly_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("name");

    QTest::newRow("boot loader") << 1 << 1 << "u-boot-backup-2026-12-26-1012.bin";
    QTest::newRow("environment") << 2 << 1 << "backup-2026-12-26-1012-u-boot_env";
    QTest::newRow("kernel") << 3 << 1 << "uImage-backup-2026-12-26-1012.bin";
    QTest::newRow("splash screen") << 4 << 1 << "backup-2026-12-26-1012-splash";
    QTest::newRow("root file system") << 5 << 1 << "backup-2026-12-26-1012.rootfs.jffs2";
    QTest::newRow("second of the minute") << 3 << 2 << "uImage-backup-2026-12-26-1012-2.bin";
    QTest::newRow("tenth, environment") << 2 << 10 << "backup-2026-12-26-1012-10-u-boot_env";
    QTest::newRow("no such partition") << 6 << 1 << "";
}

void TestPackage::backupNamesFitTheirPartitionOnly() {
    QFETCH(int, tag);
    QFETCH(int, counter);
    QFETCH(QString, name);

    // The seconds do not count: two backups in one minute differ by the counter.
    const QDateTime when(QDate(2026, 12, 26), QTime(10, 12, 59));
    QCOMPARE(partitions::backupName(tag, when, counter), name);
    // Checks both directions: the name fits the partition it was made for and no other. For tag 6
    // the name is empty and must fit none of them.
    for (const partitions::Partition &partition : partitions::all)
        QVERIFY2(partitions::fitsRegion(partition.tag, name) == (partition.tag == tag),
                 partition.title);
}

// The result is negative when the first argument belongs earlier, which in descending order means
// it is the greater one.
void TestPackage::comparisonOrdersDescendingIgnoringCase_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");

    QTest::newRow("greater first") << "b"
                                   << "a" << -1;
    QTest::newRow("smaller first") << "a"
                                   << "b" << 1;
    QTest::newRow("lower b against capital A") << "http://srv/b.bin"
                                               << "http://srv/A.bin" << -1;
    // This row shows that case is ignored: by character code "B" (66) is below "a" (97), and the
    // result would be 1.
    QTest::newRow("capital B against lower a") << "http://srv/B.bin"
                                               << "http://srv/a.bin" << -1;
    QTest::newRow("equal ignoring case") << "http://SRV/X.bin"
                                         << "http://srv/x.bin" << 0;
    QTest::newRow("prefix stands after") << "abc"
                                         << "ab" << -1;
    QTest::newRow("equal") << "same"
                           << "same" << 0;
}

void TestPackage::comparisonOrdersDescendingIgnoringCase() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);

    // The values are compared exactly, so the function must return -1, 0 or 1 and not just any
    // number of the right sign.
    QCOMPARE(package::reverseCaseInsensitiveCompare(a, b), result);
    // Swapping the arguments must flip the sign; a sort relies on this to get a consistent order.
    QCOMPARE(package::reverseCaseInsensitiveCompare(b, a), -result);
}

void TestPackage::sortingByTheComparisonPutsLowerBBeforeCapitalA() {
    QStringList names{"http://srv/A.bin", "http://srv/c.bin", "http://srv/b.bin",
                      "http://srv/D.bin"};
    // std::sort wants a "comes before" test, hence the comparison with 0. Equal names must yield
    // false, so "<=" would break its requirements.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return package::reverseCaseInsensitiveCompare(a, b) < 0;
    });
    // A case-sensitive descending sort would give c, b, D, A, because capitals have lower codes
    // than small letters.
    const QStringList expected{"http://srv/D.bin", "http://srv/c.bin", "http://srv/b.bin",
                               "http://srv/A.bin"};
    QCOMPARE(names, expected);
}

void TestPackage::tableSortFollowsTheComparison() {
    // The list mixes accented letters, both schemes and two names that differ only in the case of
    // the host. "_" and "[" lie between "Z" and "a" in ASCII, so they sort differently depending
    // on whether letters are folded up or down.
    QStringList names{"http://srv/A.bin", "http://srv/c.bin",   "http://srv/b.bin",
                      "file://Zeta.bin",  "http://srv/ä.bin",   "http://srv/Ä2.bin",
                      "http://srv/_x",    "http://srv/a-1.bin", "http://SRV/b.bin",
                      "file://ÉCLAIR",    "file://éclair2",     "http://srv/[1]"};
    // The sort works in place, so it gets a copy and the original list stays available for the
    // checks below.
    QStringList bySort = names;
    package::sortReverseCaseInsensitive(bySort);

    QCOMPARE(bySort.size(), names.size());
    // Neighbours may compare as 0, since the two b.bin names are equal when case is ignored; their
    // order between themselves is left open.
    for (int i = 1; i < bySort.size(); ++i)
        QVERIFY2(package::reverseCaseInsensitiveCompare(bySort[i - 1], bySort[i]) <= 0,
                 qPrintable(bySort[i - 1] + " before " + bySort[i]));
    // Together with the equal size this proves that nothing was lost or doubled, because the
    // twelve names are all distinct.
    for (const QString &name : names)
        QVERIFY(bySort.contains(name));
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include after it is needed because a
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
