// Control enabling and menu validation through the real window, for every
// state the rules tell apart.
#include "Harness.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCompleter>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// Drives the real window and the controller behind it, and checks which buttons, menu items, list
// entries and table rows result. The tests put files into a Sandbox cache first and then start an
// AppRun, so the files are there when the application starts. They go on to choose a region and
// type or pick a repository, and several call AppRun::settle before they read the outcome. The
// three URLs here belong to the first test, which caches the first and the third and leaves the
// second without a file.
const QString cachedA = QStringLiteral("http://srv/dir/uImage-1.bin");
const QString plainB = QStringLiteral("http://srv/dir/uImage-2.bin");
const QString cachedC = QStringLiteral("http://srv/dir/uImage-3.bin");
// Table rows in display order: C, B, A.

class NamedItem : public platform::MenuItem {
  public:
    // Carries an action name and nothing else, so validateMenuItem can be asked about names that
    // no menu of the window holds.
    explicit NamedItem(QString action) : action_(std::move(action)) {}
    QString action() const override { return action_; }

  private:
    QString action_;
};

} // namespace

class TestControls : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of its data, so no flash
    // history is carried from one row to the next.
    void init() { Sandbox::clearFlashHistory(); }
    void buttonsAndMenuFollowSelectionCacheDownloadsAndFlashJob_data();
    void buttonsAndMenuFollowSelectionCacheDownloadsAndFlashJob();
    void menuItemsOtherThanLoadAndFlashAreAlwaysEnabled();
    void openingAMenuValidatesItsItems();
    void refreshFollowsTheTypedRepositoryText_data();
    void refreshFollowsTheTypedRepositoryText();
    void choosingARepositoryFromTheListRefiltersTheTable();
    void typedRepositoryTextReachesTheControllerUnchanged_data();
    void typedRepositoryTextReachesTheControllerUnchanged();
};

void TestControls::buttonsAndMenuFollowSelectionCacheDownloadsAndFlashJob_data() {
    // -1 leaves the table without a selection. Otherwise 0 is cachedC, 1 is plainB and 2 is
    // cachedA.
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("downloads");
    QTest::addColumn<bool>("flashing");
    QTest::addColumn<bool>("stale");
    // Stands for the button and the menu item alike, as does the flash column: the test compares
    // both with the same value.
    QTest::addColumn<bool>("load");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("removeTitle");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<bool>("busy");

    const QStringList none;
    // clang-format off
    //                                              row downloads flashing stale   load   remove title      flash  busy
    QTest::newRow("nothing selected")              << -1 << none << false << false << false << false << "Uncache" << false << false;
    QTest::newRow("nothing selected, flashing")    << -1 << none << true  << false << false << false << "Uncache" << false << true;
    QTest::newRow("nothing selected, downloading") << -1 << QStringList{plainB} << false << false << false << false << "Uncache" << false << true;
    // A package that is not cached can only be loaded, and the next row shows that a running flash
    // job does not prevent that.
    QTest::newRow("not cached")                    <<  1 << none << false << false << true  << false << "Uncache" << false << false;
    QTest::newRow("not cached, flashing")          <<  1 << none << true  << false << true  << false << "Uncache" << false << true;
    QTest::newRow("cached")                        <<  2 << none << false << false << false << true  << "Uncache" << true  << false;
    // The running job rules out a second flash, while the cached file can still be removed.
    QTest::newRow("cached, flashing")              <<  2 << none << true  << false << false << true  << "Uncache" << false << true;
    // A download of another package turns on the progress display but leaves the buttons of the
    // selected row as they were.
    QTest::newRow("cached, another downloads")     <<  2 << QStringList{plainB} << false << false << false << true << "Uncache" << true << true;
    // For the package being downloaded the remove button turns into Cancel, and Load is off so
    // that the download cannot be started twice.
    QTest::newRow("downloading")                   <<  1 << QStringList{plainB} << false << false << false << true << "Cancel" << false << true;
    // The file of cachedC is in the cache, but while its download runs it counts as partial: Flash
    // stays off and the button cancels.
    QTest::newRow("downloading, partial file")     <<  0 << QStringList{cachedC} << false << false << false << true << "Cancel" << false << true;
    QTest::newRow("downloading, flashing")         <<  0 << QStringList{cachedC} << true << false << false << true << "Cancel" << false << true;
    // URLs are compared with regard to letter case, so the download in capitals is not that of
    // plainB. The row can still be loaded, although the window shows that it is busy.
    QTest::newRow("download in other letter case") <<  1 << QStringList{plainB.toUpper()} << false << false << true << false << "Uncache" << false << true;
    // Row 2 is cached, yet the buttons are expected as for a package without a file. The table is
    // filtered again and the buttons are updated before events have settled, and Remove and Flash
    // must not be offered in that state.
    QTest::newRow("row selected, rows stale")      <<  2 << none << false << true  << true  << false << "Uncache" << false << false;
    // clang-format on
}

void TestControls::buttonsAndMenuFollowSelectionCacheDownloadsAndFlashJob() {
    QFETCH(int, row);
    QFETCH(QStringList, downloads);
    QFETCH(bool, flashing);
    QFETCH(bool, stale);
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    sandbox.putCacheFile(":srv:dir:uImage-3.bin");
    AppRun run;
    run.chooseRegion(3);
    // Shows packages of every repository and is also the reason why Refresh is off at the end of
    // the test.
    run.typeRepository("All known");
    run.setPackages({cachedA, plainB, cachedC});
    // Secures the row numbers used in the data: with another sort order the rows would select
    // other packages.
    QCOMPARE(run.column("package"), QStringList({cachedC, plainB, cachedA}));

    // The session takes ownership of each fake download, which has to be tracked before the filter
    // call below brings it to the controls.
    for (const QString &url : downloads)
        run.controller->session().downloads().track(std::make_unique<FakeDownload>(url));
    if (flashing) {
        run.services.scriptTasks = true; // the job's tool is never started
        QString readBackError;
        // A start that fails would leave the flashing rows without a job, so it is checked here
        // and not noticed only by the wrong button states.
        QVERIFY(run.controller->session().station().start({FlashTarget(), std::nullopt, false},
                                                          readBackError));
    }
    if (row >= 0)
        run.selectRow(row);
    run.controller->filter(); // how downloads reach the controls
    AppRun::settle();
    // Events are deliberately not settled after this second filter call, because settling would
    // end the state to be tested.
    if (stale) {
        run.controller->filter();
        run.controller->updateButtons();
    }

    // QTEST compares with the column of that name in the current row, so these columns need no
    // QFETCH.
    QTEST(run.button("loadButton")->isEnabled(), "load");
    QTEST(run.button("removeButton")->isEnabled(), "remove");
    QTEST(run.controller->outlets().removeButton->title(), "removeTitle");
    // The accessible name has to change together with the title; otherwise a screen reader would
    // still say Uncache when the button cancels.
    QTEST(
        QAccessible::queryAccessibleInterface(run.button("removeButton"))->text(QAccessible::Name),
        "removeTitle");
    QTEST(run.button("flashButton")->isEnabled(), "flash");
    // isHidden tells whether the widget itself was hidden. isVisible would also be false whenever
    // the window is not shown.
    QTEST(!run.progress()->isHidden(), "busy");
    QTEST(run.action("actionLoad")->isEnabled(), "load");
    QTEST(run.action("actionFlash")->isEnabled(), "flash");
    for (const char *other : {"actionAdd", "actionGo", "actionQuit"})
        QVERIFY2(run.action(other)->isEnabled(), other);
    QVERIFY(!run.button("refreshButton")->isEnabled()); // "All known"
}

void TestControls::menuItemsOtherThanLoadAndFlashAreAlwaysEnabled() {
    Sandbox sandbox;
    AppRun run;
    // Nothing is selected after the start, so Load is off, and the menu items for load and flash
    // must be refused as well.
    QVERIFY(!run.button("loadButton")->isEnabled());
    QVERIFY(!run.controller->validateMenuItem(NamedItem("load:")));
    QVERIFY(!run.controller->validateMenuItem(NamedItem("flash:")));
    // The name has to match exactly, with its letter case and colon: "Load:", "load" and even an
    // empty name count as other items and stay enabled.
    for (const char *action :
         {"add:", "go:", "remove:", "refresh:", "filter:", "Load:", "load", ""})
        QVERIFY2(run.controller->validateMenuItem(NamedItem(action)), action);
}

void TestControls::openingAMenuValidatesItsItems() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    AppRun run;
    run.window->show();
    run.chooseRegion(3);
    run.typeRepository("http://srv/dir");
    run.selectRow(0);
    QAction *load = run.action("actionLoad");
    QAction *flash = run.action("actionFlash");
    // The only row is a cached package, so these are the right states before they are falsified.
    QVERIFY(!load->isEnabled() && flash->isEnabled());

    // Both states are set wrong by hand, so the right values further down can only come from the
    // validation when the menu opens.
    load->setEnabled(true);
    flash->setEnabled(false);
    QMenu *menu = run.window->findChild<QMenu *>("menuPackage");
    // popup() does not block, unlike exec(), and sends aboutToShow before it returns, so the
    // states can be checked right after it.
    menu->popup(QPoint(0, 0));
    QVERIFY(!load->isEnabled());
    QVERIFY(flash->isEnabled());
    // Closes the menu, which would otherwise still be open when the window is destroyed.
    menu->hide();
}

void TestControls::refreshFollowsTheTypedRepositoryText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("repository") << "http://srv/dir" << true;
    // Only the start of the text is looked at, so a scheme without a host is enough.
    QTest::newRow("scheme only") << "http://" << true;
    QTest::newRow("All known") << "All known" << false;
    QTest::newRow("capital scheme") << "HTTP://srv/dir" << false;
    QTest::newRow("secure scheme") << "https://srv/dir" << true;
    QTest::newRow("capital secure scheme") << "HTTPS://srv/dir" << false;
    QTest::newRow("other scheme") << "ftp://srv/dir" << false;
    // The text is not trimmed: a blank in front means that it no longer starts with the scheme.
    QTest::newRow("leading blank") << " http://srv/dir" << false;
    QTest::newRow("one slash") << "http:/srv/dir" << false;
}

void TestControls::refreshFollowsTheTypedRepositoryText() {
    QFETCH(QString, text);
    Sandbox sandbox;
    AppRun run;
    QLineEdit *edit = run.repositoryView()->lineEdit();
    // Emptied with keys as a user would do it, so the controller learns of the change in the
    // ordinary way; without text Refresh is off.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QVERIFY(!run.button("refreshButton")->isEnabled());
    QTest::keyClicks(edit, text);

    QTEST(run.button("refreshButton")->isEnabled(), "enabled");
    QCOMPARE(run.controller->outlets().repositoryView->stringValue(), text);
    QCOMPARE(run.repositoryView()->count(), 10); // typing adds no list entry
    // An editable combo box adds the typed text to its list on Return by default, so the count is
    // checked again after the key.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(run.repositoryView()->count(), 10);
}

void TestControls::choosingARepositoryFromTheListRefiltersTheTable() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    sandbox.putCacheFile(":images.quorvel.example:releases:uImage-2.bin");
    AppRun run;
    run.chooseRegion(3);
    QCOMPARE(run.column("package"), QStringList{"uImage-2.bin"}); // the first URL's image

    // The folder is in the list because the cache holds a file from it.
    run.repositoryView()->setCurrentIndex(run.repositoryView()->findText("http://srv/dir"));
    AppRun::settle();
    QCOMPARE(run.column("package"), QStringList{"uImage-1.bin"});
    QVERIFY(run.button("refreshButton")->isEnabled());

    // The first entry stands for no single repository: both cached images are shown and there is
    // nothing to refresh.
    run.repositoryView()->setCurrentIndex(0);
    AppRun::settle();
    QCOMPARE(run.column("package").size(), 2);
    QVERIFY(!run.button("refreshButton")->isEnabled());
}

void TestControls::typedRepositoryTextReachesTheControllerUnchanged_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offered");         // list entries the pop-up offers
    QTest::addColumn<QStringList>("kernels"); // the table's package column
    // The cache holds a kernel in ".../re" and one in ".../releases"; the
    // first folder joins the list, so it is offered too.
    const QStringList both = {"http://images.quorvel.example/releases/uImage-2.bin",
                              "http://images.quorvel.example/re/uImage-1.bin"};
    // "re" is also the start of "releases". The pop-up offers both, but the table must show the
    // kernel of the folder typed and not that of the longer name.
    QTest::newRow("a listed URL that starts another")
        << "http://images.quorvel.example/re" << 2 << QStringList{"uImage-1.bin"};
    // Text with a valid scheme that names no known folder leaves the table empty, though four
    // entries start with it.
    QTest::newRow("start of a URL several share")
        << "http://images.quorvel.example/" << 4 << QStringList{};
    QTest::newRow("start of All known") << "All" << 1 << both;
    // The pop-up respects letter case and offers nothing. The table shows both kernels, since text
    // without a lower-case http or https scheme does not narrow it; the next row relies on the
    // same rule.
    QTest::newRow("All known in lower case") << "all known" << 0 << both;
    QTest::newRow("listed URL in capitals")
        << "HTTP://IMAGES.QUORVEL.EXAMPLE/RELEASES" << 0 << both;
    QTest::newRow("a listed URL") << "http://images.quorvel.example/releases" << 1
                                  << QStringList{"uImage-2.bin"};
}

void TestControls::typedRepositoryTextReachesTheControllerUnchanged() {
    QFETCH(QString, text);
    Sandbox sandbox;
    sandbox.putCacheFile(":images.quorvel.example:re:uImage-1.bin");
    sandbox.putCacheFile(":images.quorvel.example:releases:uImage-2.bin");
    AppRun run;
    run.window->show();
    run.chooseRegion(3);
    QLineEdit *edit = run.repositoryView()->lineEdit();
    edit->setFocus();
    // Cleared before the spy exists, so this change is not among the signals counted below.
    edit->clear();
    // The controller reads the text at each change signal: the signal's
    // argument is what it sees.
    QSignalSpy changes(run.repositoryView(), &QComboBox::editTextChanged);

    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
    // Completion within the line would add the rest of an entry as selected text.
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(changes.size(), text.size());
    // Each signal has to carry just what was typed so far: for "All" that is "A", "Al" and "All".
    for (int i = 0; i < changes.size(); ++i)
        QCOMPARE(changes.at(i).at(0).toString(), text.left(i + 1)); // nothing completed
    AppRun::settle();
    QTEST(run.column("package"), "kernels");
    QCompleter *completer = run.repositoryView()->completer();
    QVERIFY(completer);
    QCOMPARE(completer->completionMode(), QCompleter::PopupCompletion);
    QTEST(completer->completionCount(), "offered");

    // Ending the edit does not swap in a list entry either.
    completer->popup()->hide();
    // Return and the loss of focus both end the edit, and either could make a combo box take over
    // a similar entry.
    QTest::keyClick(edit, Qt::Key_Return);
    edit->clearFocus();
    AppRun::settle();
    QCOMPARE(edit->text(), text);
    QCOMPARE(run.controller->outlets().repositoryView->stringValue(), text);
    // The index has to be that of the entry equal to the text, or -1 if there is none, as for "all
    // known".
    QCOMPARE(run.repositoryView()->currentIndex(),
             run.repositoryView()->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Creates a QApplication, which the widgets used here need.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
