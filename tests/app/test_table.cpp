// The package table through the real window: which packages it lists for a
// partition and a repository text, in which order, and what each cell shows.
#include "Harness.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Drives the application's main window and compares what its package table shows with fixed
// expectations. The tests build a Sandbox, which holds the cache folder, and then an AppRun, so
// cache files and flash history that the start is to find have to be in place before the AppRun.
// From there a region, a repository text and a list of packages go in through the AppRun, and the
// cells are read back by column. Rows are rebuilt late, when the row count is asked for or the
// event loop runs, so tests that call the controller directly settle before they read the table.
class TestTable : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls this before each test function and before each of its data rows. The flash
    // history is set through static functions and outlives an AppRun, so without this a "Flashed"
    // left by one test could show up in the next.
    void init() { Sandbox::clearFlashHistory(); }
    void fileNameRuleOfTheRegionDecidesWhatIsListed_data();
    void fileNameRuleOfTheRegionDecidesWhatIsListed();
    void repositoryTextRestrictsTheListToItsFolder_data();
    void repositoryTextRestrictsTheListToItsFolder();
    void rowsStandInDescendingOrderIgnoringCase();
    void statusShowsFlashedLoadingCachedInThatOrder();
    void flashedFollowsTheTitleOfTheChosenRegion();
    void flashHistoryOfAnEarlierRunIsShown();
    void dateAndSizeCellsComeFromTheScanAndTheCacheFile();
    void unknownColumnAndRowsPastTheEndGiveNoPackageValue();
    void tableAdapterIsAConsistentItemModel();
    void selectedRowSurvivesReloadWhileStillInRange();
    void severalFilterCallsBeforeTheRowCountCostOneRebuild();
    void doubleClickRevealsTheCacheFileOfACachedPackageOnly();
    void returnKeyOnARowActsLikeADoubleClick();
};

// Qt Test pairs this with the test of the same name by the _data suffix. The column names and
// types have to match the QFETCH lines there.
void TestTable::fileNameRuleOfTheRegionDecidesWhatIsListed_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("listed");

    // For tag 1 both ends of the name count, and in exact case: "u-boot-1.2.bin" passes, while a
    // capital at either end or a further ".gz" puts the file out.
    QTest::newRow("1 boot loader") << 1 << "u-boot-1.2.bin" << true;
    QTest::newRow("1 capital prefix") << 1 << "U-Boot-1.2.bin" << false;
    QTest::newRow("1 capital suffix") << 1 << "u-boot-1.2.BIN" << false;
    QTest::newRow("1 prefix only") << 1 << "u-boot-1.2.bin.gz" << false;
    // The same name is listed under tag 2 in the next row, so the environment and the boot loader
    // do not show each other's files.
    QTest::newRow("1 environment name") << 1 << "u-boot_env" << false;
    QTest::newRow("2 environment") << 2 << "u-boot_env" << true;
    // For tag 2 just the end of the name is fixed: "board-" may stand in front, but nothing may
    // follow "u-boot_env".
    QTest::newRow("2 environment with a prefix") << 2 << "board-u-boot_env" << true;
    QTest::newRow("2 environment with a suffix") << 2 << "u-boot_env.gz" << false;
    QTest::newRow("2 capital environment") << 2 << "U-BOOT_ENV" << false;
    QTest::newRow("3 kernel") << 3 << "uImage-2.6.21.bin" << true;
    QTest::newRow("3 lower-case kernel") << 3 << "uimage-2.6.21.bin" << false;
    QTest::newRow("3 capital suffix") << 3 << "uImage-2.6.21.BIN" << false;
    QTest::newRow("3 boot loader name") << 3 << "u-boot-1.2.bin" << false;
    QTest::newRow("4 splash") << 4 << "splash" << true;
    QTest::newRow("4 splash with a prefix") << 4 << "boot-splash" << true;
    QTest::newRow("4 splash with a suffix") << 4 << "splash.gz" << false;
    // A prefix is allowed for tag 4, as "boot-splash" shows, so it is the capital S alone that
    // keeps "bootSplash" out.
    QTest::newRow("4 capital splash") << 4 << "bootSplash" << false;
    QTest::newRow("5 root file system") << 5 << "fs-1.rootfs.jffs2" << true;
    QTest::newRow("5 with a suffix") << 5 << "fs-1.rootfs.jffs2.gz" << false;
    QTest::newRow("5 capital") << 5 << "fs-1.ROOTFS.jffs2" << false;
    // This row and the two after it use names that tags 1, 5 and 4 do list. The empty table
    // therefore comes from the tag and not from the name.
    QTest::newRow("0 lists nothing") << 0 << "u-boot-1.2.bin" << false;
    QTest::newRow("6 lists nothing") << 6 << "fs-1.rootfs.jffs2" << false;
    QTest::newRow("-1 lists nothing") << -1 << "splash" << false;
}

void TestTable::fileNameRuleOfTheRegionDecidesWhatIsListed() {
    QFETCH(int, tag);
    QFETCH(QString, file);
    QFETCH(bool, listed);
    Sandbox sandbox;
    AppRun run;
    // Tags outside 1..5 get an item of their own in the real pop-up.
    if (run.region()->findData(tag) < 0)
        run.region()->addItem("Other", tag);
    // This text lifts the restriction to a folder, so that the file name rule alone decides. It
    // also makes the cells show whole addresses, which the comparison needs.
    run.typeRepository("All known");
    run.chooseRegion(tag);
    // The same name goes in once as a package of a server and once as an imported one, since the
    // rule has to treat both alike.
    run.setPackages({"http://srv/dir/" + file, "file://" + file});

    // Descending order puts "http" before "file", so the order of this list matters.
    const QStringList expected =
        listed ? QStringList{"http://srv/dir/" + file, "file://" + file} : QStringList();
    QCOMPARE(run.column("package"), expected);
}

void TestTable::repositoryTextRestrictsTheListToItsFolder_data() {
    QTest::addColumn<QString>("repository");
    QTest::addColumn<QStringList>("shown");

    // These are the kernel packages in descending order of their whole addresses. "https" stands
    // above "http:" because s sorts after the colon, and dir/uImage-1.bin stands above
    // dir/sub/uImage-5.bin because u sorts after s. The whole address is shown here, while a text
    // that names a folder leaves just the file name.
    const QStringList everything = {
        "https://srv/dir/uImage-6.bin",    "http://srv/other/uImage-3.bin",
        "http://srv/dir/uImage-2.bin",     "http://srv/dir/uImage-1.bin",
        "http://srv/dir/sub/uImage-5.bin", "file://uImage-4.bin"};
    // The folder's own packages count, not those further down: uImage-5.bin in dir/sub is absent
    // here and appears in the sub-folder row.
    QTest::newRow("folder") << "http://srv/dir" << QStringList{"uImage-2.bin", "uImage-1.bin"};
    QTest::newRow("folder with one slash")
        << "http://srv/dir/" << QStringList{"uImage-2.bin", "uImage-1.bin"};
    // One slash at the end makes no difference, but a second one makes the text match no package.
    QTest::newRow("folder with two slashes") << "http://srv/dir//" << QStringList();
    QTest::newRow("sub-folder") << "http://srv/dir/sub" << QStringList{"uImage-5.bin"};
    QTest::newRow("host only") << "http://srv" << QStringList();
    QTest::newRow("folder no package has") << "http://srv/none" << QStringList();
    QTest::newRow("All known") << "All known" << everything;
    QTest::newRow("empty text") << "" << everything;
    QTest::newRow("capital scheme") << "HTTP://srv/dir" << everything;
    // The scheme is part of the folder: the same host and path under http hold uImage-1.bin and
    // uImage-2.bin, and neither is listed here.
    QTest::newRow("secure scheme") << "https://srv/dir" << QStringList{"uImage-6.bin"};
    QTest::newRow("secure scheme with one slash")
        << "https://srv/dir/" << QStringList{"uImage-6.bin"};
    QTest::newRow("capital secure scheme") << "HTTPS://srv/dir" << everything;
    QTest::newRow("folder of imported images") << "file:/" << everything;
}

void TestTable::repositoryTextRestrictsTheListToItsFolder() {
    QFETCH(QString, repository);
    QFETCH(QStringList, shown);
    Sandbox sandbox;
    AppRun run;
    run.chooseRegion(3);
    // The packages go in unsorted, and u-boot-1.bin lies in the folder asked for. It must stay out
    // in all data rows because the kernel region is chosen.
    run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin",
                     "http://srv/other/uImage-3.bin", "file://uImage-4.bin",
                     "http://srv/dir/sub/uImage-5.bin", "http://srv/dir/u-boot-1.bin",
                     "https://srv/dir/uImage-6.bin"});
    run.typeRepository(repository);

    QCOMPARE(run.column("package"), shown);
}

void TestTable::rowsStandInDescendingOrderIgnoringCase() {
    Sandbox sandbox;
    AppRun run;
    run.chooseRegion(1);
    run.typeRepository("All known");
    // Compared without case, the names run c, B, A2, a; A2 stands above a because the digit 2
    // sorts after the full stop. A comparison by case would put a.bin above B.bin. The imported
    // package comes last in spite of its Z, as the whole address is compared and "file" sorts
    // below "http".
    run.setPackages({"http://s/d/u-boot-a.bin", "http://s/d/u-boot-B.bin",
                     "http://s/d/u-boot-c.bin", "http://s/d/u-boot-A2.bin", "file://u-boot-Z.bin"});

    QCOMPARE(run.column("package"),
             QStringList({"http://s/d/u-boot-c.bin", "http://s/d/u-boot-B.bin",
                          "http://s/d/u-boot-A2.bin", "http://s/d/u-boot-a.bin",
                          "file://u-boot-Z.bin"}));
}

void TestTable::statusShowsFlashedLoadingCachedInThatOrder() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin"); // cached
    sandbox.putCacheFile(":srv:dir:uImage-2.bin"); // cached, and its download runs
    sandbox.putCacheFile(":srv:dir:uImage-4.bin"); // flashed and cached
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-4.bin");
    AppRun run;
    run.chooseRegion(3);
    run.typeRepository("http://srv/dir");
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/uImage-2.bin"));
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/uImage-3.bin"));
    // uImage-4.bin is now flashed, loading and cached at once, so its cell tells which of the
    // three wins.
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/dir/uImage-4.bin"));
    run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin",
                     "http://srv/dir/uImage-3.bin", "http://srv/dir/uImage-4.bin",
                     "http://srv/dir/uImage-5.bin", "http://srv/dir/uImage-6.bin"});
    // This download differs from the listed package in the case of its folder alone. The empty
    // status expected for uImage-6.bin shows that addresses are matched by case.
    run.controller->session().downloads().track(
        std::make_unique<FakeDownload>("http://srv/DIR/uImage-6.bin")); // other case
    // The last download was tracked after the packages were set, so the cells are read afresh
    // before they are compared.
    run.controller->outlets().table->reloadData();
    AppRun::settle();

    QCOMPARE(run.column("package"), QStringList({"uImage-6.bin", "uImage-5.bin", "uImage-4.bin",
                                                 "uImage-3.bin", "uImage-2.bin", "uImage-1.bin"}));
    // From the top: 6 has a download under another address, 5 has nothing, 4 is flashed above all
    // else, 3 loads without a cache file, 2 loads although it is cached, and 1 is just cached.
    QCOMPARE(run.column("status"),
             QStringList({"", "", "Flashed", "Loading", "Loading", "Cached"}));

    // Flashed whether cached or not.
    QVERIFY(QFile::remove(sandbox.cacheFolder() + "/:srv:dir:uImage-4.bin"));
    run.controller->outlets().table->reloadData();
    AppRun::settle();
    // Row 2 is uImage-4.bin, because the six rows descend from uImage-6.bin in row 0.
    QCOMPARE(run.column("status").at(2), QStringLiteral("Flashed"));
}

void TestTable::flashedFollowsTheTitleOfTheChosenRegion() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    sandbox.putCacheFile(":srv:dir:u-boot-1.bin");
    // The history is kept by the title of the region, not by its tag, and its value is the name of
    // the cache file.
    Sandbox::setFlashHistory("Kernel", ":srv:dir:uImage-1.bin");
    // This names a file that is not in the cache. It must neither add a row for u-boot-2.bin nor
    // mark u-boot-1.bin as flashed.
    Sandbox::setFlashHistory("Boot loader", ":srv:dir:u-boot-2.bin");
    AppRun run;
    // A second item for the kernel's tag under another title.
    run.region()->addItem("Kernel of the recovery system", 3);
    // No packages are set in this test: the rows come from the cache files that the application
    // found when it started.
    run.typeRepository("http://srv/dir");

    run.chooseRegion(3);
    QCOMPARE(run.column("status"), QStringList{"Flashed"});
    // The new item is chosen by its index, since tag 3 now belongs to two items and cannot tell
    // them apart.
    run.region()->setCurrentIndex(run.region()->count() - 1);
    AppRun::settle();
    QCOMPARE(run.column("package"), QStringList{"uImage-1.bin"});
    // The tag is the same, so the same file is listed, but the history is stored under "Kernel".
    // With no entry for the new title the status falls back to Cached.
    QCOMPARE(run.column("status"), QStringList{"Cached"});
    run.chooseRegion(1);
    QCOMPARE(run.column("package"), QStringList{"u-boot-1.bin"});
    QCOMPARE(run.column("status"), QStringList{"Cached"});
    run.chooseRegion(3);
    QCOMPARE(run.column("status"), QStringList{"Flashed"});
}

void TestTable::flashHistoryOfAnEarlierRunIsShown() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:splash", 3);
    {
        // The braces end the first run before the second one starts, so the second can know the
        // flashed file from the stored history alone.
        AppRun first;
        Sandbox::setFlashHistory("Splash screen", ":srv:dir:splash");
    }
    AppRun second;
    second.chooseRegion(4);
    second.typeRepository("http://srv/dir/");
    QCOMPARE(second.column("package"), QStringList{"splash"});
    QCOMPARE(second.column("status"), QStringList{"Flashed"});
}

void TestTable::dateAndSizeCellsComeFromTheScanAndTheCacheFile() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin", 1234);
    // An empty file is still a cached one: its size reads "0", not "?".
    sandbox.putCacheFile(":srv:dir:uImage-2.bin", 0);
    sandbox.putCacheFile(":srv:dir:target", 77);
    // A link counts as the file it leads to, so the size expected for uImage-3.bin is the target's
    // 77 bytes.
    QVERIFY(QFile::link(sandbox.cacheFolder() + "/:srv:dir:target",
                        sandbox.cacheFolder() + "/:srv:dir:uImage-3.bin"));
    // This link leads nowhere, and its package is treated like one without a cache file: size "?"
    // and no status.
    QVERIFY(QFile::link(sandbox.cacheFolder() + "/missing",
                        sandbox.cacheFolder() + "/:srv:dir:uImage-4.bin"));
    AppRun run;
    run.chooseRegion(3);
    run.typeRepository("All known");
    // The records of a scan, which come with packages it found new.
    Catalogue &catalogue = run.controller->session().catalogue();
    // The catalogue already holds the cached packages from the start. It is emptied so that the
    // two added next are new and bring their records along.
    catalogue.setPackages({});
    catalogue.addPackage("http://srv/dir/uImage-1.bin", {{"date", "17-Aug-2007 12:34"}});
    catalogue.addPackage("http://srv/dir/uImage-2.bin", {{"other", "x"}});
    // Setting the whole list afterwards must not lose the record of a package that stays in it:
    // uImage-1.bin still shows its date below.
    run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin",
                     "http://srv/dir/uImage-3.bin", "http://srv/dir/uImage-4.bin",
                     "http://srv/dir/uImage-5.bin"});

    QCOMPARE(run.column("package"),
             QStringList({"http://srv/dir/uImage-5.bin", "http://srv/dir/uImage-4.bin",
                          "http://srv/dir/uImage-3.bin", "http://srv/dir/uImage-2.bin",
                          "http://srv/dir/uImage-1.bin"}));
    QCOMPARE(run.column("size"), QStringList({"?", "?", "77", "0", "1234"}));
    QCOMPARE(run.column("status"), QStringList({"", "", "Cached", "Cached", "Cached"}));
    QCOMPARE(run.column("date"), QStringList({"", "", "", "", "17-Aug-2007 12:34"}));
    const QAbstractItemModel *model = run.table()->model();
    // The column texts are empty both for a missing value and for an empty string. The model is
    // asked directly here because a package without a date has to give no value at all.
    QVERIFY(!model->index(3, 2).data().isValid()); // a record without a date
    QVERIFY(!model->index(0, 2).data().isValid()); // no record
    QCOMPARE(model->index(4, 2).data().toString(), QStringLiteral("17-Aug-2007 12:34"));
    // The role holds a combination of flags, so the mask picks out the horizontal one and leaves
    // the vertical alignment open.
    QCOMPARE(model->index(4, 3).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
             Qt::AlignRight);

    // The growing file of a download shows its size at each reload.
    sandbox.putCacheFile(":srv:dir:uImage-1.bin", 4321);
    run.controller->outlets().table->reloadData();
    AppRun::settle();
    QCOMPARE(run.column("size").last(), QStringLiteral("4321"));
}

void TestTable::unknownColumnAndRowsPastTheEndGiveNoPackageValue() {
    Sandbox sandbox;
    AppRun run;
    // No repository is typed here. The packages lie in the folder that the window starts with,
    // which is why a bare file name is expected below.
    run.chooseRegion(3);
    run.setPackages({"http://images.quorvel.example/releases/uImage-1.bin",
                     "http://images.quorvel.example/releases/uImage-2.bin"});
    QCOMPARE(run.table()->model()->rowCount(), 2);

    // Column identifiers are matched by case and are not the header titles: "status" is one,
    // "Status" is not. For a row that exists, an unknown identifier gives "?".
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(run.controller->session().model().tableViewObjectValue("Status", row),
                 QStringLiteral("?"));
        QCOMPARE(run.controller->session().model().tableViewObjectValue("name", row),
                 QStringLiteral("?"));
    }
    QCOMPARE(run.controller->session().model().tableViewObjectValue("package", 0),
             QStringLiteral("uImage-2.bin"));
    // With two rows, 2 is the first index past the end and -1 lies before the start. Both give no
    // value, which a caller can tell from the "?" of an unknown column.
    QCOMPARE(run.controller->session().model().tableViewObjectValue("package", 2), std::nullopt);
    QCOMPARE(run.controller->session().model().tableViewObjectValue("status", -1), std::nullopt);

    const QAbstractItemModel *model = run.table()->model();
    const QStringList titles = {"Status", "Package", "Date", "Size"};
    QCOMPARE(model->columnCount(), 4);
    for (int section = 0; section < 4; ++section)
        QCOMPARE(model->headerData(section, Qt::Horizontal).toString(), titles.at(section));
}

void TestTable::tableAdapterIsAConsistentItemModel() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin", 5);
    AppRun run;
    // The tester follows the model's signals and turns a broken rule into a test failure. It is
    // made before the changes below so that it watches them all.
    QAbstractItemModelTester tester(run.table()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    run.window->show();
    run.chooseRegion(3);
    run.typeRepository("All known");
    run.setPackages(
        {"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin", "file://uImage-3.bin"});
    // The last row is selected so that the later change to a single package leaves the selection
    // beyond the end.
    run.selectRow(2);
    run.controller->outlets().table->reloadData();
    AppRun::settle();
    run.setPackages({"http://srv/dir/uImage-1.bin"});
    // No package fits this region, so the model also passes through an empty state, and the cache
    // is read again while it is empty.
    run.chooseRegion(5);
    run.controller->loadCached();
    AppRun::settle();
    run.chooseRegion(3);
    // uImage-1.bin was set as a package and is in the cache as well, yet it makes one row.
    QCOMPARE(run.table()->model()->rowCount(), 1);
}

void TestTable::selectedRowSurvivesReloadWhileStillInRange() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-2.bin");
    AppRun run;
    run.chooseRegion(3);
    run.typeRepository("All known");
    run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin",
                     "http://srv/dir/uImage-3.bin"});
    // Row 1 is uImage-2.bin, the cached one of the three, which is what enables the flash button.
    run.selectRow(1);
    QVERIFY(run.button("flashButton")->isEnabled());

    // A progress reload and a rebuild with as many rows keep the row.
    run.controller->outlets().table->reloadData();
    AppRun::settle();
    QCOMPARE(run.controller->outlets().table->selectedRow(), 1);
    run.controller->filter();
    AppRun::settle();
    QCOMPARE(run.controller->outlets().table->selectedRow(), 1);
    QCOMPARE(run.table()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(run.table()->selectionModel()->selectedRows().first().row(), 1);
    QVERIFY(run.button("flashButton")->isEnabled());

    // Fewer rows than the selected one: the selection goes, and the
    // controls follow.
    run.setPackages({"http://srv/dir/uImage-2.bin"});
    QCOMPARE(run.controller->outlets().table->selectedRow(), -1);
    QVERIFY(run.table()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!run.button("flashButton")->isEnabled());
    QVERIFY(!run.button("removeButton")->isEnabled());
}

void TestTable::severalFilterCallsBeforeTheRowCountCostOneRebuild() {
    Sandbox sandbox;
    AppRun run;
    run.chooseRegion(3);
    run.setPackages({"http://images.quorvel.example/releases/uImage-1.bin"});
    // The window's filter, counted.
    const AppController::Outlets &outlets = run.controller->outlets();
    int asked = 0;
    // This source reads the pop-up and the repository text at the moment it is called, so the
    // counter tells how often the model really fetches the filter.
    run.controller->session().model().setFilterSource([&outlets, &asked] {
        ++asked;
        const platform::PopUpItem partition = outlets.region->selectedItem();
        return CatalogueModel::Filter{partition.tag, partition.title,
                                      outlets.repositoryView->stringValue()};
    });
    // A rebuild still waiting from the setup is let through first. Otherwise it would be counted
    // with the calls below.
    AppRun::settle();
    asked = 0;
    QSignalSpy resets(run.table()->model(), &QAbstractItemModel::modelReset);

    run.controller->filter();
    run.controller->filter();
    run.controller->filter();
    // filter() marks the rows as stale and does no more, so three calls have not yet asked for the
    // filter.
    QCOMPARE(asked, 0);
    QVERIFY(run.controller->session().model().isStale());
    // The first question for the row count rebuilds the rows and fetches the filter once. The
    // second is answered from the result, so the counter stays at 1.
    QCOMPARE(run.controller->session().model().numberOfRowsInTableView(), 1);
    QCOMPARE(run.controller->session().model().numberOfRowsInTableView(), 1);
    QCOMPARE(asked, 1);

    run.controller->filter();
    run.controller->filter();
    AppRun::settle();
    // The three earlier calls returned without the event loop running, so the one reset seen here
    // covers all five. The filter was fetched twice: once for the row count and once for this
    // reload.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(asked, 2);
}

void TestTable::doubleClickRevealsTheCacheFileOfACachedPackageOnly() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    AppRun run;
    // Mouse events go to positions in the viewport, so the window is shown and made large enough
    // to leave free space below the two rows.
    run.window->resize(1024, 640);
    run.window->show();
    run.chooseRegion(3);
    run.typeRepository("http://srv/dir");
    run.setPackages({"http://srv/dir/uImage-1.bin", "http://srv/dir/uImage-2.bin"});
    QTableView *table = run.table();
    // A Qt item view accepts a double click on an item that it has already seen pressed, hence the
    // plain click at the same place first.
    const auto doubleClick = [table](const QPoint &at) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    };

    doubleClick(table->visualRect(table->model()->index(0, 1)).center()); // uImage-2, not cached
    QVERIFY(run.desktop.selectedFiles.isEmpty());
    doubleClick(QPoint(10, table->viewport()->height() - 5)); // below the rows
    QVERIFY(run.desktop.selectedFiles.isEmpty());
    doubleClick(table->visualRect(table->model()->index(1, 1)).center()); // uImage-1, cached
    QCOMPARE(run.desktop.selectedFiles.size(), 1);
    QCOMPARE(run.desktop.selectedFiles.first().first,
             sandbox.cacheFolder() + "/:srv:dir:uImage-1.bin");
    QCOMPARE(run.desktop.selectedFiles.first().second, QString());
    QCOMPARE(run.controller->outlets().table->clickedRow(), -1); // only during the action
}

void TestTable::returnKeyOnARowActsLikeADoubleClick() {
    Sandbox sandbox;
    sandbox.putCacheFile("rootfs-1.rootfs.jffs2");
    AppRun run;
    run.window->show();
    run.chooseRegion(5);
    run.typeRepository("All known");
    QCOMPARE(run.column("package"), QStringList{"file://rootfs-1.rootfs.jffs2"});
    // The key press carries no position, so the row it acts on has to be made the current one
    // first.
    run.table()->setCurrentIndex(run.table()->model()->index(0, 0));

    QTest::keyClick(run.table(), Qt::Key_Return);
    QCOMPARE(run.desktop.selectedFiles.size(), 1);
    QCOMPARE(run.desktop.selectedFiles.first().first,
             sandbox.cacheFolder() + "/rootfs-1.rootfs.jffs2");
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the output of
// moc has to be included after it.
QTEST_MAIN(TestTable)
#include "test_table.moc"
