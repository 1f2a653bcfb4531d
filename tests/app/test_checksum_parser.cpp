// The checksum-file parser: every accepted form, and what it looks up for an
// image.
#include "rules/checksums.h"

#include <QTest>

namespace {

// Both digests are in lower case, the form the expected tables hold, so a row that feeds
// upper(digestA) and expects digestA also checks the conversion.
const QByteArray digestA = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const QByteArray digestB = "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752";

QString upper(const QByteArray &digest) {
    return QString::fromLatin1(digest.toUpper());
}

} // namespace

// QTest calls the slot ending in _data first and then runs the slot of the same name once for each
// row. The first pair tests parse() alone. The second hands lookUp() and digestFor() tables built
// by hand, so a parser error can't show up there.
class TestChecksumParser : public QObject {
    Q_OBJECT

  private slots:
    void everyFormGivesTheNamedDigests_data();
    void everyFormGivesTheNamedDigests();
    void lookupFallsBackToTheBareDigestOnlyForAFileNamedAfterTheImage_data();
    void lookupFallsBackToTheBareDigestOnlyForAFileNamedAfterTheImage();
};

using Table = checksums::Table;

// A table maps a file name to its digest, and a bare digest has a key of its own that is no file
// name. A name given two different digests keeps its entry without a usable digest, so that a
// lookup can tell this from a name that isn't there.
void TestChecksumParser::everyFormGivesTheNamedDigests_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Table>("expected");
    const QString a = QString::fromLatin1(digestA);
    const QString b = QString::fromLatin1(digestB);

    QTest::newRow("sha256sum text mode") << a + "  u-boot-1.bin\n"
                                         << Table{{"u-boot-1.bin", digestA}};
    QTest::newRow("sha256sum binary mode") << a + " *u-boot-1.bin\n"
                                           << Table{{"u-boot-1.bin", digestA}};
    // The last line has no line feed after it and still has to count.
    QTest::newRow("several lines, one without a line end")
        << a + "  u-boot-1.bin\n" + b + " *fs-1.rootfs.jffs2"
        << Table{{"u-boot-1.bin", digestA}, {"fs-1.rootfs.jffs2", digestB}};
    QTest::newRow("upper case is kept as lower case") << upper(digestA) + "  u-boot-1.bin\n"
                                                      << Table{{"u-boot-1.bin", digestA}};
    QTest::newRow("BSD form") << "SHA256 (u-boot-1.bin) = " + upper(digestB) + "\n"
                              << Table{{"u-boot-1.bin", digestB}};
    // This form has no blank before the parenthesis and none before the equals sign, unlike the
    // row "BSD form".
    QTest::newRow("OpenSSL's BSD form")
        << "SHA256(u-boot-1.bin)= " + a << Table{{"u-boot-1.bin", digestA}};
    // The name itself holds a closing parenthesis: cut at the first one, it would come out as "a
    // (1".
    QTest::newRow("BSD name with parentheses")
        << "SHA256 (a (1).bin) = " + a << Table{{"a (1).bin", digestA}};
    QTest::newRow("bare digest") << a + "\n" << Table{{"", digestA}};
    QTest::newRow("bare digest with blanks and CRLF") << "  " + upper(digestA) + " \r\n"
                                                      << Table{{"", digestA}};
    QTest::newRow("CRLF lines") << a + "  u-boot-1.bin\r\n" << Table{{"u-boot-1.bin", digestA}};
    QTest::newRow("leading ./ is dropped") << a + "  ./u-boot-1.bin\n"
                                           << Table{{"u-boot-1.bin", digestA}};
    QTest::newRow("blank in a name") << a + "  my image.bin\n" << Table{{"my image.bin", digestA}};
    // A backslash before the digest says that the name is escaped. In the text the name reads
    // back\\slash\nline.bin; the doubled backslash becomes one and the \n becomes a real line
    // feed.
    QTest::newRow("escaped name") << "\\" + a + "  back\\\\slash\\nline.bin\n"
                                  << Table{{"back\\slash\nline.bin", digestA}};
    QTest::newRow("comments, empty lines and other digests are skipped")
        << "# SHA256 checksums\n\n"
           "d41d8cd98f00b204e9800998ecf8427e  md5.bin\n"
           "SHA1 (x.bin) = da39a3ee5e6b4b0d3255bfef95601890afd80709\n" +
               a + "  u-boot-1.bin\n"
        << Table{{"u-boot-1.bin", digestA}};
    // The separator is two characters, two blanks or a blank and an asterisk. With a single blank
    // the line is skipped, not read as a bare digest.
    QTest::newRow("one blank only is no sha256sum line") << a + " u-boot-1.bin\n" << Table{};
    QTest::newRow("a digest one digit short") << a.left(63) + "  u-boot-1.bin\n" << Table{};
    // The "g" takes the place of the first digit, so the length stays 64 and only the check of the
    // digits can refuse the line.
    QTest::newRow("a digest with a non-hex digit") << "g" + a.mid(1) + "  u-boot-1.bin\n"
                                                   << Table{};
    QTest::newRow("empty text") << "" << Table{};
    // The second line differs in case and in its mode mark, so the digests must be compared after
    // they are brought to lower case. Compared as written, they would count as two different ones.
    QTest::newRow("the same digest twice")
        << a + "  u-boot-1.bin\n" + upper(digestA) + " *u-boot-1.bin\n"
        << Table{{"u-boot-1.bin", digestA}};
    // No digest wins: a later line never overrides an earlier one.
    QTest::newRow("two different digests, then the first again")
        << a + "  u-boot-1.bin\nSHA256 (u-boot-1.bin) = " + b + "\n" + a + "  u-boot-1.bin\n" + b +
               "  u-boot-2.bin\n"
        << Table{{"u-boot-1.bin", ""}, {"u-boot-2.bin", digestB}};
    QTest::newRow("two different bare digests") << a + "\n" + b + "\n" << Table{{"", ""}};
    // Apart from a leading "./", a name is kept as written, folders and a blank at its end
    // included. The three lines therefore give three entries, and none of them is u-boot-1.bin.
    QTest::newRow("names that only end in the name are other names")
        << a + "  ../u-boot-1.bin\n" + a + "  /srv/img/u-boot-1.bin\n" + a + "  u-boot-1.bin \n"
        << Table{{"../u-boot-1.bin", digestA},
                 {"/srv/img/u-boot-1.bin", digestA},
                 {"u-boot-1.bin ", digestA}};
}

void TestChecksumParser::everyFormGivesTheNamedDigests() {
    QFETCH(QString, text);
    QFETCH(Table, expected);
    QCOMPARE(checksums::parse(text), expected);
}

void TestChecksumParser::lookupFallsBackToTheBareDigestOnlyForAFileNamedAfterTheImage_data() {
    QTest::addColumn<Table>("table");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected"); // the digest, or why there is none

    // The two tables hold different digests, so a row's result shows which kind of entry it came
    // from: digestA from the bare one, digestB from the named one.
    const Table bare{{"", digestA}};
    const Table named{{"u-boot-1.bin", digestB}};
    QTest::newRow("own line in SHA256SUMS") << named << "SHA256SUMS"
                                            << "u-boot-1.bin" << digestB;
    QTest::newRow("not named in SHA256SUMS") << named << "SHA256SUMS"
                                             << "u-boot-2.bin" << QByteArray("not named");
    QTest::newRow("bare digest in NAME.sha256") << bare << "u-boot-1.bin.sha256"
                                                << "u-boot-1.bin" << digestA;
    QTest::newRow("bare digest in NAME.sha256sum") << bare << "u-boot-1.bin.sha256sum"
                                                   << "u-boot-1.bin" << digestA;
    // The digest may well belong to u-boot-2.bin, the image this file is named after, so it must
    // not be taken for u-boot-1.bin.
    QTest::newRow("bare digest in another image's file")
        << bare << "u-boot-2.bin.sha256"
        << "u-boot-1.bin" << QByteArray("not named");
    QTest::newRow("bare digest in SHA256SUMS") << bare << "SHA256SUMS"
                                               << "u-boot-1.bin" << QByteArray("not named");
    QTest::newRow("named line in NAME.sha256") << named << "u-boot-1.bin.sha256"
                                               << "u-boot-1.bin" << digestB;
    QTest::newRow("name with two digests") << Table{{"u-boot-1.bin", ""}} << "SHA256SUMS"
                                           << "u-boot-1.bin" << QByteArray("two digests");
    QTest::newRow("two bare digests in NAME.sha256") << Table{{"", ""}} << "u-boot-1.bin.sha256"
                                                     << "u-boot-1.bin" << QByteArray("two digests");
}

void TestChecksumParser::lookupFallsBackToTheBareDigestOnlyForAFileNamedAfterTheImage() {
    QFETCH(Table, table);
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    const checksums::Lookup found = checksums::lookUp(table, source, name);
    // The reason becomes text so that a single column can hold either the digest or the reason.
    // Found gives no text here; the check below makes sure that it comes with a digest.
    const QByteArray outcome = found.outcome == checksums::Lookup::NotNamed     ? "not named"
                               : found.outcome == checksums::Lookup::TwoDigests ? "two digests"
                                                                                : QByteArray();
    QCOMPARE(found.digest.has_value(), found.outcome == checksums::Lookup::Found);
    QCOMPARE(found.digest.value_or(outcome), expected);
    // digestFor() has to agree with lookUp() in the failing rows too, where both give no digest.
    QCOMPARE(checksums::digestFor(table, source, name), found.digest);
}

// Nothing here needs a window, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestChecksumParser)
#include "test_checksum_parser.moc"
