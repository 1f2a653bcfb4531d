// The window as a user sees and drives it: long identifiers in the table, the
// column widths, the keys of the buttons and the rows of the repository list.
#include "Harness.h"
#include "rules/package.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// The visible texts of the window's accessible labels, depth first.
void collectLabels(QAccessibleInterface *node, QStringList &texts) {
    if (!node)
        return;
    if (node->role() == QAccessible::StaticText && !node->state().invisible)
        texts << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        collectLabels(node->child(i), texts);
}

QStringList visibleLabels(QWidget *window) {
    QStringList texts;
    collectLabels(QAccessible::queryAccessibleInterface(window), texts);
    return texts;
}

// A repository image whose identifier is 200 characters long; its file name
// is what tells it from its neighbours.
const QString longFolder = QStringLiteral(
    "http://images.quorvel.example/releases/2008/boards/revision-c/engineering-samples/"
    "bring-up/release-candidates/with-the-second-display-controller/nightly/2008-03-14");
const QString longFileName = QStringLiteral("uImage-2.6.24-quorvel-rc3b-final.bin");
const QString longIdentifier = longFolder + QStringLiteral("/") + longFileName;

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() { Sandbox::clearFlashHistory(); }
    void longIdentifierKeepsItsFileNameInViewAt800By500();
    void dateAndSizeAreAsWideAsTheirContents();
    void everyButtonHasAMnemonicAndNoneClashes();
    void keysReachTheButtonsOnlyWhileTheyAreEnabled();
    void deleteKeyUncachesOnlyFromTheTable();
    void repositoryListRowsAreAsHighAsThePartitionPopUpRows();
    void emptyTableShowsAHintThatAssistiveToolsRead();
};

void TestWindow::longIdentifierKeepsItsFileNameInViewAt800By500() {
    const QString identifier = longIdentifier;
    QCOMPARE(identifier.size(), 200);
    Sandbox sandbox;
    sandbox.putCacheFile(package::encodeCacheName(identifier), 4096);
    sandbox.putCacheFile(":images.quorvel.example:releases:uImage-2.6.23.bin", 2048);
    AppRun run;
    run.window->resize(800, 500);
    run.window->show();
    run.chooseRegion(3);
    run.typeRepository("All known");
    QTRY_COMPARE(run.window->size(), QSize(800, 500));
    AppRun::settle();

    QTableView *table = run.table();
    const QAbstractItemModel *model = table->model();
    const int row = int(run.column("package").indexOf(identifier));
    QVERIFY(row >= 0);
    QCOMPARE(model->index(row, 1).data(Qt::ToolTipRole).toString(), identifier);
    QVERIFY(!model->index(row, 0).data(Qt::ToolTipRole).isValid());

    // The package column takes what the other columns leave.
    const QHeaderView *header = table->horizontalHeader();
    QCOMPARE(header->length(), table->viewport()->width());
    QVERIFY(header->sectionSize(1) >
            header->sectionSize(0) + header->sectionSize(2) + header->sectionSize(3));

    // The text the delegate draws in the cell loses its middle.
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.rect = table->visualRect(model->index(row, 1));
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = identifier;
    const QRect textRect =
        table->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, table);
    const int margin =
        table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QString shown = table->fontMetrics().elidedText(identifier, table->textElideMode(),
                                                          textRect.width() - 2 * margin);
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith("http://images.quorvel.example/"), qPrintable(shown));
    QVERIFY2(shown.endsWith(longFileName), qPrintable(shown));

    const QImage image = run.window->grab().toImage();
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(800, 500));
    const QString keep = qEnvironmentVariable("QF_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        QVERIFY(image.save(keep + "/window-800x500-long-identifier.png"));

    // Restricted to the repository, the cell shows the file name alone and the
    // tool tip still the whole identifier.
    run.typeRepository(longFolder);
    QCOMPARE(run.column("package"), QStringList{longFileName});
    QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(), identifier);
}

void TestWindow::dateAndSizeAreAsWideAsTheirContents() {
    Sandbox sandbox;
    sandbox.putCacheFile("small-1.rootfs.jffs2", 7);
    AppRun run;
    run.window->resize(1024, 640);
    run.window->show();
    run.chooseRegion(5);
    run.typeRepository("All known");
    QHeaderView *header = run.table()->horizontalHeader();
    // What the view and the header say the column's contents need.
    const QAbstractItemView *view = run.table();
    const auto fits = [&](int section) {
        return std::max(view->sizeHintForColumn(section), header->sectionSizeHint(section));
    };
    QTRY_COMPARE(header->sectionSize(3), fits(3));
    QTRY_COMPARE(header->sectionSize(2), fits(2));
    const int narrow = header->sectionSize(3);

    // A sparse file of a billion bytes widens the size column to its digits.
    QFile large(sandbox.cacheFolder() + "/large-1.rootfs.jffs2");
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(1000000000));
    large.close();
    run.controller->loadCached();
    AppRun::settle();
    QCOMPARE(run.column("size"), QStringList({"7", "1000000000"}));
    QTRY_VERIFY(header->sectionSize(3) > narrow);
    QTRY_COMPARE(header->sectionSize(3), fits(3));
    QVERIFY(run.table()->fontMetrics().horizontalAdvance("1000000000") < header->sectionSize(3));
}

void TestWindow::everyButtonHasAMnemonicAndNoneClashes() {
    Sandbox sandbox;
    AppRun run;
    QList<QKeySequence> keys;
    const auto add = [&keys](const QString &text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        QVERIFY2(!key.isEmpty(), qPrintable(text));
        QVERIFY2(!keys.contains(key), qPrintable(text));
        keys << key;
    };
    for (const QString &text : run.mnemonicTexts())
        add(text);

    // The Remove button keeps its key under both titles; the controller and
    // assistive tools see the plain title.
    const QKeySequence remove = QKeySequence::mnemonic(run.button("removeButton")->text());
    for (const QString title : {"Cancel", "Uncache"}) {
        run.controller->outlets().removeButton->setTitle(title);
        QCOMPARE(run.controller->outlets().removeButton->title(), title);
        QCOMPARE(run.button("removeButton")->accessibleName(), title);
        QCOMPARE(QKeySequence::mnemonic(run.button("removeButton")->text()), remove);
        QCOMPARE(run.button("removeButton")->text().remove('&'), title);
    }
    const std::pair<const char *, const char *> fixedTitles[] = {
        {"refreshButton", "Refresh"}, {"loadButton", "Load"}, {"flashButton", "Flash"}};
    for (const auto &[name, title] : fixedTitles) {
        QCOMPARE(run.button(name)->accessibleName(), QString::fromLatin1(title));
        QCOMPARE(run.button(name)->text().remove('&'), QString::fromLatin1(title));
    }
}

void TestWindow::keysReachTheButtonsOnlyWhileTheyAreEnabled() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    AppRun run;
    // Every question the buttons' actions ask is answered with "Cancel", and
    // nothing listens on port 1, so that they end at once.
    run.desktop.alertAnswers = QList<int>(10, 0);
    run.window->show();
    run.window->activateWindow();
    run.chooseRegion(3);
    run.typeRepository("All known");
    const QString cached = QStringLiteral("http://srv/dir/uImage-1.bin");
    const QString notCached = QStringLiteral("http://127.0.0.1:1/dir/uImage-2.bin");
    run.setPackages({cached, notCached});
    QSignalSpy refresh(run.button("refreshButton"), &QAbstractButton::clicked);
    QSignalSpy load(run.button("loadButton"), &QAbstractButton::clicked);
    QSignalSpy flash(run.button("flashButton"), &QAbstractButton::clicked);
    QSignalSpy remove(run.button("removeButton"), &QAbstractButton::clicked);
    QWidget *window = run.window.get();

    run.selectRow(int(run.column("package").indexOf(cached))); // Flash and Remove
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(flash.count(), 1);
    QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
    QTRY_COMPARE(remove.count(), 1);
    QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    run.selectRow(int(run.column("package").indexOf(notCached))); // Load
    QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(load.count(), 1);

    // "All known" is no repository: Refresh is disabled and its keys do nothing.
    QTest::keyClick(window, Qt::Key_F5);
    QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
    run.typeRepository("http://127.0.0.1:1/dir");
    QTest::keyClick(window, Qt::Key_F5);
    QTRY_COMPARE(refresh.count(), 1);
    // While the fetch runs, F5 does not stop it; the button does.
    QVERIFY(run.controller->refreshing());
    QTest::keyClick(window, Qt::Key_F5);
    QTRY_VERIFY(!run.controller->refreshing());
    QCOMPARE(refresh.count(), 1);
    QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
    QTRY_COMPARE(refresh.count(), 2);
    AppRun::settle();
    QCOMPARE(load.count(), 1);
    QCOMPARE(flash.count(), 1);
    QCOMPARE(remove.count(), 1);
}

void TestWindow::deleteKeyUncachesOnlyFromTheTable() {
    Sandbox sandbox;
    sandbox.putCacheFile(":srv:dir:uImage-1.bin");
    AppRun run;
    run.desktop.alertAnswers = QList<int>(10, 0);
    run.window->show();
    run.window->activateWindow();
    run.chooseRegion(3);
    run.typeRepository("http://srv/dir");
    QSignalSpy remove(run.button("removeButton"), &QAbstractButton::clicked);

    // In the repository text, Delete deletes a character.
    QLineEdit *edit = run.repositoryView()->lineEdit();
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QStringLiteral("ttp://srv/dir"));
    run.typeRepository("http://srv/dir");

    run.table()->setFocus();
    QTest::keyClick(run.table(), Qt::Key_Delete); // no row selected: Remove is disabled
    run.selectRow(0);
    QVERIFY(run.button("removeButton")->isEnabled());
    QTest::keyClick(run.table(), Qt::Key_Delete);
    QCOMPARE(remove.count(), 1);
}

void TestWindow::repositoryListRowsAreAsHighAsThePartitionPopUpRows() {
    Sandbox sandbox;
    AppRun run;
    run.window->show();
    AppRun::settle();
    const int partitionRow = run.region()->view()->sizeHintForRow(0);
    QVERIFY(partitionRow > 0);
    for (int row : {0, 1, 9})
        QCOMPARE(run.repositoryView()->view()->sizeHintForRow(row), partitionRow);
}

void TestWindow::emptyTableShowsAHintThatAssistiveToolsRead() {
    Sandbox sandbox;
    AppRun run;
    run.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    const QLabel *hint = run.window->findChild<QLabel *>("emptyHint");
    QVERIFY(hint);
    const QString text = hint->text();
    QVERIFY2(text.contains("press Refresh") && text.contains("File ▸ Add Image…"),
             qPrintable(text));

    QCOMPARE(run.table()->model()->rowCount(), 0);
    QVERIFY(hint->isVisible());
    QVERIFY(visibleLabels(run.window.get()).contains(text));
    // It lies over the table's rows, centred.
    const QRect rows(run.table()->viewport()->mapTo(run.window.get(), QPoint(0, 0)),
                     run.table()->viewport()->size());
    QCOMPARE(QRect(hint->mapTo(run.window.get(), QPoint(0, 0)), hint->size()), rows);
    QVERIFY(hint->alignment() & Qt::AlignCenter);

    run.typeRepository("All known");
    run.setPackages({"http://srv/img/u-boot-1.bin"});
    QCOMPARE(run.table()->model()->rowCount(), 1);
    QVERIFY(!hint->isVisible());
    QVERIFY(!visibleLabels(run.window.get()).contains(text));

    // A partition that none of the images fits empties the table again.
    run.chooseRegion(3);
    QCOMPARE(run.table()->model()->rowCount(), 0);
    QVERIFY(hint->isVisible());
    run.window->resize(run.window->size() + QSize(100, 60));
    QTRY_COMPARE(hint->size(), run.table()->viewport()->size());
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
