// Reading fwxfer's output while it arrives in pieces: the text it decodes to,
// and the progress the tool's own progress forms give.
#include "rules/flash_progress.h"
#include "rules/last_line.h"
#include "rules/utf8_stream.h"

#include <QRandomGenerator>
#include <QTest>

using Pieces = QList<QByteArray>;

namespace {

// What finish() returns belongs to the text: the stream may hold back bytes of a character that
// never gets completed.
QString decodeInPieces(const Pieces &pieces) {
    Utf8Stream stream;
    QString text;
    for (const QByteArray &piece : pieces)
        text += stream.decode(piece);
    return text + stream.finish();
}

// What decoding the whole stream at once gives.
QString decodeWhole(const QByteArray &bytes) {
    // ConvertInitialBom keeps a leading byte order mark as U+FEFF instead of dropping it.
    // Stateless makes an unfinished sequence at the end come out as replacement characters rather
    // than wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

// The cuts must be in ascending order, and n of them give n + 1 pieces. Equal cuts, or one at
// either end, give empty pieces: "abc" cut at 1 and 1 becomes "a", "" and "bc".
Pieces cutAt(const QByteArray &bytes, const QList<qsizetype> &cuts) {
    Pieces pieces;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        pieces << bytes.mid(from, cut - from);
        from = cut;
    }
    return pieces << bytes.mid(from);
}

// Gives the percentage after the last piece only, or nothing when the output read so far allows
// none.
std::optional<double> progressOf(const Pieces &pieces, qint64 imageSize) {
    FlashProgress progress(imageSize);
    for (const QByteArray &piece : pieces)
        progress.read(piece);
    return progress.percentDone();
}

// At 20 bytes a mark, the 25 marks used in the rows below stand for 500 bytes, half of an image of
// 1000.
const QByteArray hashLine = "bytes_per_hash=20\n";
const QByteArray barStart = "Starting download: [";

} // namespace

// Lets the optional be a column of test data.
Q_DECLARE_METATYPE(std::optional<double>)

class TestFlashOutput : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void piecesDecodeToTheCharactersTheyCarry_data();
    void piecesDecodeToTheCharactersTheyCarry();
    void everyCutGivesWhatDecodingTheWholeStreamGives_data();
    void everyCutGivesWhatDecodingTheWholeStreamGives();
    void randomStreamsInRandomPiecesDecodeAsWhole();
    void lastLineIsTheLastOneThatSaysSomething_data();
    void lastLineIsTheLastOneThatSaysSomething();
    void anErrorThatCutsTheBarShortIsQuotedWithoutIt_data();
    void anErrorThatCutsTheBarShortIsQuotedWithoutIt();
    void progressComesOnlyFromTheToolsTwoForms_data();
    void progressComesOnlyFromTheToolsTwoForms();
};

void TestFlashOutput::lastLineIsTheLastOneThatSaysSomething_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("last");
    QTest::newRow("nothing") << QStringList{} << QString();
    // The bar's line is put together from two pieces before the error's line replaces it.
    QTest::newRow("error after the bar")
        << QStringList{"Starting download: [####", "######] finished!\n",
                       "Lost device after RESET?\n"}
        << "Lost device after RESET?";
    // Lines of nothing but white space do not replace the last one with text.
    QTest::newRow("blank lines after it")
        << QStringList{"can't claim\n", "  \n", "\r\n"} << "can't claim";
    // A line counts before its line end has come, and grows with the next piece.
    QTest::newRow("unfinished line") << QStringList{"one\n", "tw", "o"} << "two";
    // A line end arriving alone closes "two"; it does not start an empty line that would take its
    // place.
    QTest::newRow("line split at its end") << QStringList{"one\ntwo", "\n"} << "two";
}

void TestFlashOutput::lastLineIsTheLastOneThatSaysSomething() {
    QFETCH(QStringList, pieces);
    LastLine last;
    for (const QString &piece : pieces)
        last.append(piece);
    QTEST(last.text(), "last");
}

void TestFlashOutput::anErrorThatCutsTheBarShortIsQuotedWithoutIt_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("quoted");
    // The bar's opening and its marks are dropped, and what follows them is quoted. The closing
    // bracket in the finished bar's row below is what keeps that line whole.
    QTest::newRow("error after some marks")
        << "Starting download: [###Error during download get_status"
        << "Error during download get_status";
    QTest::newRow("error before the first mark") << "Starting download: [Error during download"
                                                 << "Error during download";
    // A tool ended by a signal leaves the bar alone: that is all it said.
    QTest::newRow("the bar alone") << "Starting download: [####"
                                   << "Starting download: [####";
    QTest::newRow("the bar finished") << "Starting download: [##] finished!"
                                      << "Starting download: [##] finished!";
    QTest::newRow("another line") << "Lost device after RESET?"
                                  << "Lost device after RESET?";
    // Only a bar at the start of the line is taken off.
    QTest::newRow("a bar further on") << "x Starting download: [#y"
                                      << "x Starting download: [#y";
}

void TestFlashOutput::anErrorThatCutsTheBarShortIsQuotedWithoutIt() {
    QFETCH(QString, line);
    QTEST(withoutUnfinishedBar(line), "quoted");
}

void TestFlashOutput::piecesDecodeToTheCharactersTheyCarry_data() {
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<QString>("text");
    const QChar bad = QChar::ReplacementCharacter;

    QTest::newRow("ascii") << Pieces{"Opening USB Device", " 0x0000:0x0000...\n"}
                           << "Opening USB Device 0x0000:0x0000...\n";
    // The first byte of é ends one piece and the second opens the next; neither may turn into a
    // replacement character.
    QTest::newRow("two bytes split") << Pieces{"caf\xC3", "\xA9!"} << QString::fromUtf8("café!");
    QTest::newRow("four bytes, byte by byte")
        << Pieces{"\xF0", "\x9F", "\x98", "\x80", "."} << QString::fromUtf8("\xF0\x9F\x98\x80.");
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    QTest::newRow("invalid byte") << Pieces{"a\xFF"
                                            "b"}
                                  << QString("a") + bad + "b";
    // The byte after an unfinished sequence is a character of its own.
    QTest::newRow("unfinished, then ascii in the next piece")
        << Pieces{"a\xE2\x82", "bc"} << QString("a") + bad + bad + "bc";
    // E2 82 lacks its third byte. Each of the two gives a replacement character of its own, and
    // the line end is kept, not swallowed as part of the sequence.
    QTest::newRow("unfinished, then a line end")
        << Pieces{"a\xE2\x82", "\n"} << QString("a") + bad + bad + "\n";
    QTest::newRow("unfinished at the end") << Pieces{"ok\xE2", "\x82"} << QString("ok") + bad + bad;
    // The mark is a character like any other, even when a cut runs through it.
    QTest::newRow("byte order mark kept")
        << Pieces{"\xEF\xBB", "\xBFx"} << QChar(0xFEFF) + QString("x");
    QTest::newRow("empty pieces") << Pieces{"", "x", ""} << "x";
}

void TestFlashOutput::piecesDecodeToTheCharactersTheyCarry() {
    QFETCH(Pieces, pieces);
    QFETCH(QString, text);
    QCOMPARE(decodeInPieces(pieces), text);
}

void TestFlashOutput::everyCutGivesWhatDecodingTheWholeStreamGives_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Characters of one, two, three and four bytes, so that the cuts fall at every place within
    // each length.
    QTest::newRow("mixed valid") << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    // C0 AF and E0 80 80 spell characters in more bytes than they need, which UTF-8 forbids.
    QTest::newRow("overlong") << QByteArray("x\xC0\xAF\xE0\x80\x80y");
    // ED A0 80 would be U+D800, half of a UTF-16 pair and no character in UTF-8.
    QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80y");
    // F4 90 80 80 would be U+110000, one past the last code point, and F5 can start no sequence.
    QTest::newRow("beyond U+10FFFF") << QByteArray("x\xF4\x90\x80\x80\xF5\x80y");
    QTest::newRow("stray continuations") << QByteArray("\x80\xBF\xC3\xA9\x80\x80\x80\x80");
    // Sequences broken off by "!" and "?", and one broken off by the end of the stream.
    QTest::newRow("unfinished before ascii") << QByteArray("\xF0\x9F\x98!\xE2\x82?\xC3");
    QTest::newRow("byte order marks") << QByteArray("\xEF\xBB\xBF#\xEF\xBB\xBF#");
}

// Cuts into two and into three pieces at every place.
void TestFlashOutput::everyCutGivesWhatDecodingTheWholeStreamGives() {
    QFETCH(QByteArray, bytes);
    // The expected text comes from Qt's own decoder, so a row needs only its bytes.
    const QString whole = decodeWhole(bytes);
    // Both bounds are included, so empty pieces occur at the start, in the middle and at the end.
    // The surrogate row's 5 bytes give 6 cuts into two and 21 into three.
    for (qsizetype first = 0; first <= bytes.size(); ++first) {
        QCOMPARE(decodeInPieces(cutAt(bytes, {first})), whole);
        for (qsizetype second = first; second <= bytes.size(); ++second)
            QCOMPARE(decodeInPieces(cutAt(bytes, {first, second})), whole);
    }
}

void TestFlashOutput::randomStreamsInRandomPiecesDecodeAsWhole() {
    // The fixed seed gives the same streams on every run, so a failure can be repeated.
    QRandomGenerator random(20261222);
    // Mostly bytes that take part in sequences, so that they meet often.
    const QByteArray alphabet("a\n#\x80\x8F\x9F\xA0\xBF\xC0\xC2\xC3\xDF\xE0\xE2\xED\xEF\xF0"
                              "\xF4\xF5\xFF\xBB");
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        // The upper bound is left out: 1 to 23 bytes.
        const int size = random.bounded(1, 24);
        for (int i = 0; i < size; ++i)
            bytes += alphabet.at(random.bounded(int(alphabet.size())));
        QList<qsizetype> cuts;
        // The first piece has 0 to 3 bytes and the later ones 1 to 4, short enough to cut through
        // sequences often. A stream no longer than the first cut stays in one piece.
        for (qsizetype at = random.bounded(0, 4); at < bytes.size(); at += random.bounded(1, 5))
            cuts << at;
        QVERIFY2(decodeInPieces(cutAt(bytes, cuts)) == decodeWhole(bytes),
                 bytes.toHex(' ').constData());
    }
}

void TestFlashOutput::progressComesOnlyFromTheToolsTwoForms_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<std::optional<double>>("percent");
    // No percentage at all, which is not the same as 0 percent: a bar that has begun without a
    // mark gives 0.
    const std::optional<double> none;
    const QByteArray hashes25(25, '#');
    const QByteArray start = "fwxfer - banner\n\nOpening USB Device 0x0000:0x0000...\n" + hashLine;

    QTest::newRow("nothing yet") << QByteArray() << qint64(1000) << none;
    QTest::newRow("hash line only") << start << qint64(1000) << none;
    QTest::newRow("bar begun") << start + barStart << qint64(1000) << std::optional(0.0);
    QTest::newRow("half") << start + barStart + hashes25 << qint64(1000) << std::optional(50.0);
    QTest::newRow("finished") << start + barStart + hashes25 + hashes25 +
                                     "] finished!\nstate(7) = dfuMANIFEST\nDone!\n"
                              << qint64(1000) << std::optional(100.0);
    // 50 marks stand for 1000 of 1019 bytes, about 98.1 percent; the remainder too small for a
    // mark is not rounded up.
    QTest::newRow("size not a multiple") << start + barStart + hashes25 + hashes25 << qint64(1019)
                                         << std::optional(100.0 * 1000 / 1019);
    // 25 marks stand for 500 bytes, five times this image, and the result stops at 100.
    QTest::newRow("never above 100")
        << start + barStart + hashes25 << qint64(100) << std::optional(100.0);
    // The two marks before the bracket count, 40 bytes of 1000; the two after it do not.
    QTest::newRow("marks end at another character")
        << start + barStart + "##]##" << qint64(1000) << std::optional(4.0);
    // A size of 0 gives no percentage rather than a division by zero.
    QTest::newRow("image size unknown") << start + barStart + hashes25 << qint64(0) << none;
    QTest::newRow("bar without hash line") << barStart + hashes25 << qint64(1000) << none;
    QTest::newRow("bar before hash line")
        << barStart + hashes25 + "]\n" + hashLine << qint64(1000) << none;
    QTest::newRow("marks in other text") << hashLine + "#### " + hashes25 << qint64(1000) << none;
    QTest::newRow("bar not at a line start")
        << hashLine + " " + barStart + hashes25 << qint64(1000) << none;
    QTest::newRow("hash line not at a line start")
        << "x" + hashLine + barStart + hashes25 << qint64(1000) << none;
    // Numbers that are not accepted: none, zero, one with other characters around it, 2^32, which
    // is one more than 32 bits hold, and one with a long run of leading zeros although it equals
    // 20.
    for (const char *line :
         {"bytes_per_hash=\n", "bytes_per_hash=0\n", "bytes_per_hash=20x\n", "bytes_per_hash=-20\n",
          "bytes_per_hash= 20\n", "bytes_per_hash=4294967296\n", "bytes_per_hash=00000000000020\n"})
        QTest::newRow(line) << QByteArray(line) + barStart + hashes25 << qint64(1000) << none;
    // 2^32 - 1 is still accepted, and a single mark of that size covers the image of one byte.
    QTest::newRow("largest number") << QByteArray("bytes_per_hash=4294967295\n") + barStart + "#"
                                    << qint64(1) << std::optional(100.0);
    // The 50 percent reached before is forgotten until a bar follows the new line.
    QTest::newRow("a new hash line starts over")
        << hashLine + barStart + hashes25 + "]\nbytes_per_hash=10\n"
        << qint64(1000) << none;
}

// The output is read whole and byte by byte.
void TestFlashOutput::progressComesOnlyFromTheToolsTwoForms() {
    QFETCH(QByteArray, output);
    QFETCH(qint64, imageSize);
    QFETCH(std::optional<double>, percent);
    Pieces bytes;
    for (char byte : output)
        bytes << QByteArray(1, byte);
    // Both ways of cutting must give the same result, so no form may depend on arriving in one
    // piece.
    for (const Pieces &pieces : {Pieces{output}, bytes}) {
        const std::optional<double> read = progressOf(pieces, imageSize);
        // Compared first because QCOMPARE leaves the test on a mismatch, so the values below are
        // read only when both exist.
        QCOMPARE(read.has_value(), percent.has_value());
        if (percent)
            QCOMPARE(*read, *percent);
    }
}

QTEST_GUILESS_MAIN(TestFlashOutput)
#include "test_flash_output.moc"
