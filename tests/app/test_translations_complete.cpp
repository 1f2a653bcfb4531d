// The translations against the sources: lupdate brings a copy of each .ts file
// up to date with the application's sources as they stand, and every text in
// it must have a finished translation that keeps the source's placeholders
// and mnemonic.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// An entry starts out unfinished and becomes finished only when its translation element is read,
// so a message without that element is reported.
struct Message {
    QString context, source, translation;
    bool finished = false;
};

// The .ts file `name` of the repository, updated from the sources in a copy.
QList<Message> updatedMessages(const QString &name) {
    // lupdate rewrites the file it is given, so it works on a copy that vanishes with this object
    // at the end of the function.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(name);
    if (!QFile::copy(QStringLiteral(QF_TRANSLATIONS_SOURCE "/") + name, copy))
        qFatal("cannot copy %s", qPrintable(name));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // The options are split at single spaces, so no option may itself contain one.
    lupdate.start(QStringLiteral(QF_LUPDATE),
                  QStringList{QStringLiteral(QF_APP_SOURCE)} +
                      QStringLiteral(QF_LUPDATE_OPTIONS).split(QLatin1Char(' ')) +
                      QStringList{QStringLiteral("-silent"), QStringLiteral("-ts"), copy});
    // False is also returned when the program could not be started or takes longer than the
    // default time limit. qFatal() then ends the whole test program, not just the current row.
    if (!lupdate.waitForFinished() || lupdate.exitCode() != 0)
        qFatal("lupdate failed: %s", lupdate.readAll().constData());

    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(copy));
    QList<Message> messages;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            // A context names itself before its messages, so the name is kept and copied into each
            // message that follows.
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // Source and translation are later written to last(), which relies on this entry being
            // added when the message element opens.
            messages.append({context, {}, {}, false});
        } else if (xml.name() == QLatin1String("source")) {
            messages.last().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // A finished translation has no type attribute; "unfinished", for one, is a type. The
            // attribute is read first because readElementText() moves the reader on to the closing
            // tag.
            messages.last().finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            messages.last().translation = xml.readElementText();
        }
    }
    // Reached for malformed XML and also when a text that is read has child elements, which
    // readElementText() treats as an error by default.
    if (xml.hasError())
        qFatal("%s: %s", qPrintable(copy), qPrintable(xml.errorString()));
    return messages;
}

QString described(const Message &message) {
    return message.context + QStringLiteral(": \"") + message.source + QLatin1Char('"');
}

// The placeholders of a text, %1 to %99, each once, in order.
QStringList placeholders(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("%[1-9][0-9]?"));
    QStringList found;
    for (const QRegularExpressionMatch &match : pattern.globalMatch(text))
        found << match.captured();
    // Sorting lets a translation change the order: "%2 of %1" matches "%1 of %2". Dropping
    // duplicates lets it use a placeholder more than once.
    found.sort();
    found.removeDuplicates();
    return found;
}

// How many mnemonics a text marks: "&" marks the next character, and "&&"
// stands for "&".
int mnemonics(const QString &text) {
    int count = 0;
    // Stops one short of the end, so a lone "&" as the last character marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            ++count;
        // Skips the character just judged. In "&&&File" the first pair is passed over as a plain
        // "&", and the third "&" marks F, which gives 1.
        ++i;
    }
    return count;
}

} // namespace

class TestTranslationsComplete : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void everyTextHasAFinishedTranslationWithItsPlaceholdersAndMnemonic_data();
    void everyTextHasAFinishedTranslationWithItsPlaceholdersAndMnemonic();
};

void TestTranslationsComplete::
    everyTextHasAFinishedTranslationWithItsPlaceholdersAndMnemonic_data() {
    QTest::addColumn<QString>("file");
    const QStringList files =
        QDir(QStringLiteral(QF_TRANSLATIONS_SOURCE)).entryList({QStringLiteral("*.ts")});
    QVERIFY(!files.isEmpty());
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << file;
}

void TestTranslationsComplete::everyTextHasAFinishedTranslationWithItsPlaceholdersAndMnemonic() {
    QFETCH(QString, file);
    const QList<Message> messages = updatedMessages(file);
    QVERIFY(!messages.isEmpty());
    // Faults are collected, not checked one by one, so that a single run names all texts of the
    // file that need work.
    QStringList faults;
    for (const Message &message : messages) {
        // A missing translation is reported only as such; the empty text would otherwise also
        // differ in placeholders or mnemonics.
        if (!message.finished || message.translation.isEmpty())
            faults << QStringLiteral("no translation for ") + described(message);
        else if (placeholders(message.translation) != placeholders(message.source))
            faults << QStringLiteral("other placeholders in ") + described(message);
        else if (mnemonics(message.translation) != mnemonics(message.source))
            faults << QStringLiteral("another number of mnemonics in ") + described(message);
    }
    QVERIFY2(faults.isEmpty(),
             qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n')) +
                        QStringLiteral("\nrun the target update_translations and translate")));
}

// No window is needed, so the test runs with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestTranslationsComplete)
#include "test_translations_complete.moc"
