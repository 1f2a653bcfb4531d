// Reading a page in the character set it declares: the Content-Type header's,
// else the <meta> declaration's within the first 1024 bytes, else UTF-8; each
// page once whole and once a byte at a time, which must give the same text.
#include "rules/page_charset.h"
#include "rules/page_decoder.h"

#include <QTest>

namespace {

// What one run of the decoder produced, so that both ways of feeding it can be checked by the same
// code.
struct Decoded {
    QString text;
    bool error;
    QString charset;
};

// decode() may hold text back until the charset is settled or a character is complete, so the
// output of finish() has to be appended. Error and charset are read only after that.
Decoded decodeWhole(const QByteArray &contentType, const QByteArray &page) {
    PageDecoder decoder(contentType);
    QString text = decoder.decode(page);
    text += decoder.finish();
    return {text, decoder.hasError(), decoder.charset()};
}

Decoded decodeBytewise(const QByteArray &contentType, const QByteArray &page) {
    PageDecoder decoder(contentType);
    QString text;
    // Single bytes split each multi-byte character and each tag across calls, so the decoder must
    // carry its state from one call to the next. The view points at the loop variable and is good
    // only for that call.
    for (char byte : page)
        text += decoder.decode(QByteArrayView(&byte, 1));
    text += decoder.finish();
    return {text, decoder.hasError(), decoder.charset()};
}

} // namespace

class TestPageDecoder : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void pageIsReadInItsDeclaredCharset_data();
    void pageIsReadInItsDeclaredCharset();
    void contentTypeNamesItsCharset_data();
    void contentTypeNamesItsCharset();
};

void TestPageDecoder::pageIsReadInItsDeclaredCharset_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("text"); // empty: not valid in its charset
    QTest::addColumn<QString>("charset");

    // F6 is "ö" in ISO-8859-1 but invalid in UTF-8, so this name shows which charset was used. The
    // "%f6" in the link is plain ASCII and must come through undecoded.
    const QByteArray latin1Name = "<a href=\"sch%f6n-splash\">sch\xf6n-splash</a>";
    const QString latin1Text = QStringLiteral("<a href=\"sch%f6n-splash\">schön-splash</a>");
    const QByteArray utf8Name = "<a href=\"caf%C3%A9.bin\">caf\xc3\xa9.bin</a>";
    const QString utf8Text = QStringLiteral("<a href=\"caf%C3%A9.bin\">café.bin</a>");
    const QByteArray apacheMeta =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=ISO-8859-1\"></head>";
    const QString apacheMetaText = QString::fromLatin1(apacheMeta);

    QTest::newRow("nothing declared: UTF-8") << QByteArray() << utf8Name << utf8Text << "UTF-8";
    QTest::newRow("nothing declared, not UTF-8")
        << QByteArray("text/html") << latin1Name << QString() << "UTF-8";
    QTest::newRow("header, as Apache writes it")
        << QByteArray("text/html;charset=ISO-8859-1") << latin1Name << latin1Text << "ISO-8859-1";
    QTest::newRow("header, quoted and in lower case")
        << QByteArray("text/html; charset=\"iso-8859-1\"") << latin1Name << latin1Text
        << "ISO-8859-1";
    QTest::newRow("header before the meta")
        << QByteArray("text/html; charset=utf-8") << apacheMeta + utf8Name
        << apacheMetaText + utf8Text << "UTF-8";
    // A charset name the decoder does not know counts as no declaration, so the search goes on to
    // the meta tag.
    QTest::newRow("unknown header charset, then the meta")
        << QByteArray("text/html; charset=x-no-such-set") << apacheMeta + latin1Name
        << apacheMetaText + latin1Text << "ISO-8859-1";
    QTest::newRow("meta http-equiv, as Apache writes it")
        << QByteArray() << apacheMeta + latin1Name << apacheMetaText + latin1Text << "ISO-8859-1";
    QTest::newRow("meta charset, unquoted and upper case")
        << QByteArray() << "<META CHARSET=iso-8859-1>" + latin1Name
        << "<META CHARSET=iso-8859-1>" + latin1Text << "ISO-8859-1";
    // B1 is "ą" in ISO-8859-2 but "±" in ISO-8859-1, so mixing up the two would show in the text.
    QTest::newRow("meta charset after other attributes")
        << QByteArray() << QByteArray("<meta name=x charset='ISO-8859-2' />\xb1")
        << QStringLiteral("<meta name=x charset='ISO-8859-2' />ą") << "ISO-8859-2";
    // A content attribute counts only beside http-equiv. Without it the page falls back to UTF-8,
    // where the F6 byte is an error.
    QTest::newRow("meta content without http-equiv")
        << QByteArray() << "<meta content=\"text/html; charset=ISO-8859-1\">" + latin1Name
        << QString() << "UTF-8";
    QTest::newRow("meta inside a comment")
        << QByteArray() << "<!-- <meta charset=\"ISO-8859-1\"> -->" + latin1Name << QString()
        << "UTF-8";
    // The 1024 blanks fill the searched range exactly, so the tag begins at the first byte behind
    // it.
    const QByteArray far = QByteArray(1024, ' ') + "<meta charset=\"ISO-8859-1\">";
    QTest::newRow("meta past the first 1024 bytes")
        << QByteArray() << far + latin1Name << QString() << "UTF-8";
    // A tag that can be read as ASCII cannot be in a UTF-16 page, so the declaration is overruled
    // and UTF-8 is used.
    QTest::newRow("meta naming UTF-16") << QByteArray() << "<meta charset=\"utf-16le\">" + utf8Name
                                        << "<meta charset=\"utf-16le\">" + utf8Text << "UTF-8";
    QTest::newRow("Shift_JIS") << QByteArray("text/html; charset=Shift_JIS")
                               << QByteArray("\x82\xa0.bin") << QStringLiteral("あ.bin")
                               << "Shift_JIS";
    QTest::newRow("not valid Shift_JIS")
        << QByteArray("text/html; charset=Shift_JIS") << QByteArray("\x82\xa0\xff\x80.bin")
        << QString() << "Shift_JIS";
    // E2 82 are the first two bytes of a three-byte character. Nothing is wrong until the page
    // ends, so the error can only come from finish().
    QTest::newRow("UTF-8 cut off at the end")
        << QByteArray() << QByteArray("u-boot.bin\xe2\x82") << QString() << "UTF-8";
    // The page ends long before 1024 bytes and without a declaration; its text must still come out
    // complete.
    QTest::newRow("short page, no meta") << QByteArray() << QByteArray("<a") << "<a"
                                         << "UTF-8";
    // The literal "" becomes an empty but not null QString, so this row expects success, unlike
    // the rows with QString().
    QTest::newRow("empty page") << QByteArray() << QByteArray() << ""
                                << "UTF-8";
}

void TestPageDecoder::pageIsReadInItsDeclaredCharset() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, page);
    QFETCH(QString, text);
    QFETCH(QString, charset);

    for (const Decoded &decoded :
         {decodeWhole(contentType, page), decodeBytewise(contentType, page)}) {
        QCOMPARE(decoded.charset, charset);
        // A null text marks a page that must fail. isNull() and not isEmpty() is needed here, or
        // the empty page would be expected to fail too.
        QCOMPARE(decoded.error, text.isNull());
        if (!text.isNull())
            QCOMPARE(decoded.text, text);
    }
}

// The name is returned as the header spells it, without quotes or blanks around it; no known
// spelling is substituted at this stage.
void TestPageDecoder::contentTypeNamesItsCharset_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("charset");

    QTest::newRow("Caddy") << QByteArray("text/html; charset=utf-8") << QByteArray("utf-8");
    QTest::newRow("no blank") << QByteArray("text/html;charset=ISO-8859-1")
                              << QByteArray("ISO-8859-1");
    QTest::newRow("quoted, other parameters")
        << QByteArray("text/html; q=1; Charset = \"koi8-r\" ; x=y") << QByteArray("koi8-r");
    QTest::newRow("none") << QByteArray("text/html") << QByteArray();
    // The part before the first semicolon is the media type, so a "charset=" there is not a
    // parameter.
    QTest::newRow("only the type named charset") << QByteArray("charset=utf-8") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestPageDecoder::contentTypeNamesItsCharset() {
    QFETCH(QByteArray, contentType);
    QTEST(page_charset::fromContentType(contentType), "charset");
}

// No application object is created, as these tests need neither an event loop nor a GUI.
QTEST_APPLESS_MAIN(TestPageDecoder)
#include "test_page_decoder.moc"
