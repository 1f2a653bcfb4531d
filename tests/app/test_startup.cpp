// Start-up of the application: the cache folder, the catalogue and the
// repository list it builds, the window it shows, and how it ends.
#include "Harness.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Sets an environment variable, or unsets it for a null value, and puts the
// old value back at the end of the scope.
class ScopedEnvironment {
  public:
    // Members are initialised in declaration order, so had_ and old_ take the previous state
    // before the body changes the variable.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        // A null array and an empty one mean different things here: QByteArray() removes the
        // variable, while QByteArray("") sets it to an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment() {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so only
        // had_ tells whether to restore it or remove it again.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object. The callers pass string
    // literals, which do.
    const char *name_;
    bool had_;
    QByteArray old_;
};

// Answers the repository list as the controller does and counts the refills
// of the combo box: each one asks for the number of entries once.
class CountingController : public AppController {
  public:
    using AppController::AppController;
    // The count goes up in a const method, which is why refills is mutable.
    int numberOfItemsInComboBox() const override {
        ++refills;
        return AppController::numberOfItemsInComboBox();
    }
    mutable int refills = 0;
};

// A file with these exact bytes as its name, for the scope's life. Qt cannot
// remove it itself: it reaches files by decoded names.
class RawFile {
  public:
    RawFile(const QString &folder, const QByteArray &name)
        : path_(QFile::encodeName(folder) + '/' + name) {
        // The POSIX call takes the bytes as they are, with no decoding in between. The folder must
        // already exist, or open fails and the test run is aborted.
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            ::close(fd);
        else
            qFatal("cannot create %s", path_.constData());
    }
    ~RawFile() { ::unlink(path_.constData()); }
    // A copy would unlink the same path at the end of its own life, while the first object still
    // needs the file.
    RawFile(const RawFile &) = delete;
    RawFile &operator=(const RawFile &) = delete;

  private:
    QByteArray path_;
};

} // namespace

// A test makes its Sandbox first, then puts files into the cache folder, and only then starts the
// application, because start-up is when the folder is read. Changes made later show up after
// loadCached().
class TestStartup : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls init() before each test function and before each data row, so no row sees the
    // flash history of the one before.
    void init() { Sandbox::clearFlashHistory(); }
    void firstStartCreatesTheCacheFolderAndShowsTheDefaults();
    void defaultRepositoriesAreHttpFoldersUnderTheExampleDomain();
    void startWithCachedImagesBuildsTheCatalogueFromTheirNames();
    void startAddsEachNewRepositoryFolderOnceAfterTheDefaults();
    void repositoryGivenAtStartIsShownAndListedOnce_data();
    void repositoryGivenAtStartIsShownAndListedOnce();
    void windowShowsTheApplicationIcon();
    void cacheFolderIsCreatedWithItsParents_data();
    void cacheFolderIsCreatedWithItsParents();
    void cacheFolderThatCannotBeCreatedListsNothing();
    void cacheFileWhoseNameIsNotUtf8IsSkippedAndLoggedOncePerStart();
    void manyNewRepositoryFoldersRefillTheListOnce();
    void cacheFolderDeletedWhileRunningEmptiesTheCatalogue();
    void regionPopUpOffersFivePartitionsWithStableTitles();
    void windowFitsAtTheSmallSizeAndNamesEveryControl();
    void keyboardReachesTheControlsInReadingOrder();
    void quitClosesTheWindowAndClosingTheWindowEndsTheApplication();
};

void TestStartup::firstStartCreatesTheCacheFolderAndShowsTheDefaults() {
    Sandbox sandbox;
    // The folder must be missing before AppRun is built, otherwise the check after it would not
    // prove that start-up created it.
    QVERIFY(!QFileInfo::exists(sandbox.cacheFolder()));
    AppRun run;

    QVERIFY(QFileInfo(sandbox.cacheFolder()).isDir());
    // The controller's path ends in a slash and the sandbox's does not, hence the added "/".
    QCOMPARE(run.controller->cacheFolder(), sandbox.cacheFolder() + "/");
    QVERIFY(run.controller->session().catalogue().packages().isEmpty());
    // Ten entries are the "All known" entry at index 0 and nine addresses after it.
    QCOMPARE(run.controller->session().catalogue().repositories().size(), 10);
    QCOMPARE(run.repositoryView()->count(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(run.repositoryView()->itemText(i),
                 run.controller->session().catalogue().repositories().at(i));
    // The text shown is entry 1, the first real address, and not "All known" at entry 0.
    QCOMPARE(run.repositoryView()->currentText(),
             run.controller->session().catalogue().repositories().at(1));
    QCOMPARE(run.repositoryView()->currentIndex(), -1); // only the text is set

    QCOMPARE(run.table()->model()->rowCount(), 0);
    QVERIFY(run.button("refreshButton")->isEnabled());
    // Load, Uncache and Flash act on an image, and the table is empty. Refresh, Add, Go and Quit
    // need none and stay enabled.
    QVERIFY(!run.button("loadButton")->isEnabled());
    QVERIFY(!run.button("removeButton")->isEnabled());
    QVERIFY(!run.button("flashButton")->isEnabled());
    QCOMPARE(run.controller->outlets().removeButton->title(), QStringLiteral("Uncache"));
    QVERIFY(run.progress()->isHidden());
    QVERIFY(!run.action("actionLoad")->isEnabled());
    QVERIFY(!run.action("actionFlash")->isEnabled());
    QVERIFY(run.action("actionAdd")->isEnabled());
    QVERIFY(run.action("actionGo")->isEnabled());
    QVERIFY(run.action("actionQuit")->isEnabled());
}

void TestStartup::defaultRepositoriesAreHttpFoldersUnderTheExampleDomain() {
    Sandbox sandbox;
    AppRun run;
    const QStringList defaults = run.controller->session().catalogue().repositories().list();

    QCOMPARE(defaults.at(0), QStringLiteral("All known"));
    // A set drops duplicates, so a size of ten proves that no default is listed twice.
    QCOMPARE(QSet<QString>(defaults.begin(), defaults.end()).size(), 10);
    // The loop starts at 1 because entry 0 is a label and not a URL.
    for (int i = 1; i < 10; ++i) {
        const QString &url = defaults.at(i);
        QVERIFY2(url.startsWith("http://"), qPrintable(url));
        QVERIFY2(!url.endsWith("/"), qPrintable(url));
        // The top-level domain .example is reserved, so a default address cannot lead to a real
        // server.
        QVERIFY2(QUrl(url).host().endsWith(".example"), qPrintable(url));
        // The comparison works in both directions: entries 6 and 7 must end in the listing's sort
        // query, and the other addresses must not.
        QCOMPARE(url.endsWith("/?C=M;O=D"), i == 6 || i == 7);
    }
}

void TestStartup::startWithCachedImagesBuildsTheCatalogueFromTheirNames() {
    Sandbox sandbox;
    const QStringList names = {
        ":srv:dir:uImage-1.bin",       // repository image
        "rootfs.jffs2",                // imported image
        ":srv:img:?C=M;O=D:splash.gz", // sorted listing folder
        ":srv:81:img:u-boot-2.bin",    // the port becomes a folder
        ":srv:dir:",                   // identifier with a final "/"
        "local:name.bin",              // ":" in a local name comes back as "/"
        ":x-long.bin",                 // a local name starting with ":"
        "12345678",                    // eight characters are enough
        "a:b.bin",
        ":x.bin",
        "1234567", // seven characters or fewer
        ".directory",
        ".hidden-settings-file",
    };
    for (const QString &name : names)
        sandbox.putCacheFile(name);
    // A name starting with ":" is a resource path to Qt unless made absolute.
    QVERIFY(QDir().mkdir(sandbox.cacheFolder() + "/:srv:sub:folder"));
    // All entries have to be in place by now, as the catalogue checked below is the one built
    // during start-up.
    AppRun run;

    // Nine identifiers remain from the thirteen files and one folder. The subfolder is listed like
    // a file, since its name follows the same pattern.
    const QStringList expected = {
        "http://srv/dir/uImage-1.bin",
        "file://rootfs.jffs2",
        "http://srv/img/?C=M;O=D/splash.gz",
        "http://srv/81/img/u-boot-2.bin",
        "http://srv/dir/",
        "file://local/name.bin",
        "http://x-long.bin",
        "file://12345678",
        "http://srv/sub/folder",
    };
    // Both lists are sorted before the comparison, so the test does not depend on the order in
    // which the folder is read.
    QStringList catalogue = run.controller->session().catalogue().packages().list();
    catalogue.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(catalogue, sortedExpected);

    for (const QString &identifier : expected)
        QVERIFY2(run.controller->cached(identifier), qPrintable(identifier));
    // An identifier that was never stored must answer false, otherwise the loop above would prove
    // nothing.
    QVERIFY(!run.controller->cached("http://srv/dir/uImage-9.bin"));
    QVERIFY(!run.button("loadButton")->isEnabled());
    QVERIFY(!run.button("flashButton")->isEnabled());
}

void TestStartup::startAddsEachNewRepositoryFolderOnceAfterTheDefaults() {
    Sandbox sandbox;
    for (const char *name :
         {":srv:dir:uImage-1.bin", ":srv:dir:uImage-2.bin", ":srv:dir:", ":srv:81:img:u-boot-2.bin",
          ":x-long.bin", ":images.quorvel.example:releases:uImage-3.bin", "rootfs.jffs2",
          "file:name.bin"})
        sandbox.putCacheFile(name);
    AppRun run;
    const QStringList repositories = run.controller->session().catalogue().repositories().list();

    QCOMPARE(repositories.size(), 13);
    QCOMPARE(repositories.at(1), QStringLiteral("http://images.quorvel.example/releases"));
    // Entries from index 10 on are the added ones. They are sorted because their order among
    // themselves is not part of the check.
    QStringList added = repositories.mid(10);
    added.sort();
    QCOMPARE(added, QStringList({"http:/", "http://srv/81/img", "http://srv/dir"}));
    QCOMPARE(run.repositoryView()->count(), 13);
    for (int i = 0; i < 13; ++i)
        QCOMPARE(run.repositoryView()->itemText(i), repositories.at(i));
    QCOMPARE(run.repositoryView()->currentText(), repositories.at(1));

    // A second scan finds the same folders again and must neither repeat nor reorder them.
    run.controller->loadCached();
    QCOMPARE(run.controller->session().catalogue().repositories().list(), repositories);
}

void TestStartup::repositoryGivenAtStartIsShownAndListedOnce_data() {
    QTest::addColumn<QString>("repository");
    // True when showing the repository must append an entry, false when the list already holds the
    // same text.
    QTest::addColumn<bool>("added");
    QTest::addColumn<QStringList>("kernels"); // the table's package column

    QTest::newRow("new") << "http://127.0.0.1:8000/images" << true << QStringList{};
    QTest::newRow("a default") << "http://images.quorvel.example/testing" << false << QStringList{};
    QTest::newRow("a cache folder") << "http://srv/dir" << false << QStringList{"uImage-1.bin"};
    // Repositories are compared as text, so the final slash makes this a new entry, although it
    // shows the same image as the row above.
    QTest::newRow("a cache folder with a final slash")
        << "http://srv/dir/" << true << QStringList{"uImage-1.bin"};
}

void TestStartup::repositoryGivenAtStartIsShownAndListedOnce() {
    QFETCH(QString, repository);
    QFETCH(bool, added);
    QFETCH(QStringList, kernels);
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    sandbox.putCacheFile(":other:uImage-2.bin");
    AppRun run;
    QStringList expected = run.controller->session().catalogue().repositories().list();
    QCOMPARE(expected.size(), 12); // the defaults and the two cache folders
    if (added)
        expected << repository;

    for (int i = 0; i < 2; ++i) { // a second time adds nothing more
        run.controller->showRepository(repository);
        AppRun::settle();
    }
    run.chooseRegion(3);
    QCOMPARE(run.controller->session().catalogue().repositories().list(), expected);
    QCOMPARE(run.repositoryView()->count(), expected.size());
    // The last entry is the repository itself when it was added, and otherwise the last of the two
    // cache folders.
    QCOMPARE(run.repositoryView()->itemText(expected.size() - 1), expected.last());
    QCOMPARE(run.repositoryView()->currentText(), repository);
    QCOMPARE(run.column("package"), kernels);
    QVERIFY(run.button("refreshButton")->isEnabled());
}

void TestStartup::windowShowsTheApplicationIcon() {
    Sandbox sandbox;
    AppRun run;
    // The built-in copy draws, so the window has an icon without an
    // installed one too.
    const QIcon builtIn(":/icons/org.quorvel.Flasher.svg");
    // An icon made from a file name is not null even if the file cannot be read, so only a drawn
    // pixmap proves that the resource works.
    QVERIFY(!builtIn.pixmap(48).isNull());
    const QIcon icon = run.window->windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(48).size(), QSize(48, 48));
    // This check runs only where the icon is installed in the current theme; elsewhere the size
    // check above has to do.
    if (QIcon::hasThemeIcon("org.quorvel.Flasher"))
        QCOMPARE(icon.name(), QStringLiteral("org.quorvel.Flasher"));
}

void TestStartup::cacheFolderIsCreatedWithItsParents_data() {
    QTest::addColumn<QByteArray>("cacheHome"); // null: unset; "%1" stands for a scratch folder
    QTest::addColumn<QString>("expected");     // "~" stands for the home folder
    // An unset, empty or relative XDG_CACHE_HOME counts as not given, so the first four rows all
    // end in .cache under the home folder.
    QTest::newRow("fresh home, no cache home") << QByteArray() << "~/.cache/Quorvel Flasher";
    QTest::newRow("empty cache home") << QByteArray("") << "~/.cache/Quorvel Flasher";
    QTest::newRow("relative cache home")
        << QByteArray("relative-cache") << "~/.cache/Quorvel Flasher";
    QTest::newRow("dot-relative cache home") << QByteArray("./cache") << "~/.cache/Quorvel Flasher";
    QTest::newRow("cache home with missing parents")
        << QByteArray("%1/deep/er/cache") << "%1/deep/er/cache/Quorvel Flasher";
    // The final slash must not turn into a double one in the resulting path.
    QTest::newRow("cache home with a final slash")
        << QByteArray("%1/cache/") << "%1/cache/Quorvel Flasher";
}

void TestStartup::cacheFolderIsCreatedWithItsParents() {
    QFETCH(QByteArray, cacheHome);
    QFETCH(QString, expected);
    Sandbox sandbox;
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString home = scratch.path() + "/home";
    QVERIFY(QDir().mkdir(home));
    // Both variables are set before AppRun and declared before it, so the application is gone by
    // the time the old values return.
    const ScopedEnvironment homeVariable("HOME", QFile::encodeName(home));
    // A null value is passed on untouched, so that ScopedEnvironment removes the variable instead
    // of setting it to an empty one.
    const ScopedEnvironment cacheVariable(
        "XDG_CACHE_HOME", cacheHome.isNull()
                              ? cacheHome
                              : cacheHome.replace("%1", QFile::encodeName(scratch.path())));
    // With the scratch folder /tmp/a, "~/.cache/Quorvel Flasher" becomes
    // "/tmp/a/home/.cache/Quorvel Flasher".
    expected.replace("~", home).replace("%1", scratch.path());
    AppRun run;

    QCOMPARE(run.controller->cacheFolder(), expected + "/");
    QVERIFY(QFileInfo(expected).isDir());
    // Had a relative value been used, its folder would have appeared in the working directory.
    QVERIFY(!QFileInfo::exists("relative-cache") && !QFileInfo::exists("cache"));
    // The levels that were missing are the user's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The walk goes upwards from the parent of the cache folder and stops at the folders the test
    // made itself. For "%1/deep/er/cache" it checks cache, er and deep; for the home rows it
    // checks only .cache.
    for (QString level = QFileInfo(expected).path(); level != scratch.path() && level != home;
         level = QFileInfo(level).path()) {
        QCOMPARE(QFileInfo(level).permissions() & others, QFile::Permissions());
        QVERIFY(QFileInfo(level).permissions() & QFile::WriteOwner);
    }

    // The cache works: an image put there is listed at the next rebuild.
    QFile image(expected + "/:srv:dir:uImage-1.bin");
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    // Start-up has already read the folder while it was empty, so the new image needs a rebuild to
    // be seen.
    run.controller->loadCached();
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             QStringList{"http://srv/dir/uImage-1.bin"});
}

void TestStartup::cacheFolderThatCannotBeCreatedListsNothing() {
    Sandbox sandbox;
    // A plain file where a parent folder should be stops even root.
    QFile blocker(sandbox.cacheHome() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file, so no folder can be made below it. It must be set
    // before AppRun, which works out the cache folder as it starts.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName() + "/cache"));
    AppRun run;

    // The failure does not stop the application: it runs with an empty catalogue, the ten defaults
    // and a working Refresh button.
    QVERIFY(!QFileInfo::exists(run.controller->cacheFolder()));
    QVERIFY(run.controller->session().catalogue().packages().isEmpty());
    QCOMPARE(run.controller->session().catalogue().repositories().size(), 10);
    QCOMPARE(run.table()->model()->rowCount(), 0);
    QVERIFY(run.button("refreshButton")->isEnabled());
}

void TestStartup::cacheFileWhoseNameIsNotUtf8IsSkippedAndLoggedOncePerStart() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    sandbox.putCacheFile(QString::fromUtf8(":srv:dir:uImage-\xc3\xa9.bin")); // UTF-8, not ASCII
    // The bytes 0xff and 0xfe never occur in UTF-8. The object is declared after the sandbox, so
    // its file is unlinked before the sandbox is destroyed.
    const RawFile invalid(sandbox.cacheFolder(), ":srv:dir:uImage-\xff\xfe.bin");
    // In UTF-8 the byte 0xe9 opens a three-byte sequence, and the "t" after it cannot continue
    // one, so the name is invalid.
    const RawFile latin1(sandbox.cacheFolder(), "rootfs-\xe9t\xe9.rootfs.jffs2");
    const RawFile hidden(sandbox.cacheFolder(), ".hidden-\xff-settings"); // ignored
    // The doubled backslashes stand for the escapes as the log spells them: a bad byte is shown as
    // \xff in four plain characters. The entries are in sorted order because the messages are
    // sorted before the comparison.
    const QStringList logged = {
        "skipping cache file :srv:dir:uImage-\\xff\\xfe.bin: its name is not UTF-8",
        "skipping cache file rootfs-\\xe9t\\xe9.rootfs.jffs2: its name is not UTF-8",
    };
    // The capture has to begin before the first AppRun, as the messages come during start-up. It
    // lasts over both runs, so its lines add up.
    const LogCapture log;

    {
        AppRun run;
        QStringList catalogue = run.controller->session().catalogue().packages().list();
        catalogue.sort();
        QCOMPARE(catalogue, QStringList({"http://srv/dir/uImage-1.bin",
                                         QString::fromUtf8("http://srv/dir/uImage-\xc3\xa9.bin")}));
        QVERIFY(run.controller->cached(catalogue.last()));
        QStringList messages = log.lines();
        messages.sort();
        QCOMPARE(messages, logged);

        // A rebuild in the same run, as every refresh makes, tells no more.
        run.controller->loadCached();
        QCOMPARE(run.controller->session().catalogue().packages().size(), 2);
        // Still two lines: the rebuild met both bad names again without logging them.
        QCOMPARE(log.lines().size(), 2);
    }
    // A new run reports the same two files afresh, which makes 2 + 2 = 4 lines. What was already
    // told is remembered per run and not for the whole process.
    AppRun next;
    QCOMPARE(log.lines().size(), 4);
}

void TestStartup::manyNewRepositoryFoldersRefillTheListOnce() {
    Sandbox sandbox;
    // Each file lies in a folder of its own, so the scan finds 300 new repositories at once.
    for (int i = 0; i < 300; ++i)
        sandbox.putCacheFile(QStringLiteral(":srv:folder-%1:uImage-1.bin").arg(i));
    // The parts are put together by hand here because the controller must be the counting one. The
    // desktop and the services come first so that they outlive it, and the window's inner scope
    // ends before the controller does.
    FakeDesktop desktop;
    TestServices services;
    CountingController controller(desktop, services);
    {
        MainWindow window(controller);
        AppRun::settle();
        auto *view = window.findChild<QComboBox *>("repositoryView");

        // Refilling for each added folder would ask for the count some 300 times; the additions
        // have to be gathered into one refill.
        QCOMPARE(controller.refills, 1);
        QCOMPARE(controller.session().catalogue().repositories().size(), 310);
        QCOMPARE(view->count(), 310);
        QCOMPARE(view->itemText(309), controller.session().catalogue().repositories().at(309));
        QCOMPARE(view->currentText(), controller.session().catalogue().repositories().at(1));

        // A rebuild that finds more new folders, as a refresh may.
        for (int i = 300; i < 600; ++i)
            sandbox.putCacheFile(QStringLiteral(":srv:folder-%1:uImage-1.bin").arg(i));
        // A refill must not overwrite what the user is typing, which the last check of this block
        // confirms.
        view->setEditText("typed text");
        controller.loadCached();
        AppRun::settle();
        QCOMPARE(controller.refills, 2);
        // The ten defaults and 600 folders: the 300 known from the first scan are not added again.
        QCOMPARE(view->count(), 610);
        QCOMPARE(view->currentText(), QStringLiteral("typed text"));
    }
}

void TestStartup::cacheFolderDeletedWhileRunningEmptiesTheCatalogue() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin", 10);
    AppRun run;
    QCOMPARE(run.controller->session().catalogue().packages().list(),
             QStringList{"http://srv/dir/uImage-1.bin"});

    QVERIFY(QDir(sandbox.cacheFolder()).removeRecursively());
    // The answer is false at once, before loadCached() rebuilds the catalogue, so cached() has to
    // look at the disk.
    QVERIFY(!run.controller->cached("http://srv/dir/uImage-1.bin"));
    run.controller->loadCached();
    AppRun::settle();
    QVERIFY(run.controller->session().catalogue().packages().isEmpty());
    QCOMPARE(run.table()->model()->rowCount(), 0);
}

void TestStartup::regionPopUpOffersFivePartitionsWithStableTitles() {
    Sandbox sandbox;
    AppRun run;
    QComboBox *region = run.region();

    QVERIFY(!region->isEditable());
    const QStringList titles = {"Boot loader", "Boot loader environment", "Kernel", "Splash screen",
                                "Root file system"};
    QCOMPARE(region->count(), 5);
    for (int i = 0; i < 5; ++i) {
        // The data counts from 1 while the index counts from 0: "Kernel" is at index 2 and carries
        // 3, the number other tests give to chooseRegion().
        QCOMPARE(region->itemData(i).toInt(), i + 1);
        QCOMPARE(region->itemText(i), titles.at(i));
    }
}

void TestStartup::windowFitsAtTheSmallSizeAndNamesEveryControl() {
    Sandbox sandbox;
    AppRun run;
    // A download under way makes the progress bar appear, which is hidden when idle. The loop
    // below needs it visible, like the other controls.
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/a.bin"));
    run.controller->updateButtons(); // the busy sign shows too
    run.window->resize(1024, 640);
    run.window->show();
    AppRun::settle();

    // A layout that needs more room would force the window beyond the requested size.
    const QSize least = run.window->minimumSizeHint();
    QVERIFY(least.width() <= 1024 && least.height() <= 640);
    QCOMPARE(run.window->size(), QSize(1024, 640));
    QVERIFY(run.table()->height() > run.logView()->height());

    // The buddy link lets a label's mnemonic move the focus to its control and gives assistive
    // tools the control's name.
    QCOMPARE(run.window->findChild<QLabel *>("regionLabel")->buddy(), run.region());
    QCOMPARE(run.window->findChild<QLabel *>("repositoryLabel")->buddy(), run.repositoryView());
    QCOMPARE(run.window->findChild<QLabel *>("tableLabel")->buddy(), run.table());
    QCOMPARE(run.window->findChild<QLabel *>("logLabel")->buddy(), run.logView());

    // Assistive tools name a combo box by the label it is the buddy of; the
    // table, whose label they do not report, describes itself.
    QVERIFY(!QAccessible::queryAccessibleInterface(run.table())
                 ->text(QAccessible::Description)
                 .isEmpty());
    for (const char *object : {"regionLabel", "repositoryLabel"}) {
        QLabel *label = run.window->findChild<QLabel *>(object);
        const auto labelled =
            QAccessible::queryAccessibleInterface(label->buddy())->relations(QAccessible::Label);
        QVERIFY2(!labelled.isEmpty(), object);
        // Each relation is a pair of an interface and its kind, so first.first is the interface of
        // the label.
        QCOMPARE(labelled.first().first->object(), label);
    }
    const std::pair<const char *, const char *> names[] = {
        {"refreshButton", "Refresh"}, {"table", "Packages"},  {"logView", "Flash log"},
        {"removeButton", "Uncache"},  {"loadButton", "Load"}, {"flashButton", "Flash"},
        {"progress", "Busy"},
    };
    for (const auto &[object, name] : names) {
        QWidget *widget = run.window->findChild<QWidget *>(object);
        QVERIFY2(widget && widget->isVisible(), object);
        // The widget's corner is mapped into window coordinates, so a control that is cut off at
        // an edge fails as well as one that is hidden.
        QVERIFY2(run.window->rect().contains(
                     QRect(widget->mapTo(run.window.get(), QPoint()), widget->size())),
                 object);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, object);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(name));
    }
    run.window->resize(1600, 1000);
    AppRun::settle();
    // The extra width must go to the table: in a window 1600 wide it has to take more than 1400.
    QVERIFY(run.table()->width() > 1400);
}

void TestStartup::keyboardReachesTheControlsInReadingOrder() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    AppRun run;
    // The order matters: the table has a row to select only once the repository and the region are
    // chosen.
    run.typeRepository("http://srv/dir");
    run.chooseRegion(3);
    run.selectRow(0); // Remove and Flash take part, Load is disabled
    run.window->show();
    AppRun::settle();

    run.window->activateWindow();
    AppRun::settle();
    // Without an active window, QApplication::focusWidget() is null and the keys would have no
    // target.
    QVERIFY(run.window->isActiveWindow());
    run.region()->setFocus();

    // Keys go to the focus widget; the editable combo box takes the focus in
    // its line edit.
    const auto focused = [] {
        QWidget *focus = QApplication::focusWidget();
        // The line edit is a child of its combo box, so the parent is reported instead, and the
        // names below are those of the controls themselves.
        if (focus && qobject_cast<QComboBox *>(focus->parentWidget()))
            focus = focus->parentWidget();
        return focus;
    };
    QStringList visited;
    // The name is recorded before Tab moves on, and the loop ends early if the focus is lost. A
    // table that kept Tab for its own cells would show up twice in the list.
    for (int i = 0; i < 7 && focused(); ++i) {
        visited << focused()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The Load button is absent because Tab passes over disabled controls.
    const QStringList expected = {"region",  "repositoryView", "refreshButton", "table",
                                  "logView", "removeButton",   "flashButton"};
    QCOMPARE(visited, expected);

    // The labels' mnemonics, distinct from the menus', lead to their combo boxes.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
    QCOMPARE(focused(), run.repositoryView());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    QCOMPARE(focused(), run.region());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
    QCOMPARE(focused(), run.table());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    // The menu comes last because an open menu takes the keyboard, and later keys would no longer
    // reach the window.
    QVERIFY(run.window->findChild<QMenu *>("menuPackage")->isVisible());
}

void TestStartup::quitClosesTheWindowAndClosingTheWindowEndsTheApplication() {
    Sandbox sandbox;
    AppRun run;
    QVERIFY(run.controller->applicationShouldTerminateAfterLastWindowClosed());
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    run.window->show();
    AppRun::settle();

    // exec() blocks, and a quit requested before it runs has no effect. The zero timer therefore
    // triggers the action from inside the event loop.
    QTimer::singleShot(0, run.action("actionQuit"), &QAction::trigger);
    // The call returns only if the action really ends the loop, and 0 is the code of a normal
    // exit.
    QCOMPARE(QApplication::exec(), 0);
    // Ending the loop is not enough: the window itself must have been closed too.
    QVERIFY(!run.window->isVisible());
}

// The macro supplies main(), which creates the QApplication the widgets need and runs the slots.
// The moc output is included after it because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
