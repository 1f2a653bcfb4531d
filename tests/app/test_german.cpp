// The application under LANG=de_DE.UTF-8 with its translations installed as
// at start-up: the window, its keys and its alerts in German, nothing cut off
// at 800×500, the flash history still kept under the English titles, and the
// tool's output as the tool wrote it.
#include "Harness.h"
#include "TestBundle.h"
#include "platform/qt/Translations.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

const QString bootLoaderFile = QStringLiteral(":srv:dir:u-boot-1.bin");
constexpr int jobTimeoutMs = 60000;

// A bundle whose fwxfer is the scripted stand-in, running `script`.
void useStandIn(AppRun &run, TestBundle &bundle, const QByteArray &script) {
    bundle.installTool(QStringLiteral(STANDIN_PATH));
    QFile file(bundle.resourceFile(QStringLiteral("script")));
    // QVERIFY leaves the enclosing function with a plain return, so this helper has to return
    // void.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(script) == script.size());
    run.services.setBundleRoot(bundle.root());
}

// Clicks Flash and runs the event loop until the station has no job. True says nothing about
// success: it also comes back at once when the flash was refused and no job ever began. Callers
// therefore check the alerts, the history or the status column afterwards.
bool flashAndWait(AppRun &run) {
    run.button("flashButton")->click();
    return QTest::qWaitFor([&run] { return !run.controller->session().station().job(); },
                           jobTimeoutMs);
}

} // namespace

// The translations are installed once for the whole process, while the flash history is cleared
// before every test. The tests of the window build a Sandbox and an AppRun of their own. The last
// two tests start separate programs instead and compare what these print.
class TestGerman : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    // The history is not tied to one Sandbox object, so an entry set or flashed by one test would
    // otherwise show up as a flashed package in the next.
    void init() { Sandbox::clearFlashHistory(); }
    void windowShowsGermanTextsAndQtsOwn();
    void partitionsShowGermanTitlesButKeepTheHistoryUnderEnglishOnes();
    void keysStayDistinctAndRemoveKeepsItsKeyUnderBothTitles();
    void trustedKeysWindowIsGermanWithDistinctKeys();
    void nothingIsCutOffAt800By500();
    void phoneStatusAndChoiceAreGerman();
    void alertsAreGerman();
    void flashJobSpeaksGermanWhileTheToolsOutputStaysAsItWasWritten();
    void toolSaysTheSameInGermanAsInEnglish();
    void logStaysEnglishAndQuiet();
};

// The language comes from the environment, which must be set before the process starts. When this
// function fails, Qt Test runs none of the tests, so a wrong locale gives one clear message
// instead of a failure for every German text.
void TestGerman::initTestCase() {
    QVERIFY2(QLocale().language() == QLocale::German,
             qPrintable("the test runs under LANG=de_DE.UTF-8, not " + QLocale().name()));
    // The translations hang on the application object, which QTEST_MAIN has created by now, and
    // must be in place before the first AppRun builds its window.
    QVERIFY(platform::installTranslations(
        *QCoreApplication::instance(), platform::Bundle(QStringLiteral(QF_BUILD_ROOT)), QLocale()));
}

void TestGerman::windowShowsGermanTextsAndQtsOwn() {
    Sandbox sandbox;
    AppRun run;

    QCOMPARE(run.window->windowTitle(), QStringLiteral("Quorvel Flasher"));
    // The ampersand marks the letter that becomes the Alt key, so these comparisons pin the keys
    // as well as the words.
    const std::pair<const char *, const char *> labels[] = {
        {"regionLabel", "Par&tition:"},       {"repositoryLabel", "Q&uelle:"},
        {"tableLabel", "Pa&kete:"},           {"logLabel", "Flash-Pr&otokoll:"},
        {"flashProgressLabel", "Schreiben:"},
    };
    for (const auto &[name, text] : labels)
        QCOMPARE(run.window->findChild<QLabel *>(name)->text(), QString::fromUtf8(text));
    const std::tuple<const char *, const char *, const char *> buttons[] = {
        {"refreshButton", "&Aktualisieren", "Aktualisieren"},
        {"removeButton", "&Entfernen", "Entfernen"},
        {"loadButton", "Herunter&laden", "Herunterladen"},
        {"flashButton", "&Flashen", "Flashen"},
    };
    // The accessible name is the same text without the ampersand, as a screen reader should speak
    // it.
    for (const auto &[name, text, accessibleName] : buttons) {
        QCOMPARE(run.button(name)->text(), QString::fromUtf8(text));
        QCOMPARE(run.button(name)->accessibleName(), QString::fromUtf8(accessibleName));
    }
    QStringList menus;
    for (const QAction *menu : run.window->menuBar()->actions())
        menus << menu->text();
    QCOMPARE(menus, QStringList({"&Datei", "&Paket", "&Quelle"}));
    QCOMPARE(run.action("actionAdd")->text(), QStringLiteral("Abbild &hinzufügen…"));
    QCOMPARE(run.action("actionGo")->text(), QStringLiteral("Im &Browser öffnen"));
    // Qt's own translation names the keys.
    QCOMPARE(run.action("actionAdd")->shortcut().toString(QKeySequence::NativeText),
             QStringLiteral("Strg+O"));

    QStringList headers;
    for (int section = 0; section < 4; ++section)
        headers << run.table()->model()->headerData(section, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Status", "Paket", "Datum", "Größe"}));
    QCOMPARE(run.repositoryView()->itemText(0), QStringLiteral("Alle bekannten"));
    QCOMPARE(run.table()->accessibleName(), QStringLiteral("Pakete"));
}

// The pop-up shows translated titles, but the flash history is looked up by the English one. If
// the shown title were used as the key, the entry set here under "Boot loader" would not be found
// and no row would say "Geflasht".
void TestGerman::partitionsShowGermanTitlesButKeepTheHistoryUnderEnglishOnes() {
    Sandbox sandbox;
    sandbox.putCacheFile(bootLoaderFile);
    sandbox.putCacheFile(":srv:dir:u-boot-2.bin");
    Sandbox::setFlashHistory("Boot loader", bootLoaderFile);
    AppRun run;
    run.typeRepository("http://srv/dir");

    QStringList shown;
    for (int i = 0; i < run.region()->count(); ++i)
        shown << run.region()->itemText(i);
    QCOMPARE(shown, QStringList({"Bootloader", "Bootloader-Umgebung", "Kernel", "Startbildschirm",
                                 "Root-Dateisystem"}));
    // Partition numbers start at 1 while the pop-up's items start at 0: number 1 is "Bootloader",
    // the item at index 0.
    run.chooseRegion(1);
    QCOMPARE(run.controller->outlets().region->selectedItem().title, QStringLiteral("Boot loader"));
    // The history names u-boot-1, so the second row is that file and the first is u-boot-2, which
    // is merely cached.
    QCOMPARE(run.column("status"), QStringList({"Im Cache", "Geflasht"}));
    // A download of a file that is already cached takes precedence in the status column: the
    // u-boot-2 row goes from "Im Cache" to "Wird geladen", and the flashed row stays as it was.
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/u-boot-2.bin"));
    run.controller->filter();
    AppRun::settle();
    QCOMPARE(run.column("status"), QStringList({"Wird geladen", "Geflasht"}));
}

// Two widgets with the same Alt key would make the shortcut ambiguous, and Qt would then activate
// neither. A translation can cause this even where the English letters are distinct.
void TestGerman::keysStayDistinctAndRemoveKeepsItsKeyUnderBothTitles() {
    Sandbox sandbox;
    AppRun run;
    QList<QKeySequence> keys;
    for (const QString &text : run.mnemonicTexts()) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        // A text without an ampersand gives an empty sequence, which is rejected too, so a
        // translation that drops its key fails here by name.
        QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(text));
        keys << key;
    }

    // The controller names the titles in English; the button shows German.
    QPushButton *remove = run.button("removeButton");
    // Taken before the title changes: "&Entfernen" gives Alt+E. "Abbrechen" must then carry its
    // ampersand before an "e" as well, so that the key stays put when the button changes its
    // meaning.
    const QKeySequence key = QKeySequence::mnemonic(remove->text());
    const std::pair<const char *, const char *> titles[] = {{"Cancel", "Abbrechen"},
                                                            {"Uncache", "Entfernen"}};
    for (const auto &[title, shown] : titles) {
        run.controller->outlets().removeButton->setTitle(QString::fromLatin1(title));
        // The outlet must hand back the English title it was given, although the widget shows the
        // translation.
        QCOMPARE(run.controller->outlets().removeButton->title(), QString::fromLatin1(title));
        QCOMPARE(remove->accessibleName(), QString::fromUtf8(shown));
        // text() returns a copy, so removing the ampersand here leaves the button's key alone for
        // the next check.
        QCOMPARE(remove->text().remove('&'), QString::fromUtf8(shown));
        QCOMPARE(QKeySequence::mnemonic(remove->text()), key);
    }
}

void TestGerman::trustedKeysWindowIsGermanWithDistinctKeys() {
    Sandbox sandbox;
    // An empty folder serves as both keyring folders, so the window does not depend on the keys
    // installed on the machine. It is declared before the run and so outlives it.
    const QTemporaryDir noKeys;
    AppRun run([&](TestServices &services) {
        services.setKeyringFolders({noKeys.path(), noKeys.path()});
    });
    QCOMPARE(run.action("actionTrustedKeys")->text(),
             QStringLiteral("Vertrauenswürdige &Schlüssel…"));
    // The window is looked up right after the trigger returns, so the action has to open it
    // without blocking until it is closed.
    run.action("actionTrustedKeys")->trigger();
    auto *window = run.window->findChild<QDialog *>("TrustedKeysWindow");
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Vertrauenswürdige Schlüssel"));
    const QAbstractItemModel *model = window->findChild<QTableView *>("keysTable")->model();
    QStringList titles;
    for (int column = 0; column < model->columnCount(); ++column)
        titles << model->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(titles, QStringList({"Benutzerkennung", "Fingerabdruck", "Läuft ab", "Herkunft"}));

    QStringList texts{window->findChild<QLabel *>("keysLabel")->text()};
    for (const QPushButton *button : window->findChildren<QPushButton *>())
        texts << button->text();
    // One label and three buttons. Without this count, a missing button would go unnoticed, since
    // the loop below checks just the texts it was given.
    QCOMPARE(texts.size(), 4);
    // The keys need to differ within this window only. Shortcuts belong to their own window, so
    // the main window may use the same letters.
    QList<QKeySequence> keys;
    for (const QString &text : texts) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(text));
        keys << key;
    }
}

void TestGerman::nothingIsCutOffAt800By500() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    sandbox.putCacheFile(":srv:dir:uImage-2.bin");
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-1.bin");
    // Two phones, so that the phone pop-up shows, with the longest status.
    AppRun run([](TestServices &services) {
        // The phones are attached before the watcher is handed over, so the window starts with
        // both. The last field says whether this account may open the phone; false on port 1-1.4.2
        // adds the long notice about missing access to the status line.
        services.phoneWatcherFactory = [] {
            auto watcher = std::make_unique<ScriptedPhoneWatcher>();
            using Mode = platform::AttachedPhone::Mode;
            watcher->attach({{QStringLiteral("1-1.4.2"), Mode::Flashing, 0x1d50, 0x6089, false},
                             {QStringLiteral("1-2"), Mode::Normal, 0x2b0e, 0x0a01, true}});
            return watcher;
        };
    });
    run.typeRepository("http://srv/dir");
    run.chooseRegion(2); // the longest title, and an empty table with its hint
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/uImage-3.bin"));
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/uImage-4.bin"));
    // The list's last download is the one tracked last, uImage-4, so the order of the two track()
    // calls decides which one fails. The four packages then differ in status: 1 is flashed, 2
    // cached, 3 loading and 4 failed.
    run.controller->session().downloads().downloadDidFailWithError(
        *run.controller->session().downloads().downloads().back(), "HTTP 404");
    run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin",
                     "http://srv/dir/uImage-3.bin", "http://srv/dir/uImage-4.bin"});
    run.window->resize(800, 500);
    run.window->show();
    // The window system may apply a new size later, so the size is polled rather than compared
    // once.
    QTRY_COMPARE(run.window->size(), QSize(800, 500));
    QVERIFY(run.window->minimumSizeHint().width() <= 800);
    QVERIFY(run.window->minimumSizeHint().height() <= 500);

    // Every label, button and the pop-up get at least the width their text
    // needs, with Remove under its longer title and the progress shown.
    run.controller->outlets().removeButton->setTitle(QStringLiteral("Cancel"));
    run.controller->outlets().flashProgress->setHidden(false);
    // The longer button title and the shown progress bar change the layout, which must be applied
    // before widths are measured.
    AppRun::settle();
    QList<QWidget *> widgets;
    for (QLabel *label : run.window->findChildren<QLabel *>())
        widgets << label;
    for (QPushButton *button : run.window->findChildren<QPushButton *>())
        widgets << button;
    widgets << run.region();
    for (const QWidget *widget : widgets) {
        // Visibility comes first, because the layout leaves hidden widgets out and their geometry
        // would prove nothing.
        QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
        QVERIFY2(widget->width() >= widget->sizeHint().width(), qPrintable(widget->objectName()));
        // mapTo() gives the widget's corner in window coordinates. A widget can have its full
        // width and still reach past the window's edge, which the width check alone would miss.
        QVERIFY2(run.window->rect().contains(
                     QRect(widget->mapTo(run.window.get(), QPoint()), widget->size())),
                 qPrintable(widget->objectName()));
    }

    // The status column holds each status word and its title.
    run.chooseRegion(3);
    const QStringList statuses = run.column("status");
    // Four distinct words in the column mean that each of the four packages has a status of its
    // own. An empty text would count as one of them, hence the next check.
    QCOMPARE(QSet<QString>(statuses.begin(), statuses.end()).size(), 4);
    QVERIFY2(!statuses.contains(QString()), qPrintable(statuses.join(',')));
    const QHeaderView *header = run.table()->horizontalHeader();
    // The base class is needed here: sizeHintForColumn() is public in QAbstractItemView but
    // protected in QTableView.
    const QAbstractItemView *view = run.table();
    QVERIFY(view->sizeHintForColumn(0) <= header->sectionSize(0));
    QVERIFY(header->sectionSizeHint(0) <= header->sectionSize(0));
}

void TestGerman::phoneStatusAndChoiceAreGerman() {
    using Mode = platform::AttachedPhone::Mode;
    Sandbox sandbox;
    // The application owns the watcher; this pointer lets the test change the phones later. It is
    // filled while the AppRun is constructed and may be used as long as the run lives.
    ScriptedPhoneWatcher *watcher = nullptr;
    AppRun run([&watcher](TestServices &services) {
        services.phoneWatcherFactory = [&watcher] {
            auto scripted = std::make_unique<ScriptedPhoneWatcher>();
            watcher = scripted.get();
            return scripted;
        };
    });
    const QLabel *status = run.window->findChild<QLabel *>("phoneStatus");
    const QComboBox *choice = run.window->findChild<QComboBox *>("phoneChoice");
    run.window->resize(800, 500);
    run.window->show();

    // Each attach() passes the complete list of phones, replacing the one before. The label is
    // read straight afterwards, so the controller has to answer the change before attach()
    // returns.
    watcher->attach({});
    QCOMPARE(status->text(), QStringLiteral("Kein Telefon angeschlossen"));
    watcher->attach({{QStringLiteral("1-1"), Mode::Flashing, 0x2b0e, 0x0a01, true}});
    QCOMPARE(status->text(), QStringLiteral("Telefon im Flash-Modus angeschlossen"));
    // Port 1-1 is marked as not openable and gets "(kein Zugriff)". For port 1-2 the pop-up adds
    // the USB identifiers as four hexadecimal digits each, 0x1d50 and 0x0a01 becoming "1d50:0a01".
    watcher->attach({{QStringLiteral("1-1"), Mode::Normal, 0x2b0e, 0x0a01, false},
                     {QStringLiteral("1-2"), Mode::Flashing, 0x1d50, 0x0a01, true}});
    QCOMPARE(status->text(),
             QStringLiteral("2 Telefone angeschlossen – wählen Sie eines; das an 1-1 darf dieses "
                            "Benutzerkonto nicht öffnen – siehe „USB access“ in der README"));
    QCOMPARE(choice->itemText(0), QStringLiteral("Normalmodus, Anschluss 1-1 (kein Zugriff)"));
    QCOMPARE(choice->itemText(1), QStringLiteral("Flash-Modus, Anschluss 1-2, 1d50:0a01"));
    QCOMPARE(run.window->findChild<QLabel *>("phoneLabel")->text(), QStringLiteral("Telefo&n:"));
    QCOMPARE(choice->accessibleName(), QStringLiteral("Telefon"));

    // The longest line wraps within the window beside the pop-up.
    AppRun::settle();
    // A label that did not wrap would ask for more width and could push the window beyond the size
    // it was given.
    QCOMPARE(run.window->size(), QSize(800, 500));
    QVERIFY(choice->isVisible());
    QVERIFY(choice->width() >= choice->sizeHint().width());
    // heightForWidth() is the height the wrapped text needs at the label's present width; with
    // less, its last lines would be cut off.
    QVERIFY(status->height() >= status->heightForWidth(status->width()));
    QVERIFY(run.window->rect().contains(
        QRect(choice->mapTo(run.window.get(), QPoint()), choice->size())));
}

void TestGerman::alertsAreGerman() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    AppRun run;
    run.typeRepository("http://srv/dir");
    run.chooseRegion(3);
    run.selectRow(0);
    // The answer 0 declines the removal. The copy made below needs the file to be still in the
    // cache.
    run.desktop.alertAnswers = {0};
    run.button("removeButton")->click();

    QVERIFY(QFile::copy(sandbox.cacheFolder() + "/:srv:dir:uImage-1.bin",
                        sandbox.cacheHome() + "/file-1.bin"));
    // Added once, then again, then a file that is not there.
    const QString added = sandbox.cacheHome() + "/file-1.bin";
    const QString missing = sandbox.cacheHome() + "/missing.bin";
    // One answer for each of the three add() calls. The first adds the file without an alert, so
    // the calls contribute two alerts; with the removal before them and the failed refresh after
    // them that makes four.
    run.desktop.openPanelAnswers = {added, added, missing};
    for (int i = 0; i < 3; ++i)
        run.add();

    // An empty result carries no error text, which leads to the "unbekannter Fehler" wording
    // without touching the network.
    run.services.scriptedFetch = [](const QUrl &) { return platform::FetchResult{}; };
    run.button("refreshButton")->click();
    // The refresh ends after click() has returned, so its alert is there only once the controller
    // has stopped refreshing.
    QTRY_VERIFY(!run.controller->refreshing());

    const QString title = QStringLiteral("Quorvel Flasher");
    QCOMPARE(run.desktop.alerts.size(), 4);
    const std::tuple<QString, QString, QString> expected[] = {
        {"Wollen Sie http://srv/dir/uImage-1.bin wirklich aus dem Cache löschen?", "OK",
         "Abbrechen"},
        {"Bereits im Cache vorhanden: " + added, "OK", ""},
        {missing + " kann nicht hinzugefügt werden", "OK", ""},
        {"Zugriff auf http://srv/dir nicht möglich: unbekannter Fehler", "OK", ""},
    };
    for (int i = 0; i < 4; ++i) {
        const FakeDesktop::Alert &alert = run.desktop.alerts.at(i);
        QCOMPARE(alert.title, title);
        QCOMPARE(alert.message, std::get<0>(expected[i]));
        QCOMPARE(alert.defaultButton, std::get<1>(expected[i]));
        QCOMPARE(alert.alternateButton, std::get<2>(expected[i]));
    }
}

void TestGerman::flashJobSpeaksGermanWhileTheToolsOutputStaysAsItWasWritten() {
    Sandbox sandbox;
    sandbox.putCacheFile(bootLoaderFile, 1000);
    TestBundle bundle;
    AppRun run;
    const QByteArray toolSays = "No DFU capable USB device found\n";
    // The script takes the output as hexadecimal digits, so the spaces and the newline in it
    // cannot be mistaken for the script's own. Exit code 1 makes the job fail.
    useStandIn(run, bundle, "out " + toolSays.toHex() + "\nexit 1\n");
    run.typeRepository("http://srv/dir");
    run.chooseRegion(1);
    run.selectRow(0);
    run.window->show();
    run.desktop.checkBoxAnswers = {false}; // the write alone, without a copy first
    QVERIFY(flashAndWait(run));

    QCOMPARE(run.desktop.alerts.size(), 2);
    const FakeDesktop::Alert &asked = run.desktop.alerts.at(0);
    QCOMPARE(asked.checkBox,
             QStringLiteral("Zuerst eine Kopie des jetzigen Inhalts der Partition behalten"));
    QCOMPARE(asked.title, QStringLiteral("Zugriff auf das Quorvel"));
    // Just the start is compared, as the message goes on after the blank line.
    QVERIFY2(asked.message.startsWith("Wollen Sie wirklich eine neue Abbilddatei flashen?\n"
                                      "Das kann Ihr Gerät beschädigen!\n\n"),
             qPrintable(asked.message));
    QCOMPARE(asked.defaultButton, QStringLiteral("OK"));
    QCOMPARE(asked.alternateButton, QStringLiteral("Abbrechen"));
    const FakeDesktop::Alert &failed = run.desktop.alerts.at(1);
    QCOMPARE(failed.title, QStringLiteral("Zugriff auf das Quorvel"));
    QVERIFY2(failed.message.startsWith("Das Flashen ist fehlgeschlagen."),
             qPrintable(failed.message));
    // The tool gets no locale of the application's, and its output is shown
    // as it came.
    QCOMPARE(run.logView()->toPlainText(), QString::fromLatin1(toolSays));
    QFile environment(bundle.resourceFile(QStringLiteral("environ")));
    QVERIFY(environment.open(QIODevice::ReadOnly));
    QCOMPARE(environment.readAll(),
             "LD_LIBRARY_PATH=" + QFile::encodeName(bundle.resourcePath()) + '\0');

    useStandIn(run, bundle, "exit 0\n");
    QVERIFY(flashAndWait(run));
    // The German run still records the flash under the English title, where the lookup of the
    // status column finds it.
    QCOMPARE(Sandbox::flashHistoryEntry("Boot loader"), std::optional<QString>(bootLoaderFile));
    QCOMPARE(run.column("status"), QStringList{"Geflasht"});

    // The test itself holds the phone's lock while the next flash is tried, so `other` must stay
    // alive until then. The holder named in the refusal is therefore this very process.
    const platform::PhoneClaim other = run.services.claimPhone(QString());
    QVERIFY(other.lock);
    QVERIFY(flashAndWait(run));
    // The failed flash gave two alerts and the successful one its confirmation, which makes three.
    // This attempt adds two more, so the refusal is at index 4.
    QCOMPARE(run.desktop.alerts.size(), 4 + 1); // its confirmation, and the refusal
    QCOMPARE(run.desktop.alerts.at(4).message,
             QStringLiteral("Das Flashen hat nicht begonnen: Ein anderes Programm (Prozess %1) "
                            "verwendet das Telefon. Warten Sie, bis es fertig ist, und versuchen "
                            "Sie es dann erneut.")
                 .arg(::getpid()));
}

void TestGerman::toolSaysTheSameInGermanAsInEnglish() {
#ifndef FWXFER_PATH
    QSKIP("built without fwxfer");
#else
    // Runs the tool with an option it does not know, which makes it print its usage and end
    // without needing a phone. LC_ALL is set besides LANG because it overrides any LC_ variable
    // inherited from the environment.
    const auto helpUnder = [](const QString &language) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), language);
        environment.insert(QStringLiteral("LC_ALL"), language);
        tool.setProcessEnvironment(environment);
        // Merged, so that the comparison covers the text whichever of the two channels it is
        // written to.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(FWXFER_PATH), {QStringLiteral("--no-such-option")});
        return tool.waitForFinished() ? tool.readAll() : QByteArray();
    };
    const QByteArray english = helpUnder(QStringLiteral("C"));
    // A tool that fails to start or to finish yields an empty array. This check keeps two empty
    // results from passing as equal.
    QVERIFY(english.contains("Usage: fwxfer"));
    QCOMPARE(helpUnder(QStringLiteral("de_DE.UTF-8")), english);
#endif
}

// The built application, started and ended by SIGTERM under a German
// locale: nothing is logged at start, and the quit names the signal in
// English.
void TestGerman::logStaysEnglishAndQuiet() {
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    // Qt warns on standard error about a runtime folder that others may enter, and such a warning
    // would break the exact comparison at the end.
    QVERIFY(
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Private folders keep the user's cache and settings out of the test. They also keep this
    // start from meeting the socket of an application that is already running.
    for (const char *variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(variable), home.path());
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(QStringLiteral(QF_BUILD_ROOT "/bin/quorvel-flasher"), {});
    // The socket of later starts is there once the window is about to show.
    QVERIFY(QTest::qWaitFor([&home] { return QFile::exists(home.filePath("org.quorvel.Flasher")); },
                            30000));
    // Leaves start-up time to settle after the socket appears. Anything it logs in that span still
    // counts, as standard error is read from the beginning.
    QTest::qWait(500);
    application.terminate();
    QVERIFY(application.waitForFinished(30000));
    // Exit code 0 shows that the application handled the signal and quit in an orderly way.
    QCOMPARE(application.exitCode(), 0);
    // This is the whole of standard error, so one extra line from start-up fails the test. The
    // signal's name has to stay "Terminated", although the C library can translate such names
    // under a German locale.
    QCOMPARE(application.readAllStandardError(),
             QByteArray("quorvel.flasher: quitting on Terminated\n"));
}

// The tests show real widgets, so this main function creates a full QApplication before it runs
// them.
QTEST_MAIN(TestGerman)
#include "test_german.moc"
