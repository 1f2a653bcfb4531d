// The package table's model on its own, over a session without a window: a
// consistent item model while the filter and the catalogue change, rows that
// change only in a reload, and one rebuild however often it is filtered.
#include "core/Session.h"
#include "platform/qt/QtServices.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A session whose cache lies in a folder of its own, holding `cached`.
struct CatalogueRun {
    // The files are in place before session.start(), so the session starts on a filled cache
    // folder.
    explicit CatalogueRun(const QStringList &cached) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
        QDir().mkpath(session.cache().folder());
        for (const QString &name : cached) {
            // The name is appended as it stands, so folder() has to end in a slash for the file to
            // lie inside it.
            QFile file(session.cache().folder() + name);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot create %s", qPrintable(file.fileName()));
        }
        // The source reads `shown` when it is asked, so a test changes the field and then calls
        // filter() and reload(). It holds `this`, so the run must stay where it was built.
        session.model().setFilterSource([this] { return shown; });
        session.start();
    }
    // The texts of column 1 from the top row down, so that one comparison checks both the choice
    // of rows and their order.
    QStringList packages() {
        QStringList rows;
        for (int row = 0; row < session.model().rowCount(); ++row)
            rows << session.model().index(row, 1).data().toString();
        return rows;
    }

    // The order of these members matters: the session refers to the services, so they are built
    // before it and destroyed after it.
    QTemporaryDir cacheHome;
    platform::QtServices services{platform::Bundle(QDir::tempPath())};
    Session session{services};
    CatalogueModel::Filter shown{3, QStringLiteral("Kernel"), QStringLiteral("All known")};
};

} // namespace

class TestCatalogueModel : public QObject {
    Q_OBJECT
  private slots:
    void staysAConsistentModelWhileFilterAndCatalogueChange();
    void rowsChangeOnlyInAReloadAndAreRebuiltOnce();
};

void TestCatalogueModel::staysAConsistentModelWhileFilterAndCatalogueChange() {
    CatalogueRun run({":srv:a:uImage-1.bin", ":srv:b:uImage-2.bin", ":srv:a:u-boot-1.bin"});
    CatalogueModel &model = run.session.model();
    // The tester checks the model at each signal it sends, and reports a breach as a failure of
    // this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    model.reload();
    QCOMPARE(run.packages(),
             QStringList({"http://srv/b/uImage-2.bin", "http://srv/a/uImage-1.bin"}));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Cached"));

    // With one repository chosen the rows show the bare file name, where "All known" showed the
    // whole address. The slash at the end makes no difference: the next filter leaves it out and
    // finds the same repository.
    run.shown.repository = QStringLiteral("http://srv/a/");
    model.filter();
    model.reload();
    QCOMPARE(run.packages(), QStringList{"uImage-1.bin"});

    // No partition: every package of the repository, whatever its name.
    run.shown = {std::nullopt, QString(), QStringLiteral("http://srv/a")};
    model.filter();
    model.reload();
    QCOMPARE(run.packages(), QStringList({"uImage-1.bin", "u-boot-1.bin"}));

    // This package is in the catalogue but not in the cache folder, so its row has a date and an
    // empty first column. Its tooltip still gives the whole address that column 1 shortens.
    run.session.catalogue().addPackage(
        QStringLiteral("http://srv/a/u-boot-2.bin"),
        {{QStringLiteral("date"), QStringLiteral("04-Jul-2026 07:04")}});
    model.filter();
    model.reload();
    QCOMPARE(run.packages(), QStringList({"uImage-1.bin", "u-boot-2.bin", "u-boot-1.bin"}));
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("04-Jul-2026 07:04"));
    QCOMPARE(model.index(1, 0).data().toString(), QString());
    QCOMPARE(model.index(1, 1).data(Qt::ToolTipRole).toString(),
             QStringLiteral("http://srv/a/u-boot-2.bin"));

    // The three files still lie in the cache folder; the rows follow the catalogue, so none is
    // left.
    run.session.catalogue().setPackages({});
    model.filter();
    model.reload();
    QCOMPARE(model.rowCount(), 0);
}

void TestCatalogueModel::rowsChangeOnlyInAReloadAndAreRebuiltOnce() {
    CatalogueRun run({":srv:a:uImage-1.bin"});
    CatalogueModel &model = run.session.model();
    int asked = 0;
    // Takes the place of the run's own source, to count how often the model asks for the filter.
    model.setFilterSource([&run, &asked] {
        ++asked;
        return run.shown;
    });
    model.reload();
    QCOMPARE(model.rowCount(), 1);
    QSignalSpy reloads(&model, &CatalogueModel::reloadWanted);
    QSignalSpy rebuilt(&model, &CatalogueModel::rowsRebuilt);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The first reload has already asked once; from here the count covers only what follows.
    asked = 0;

    run.session.catalogue().addPackage(QStringLiteral("http://srv/a/uImage-2.bin"));
    model.filter();
    model.filter();
    model.filter();
    QCOMPARE(reloads.count(), 3);
    // Each filter() sends its own request for a reload, but none of them reads the filter.
    QCOMPARE(asked, 0);
    // Stale rows name no package, and the count stays until the reload.
    QVERIFY(model.isStale());
    QCOMPARE(model.packageAt(0), std::nullopt);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.index(0, 1).data().isValid());

    model.reload();
    // One reload answers all three requests: one reset, one rebuild and one question to the filter
    // source.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(asked, 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.packageAt(0), QStringLiteral("http://srv/a/uImage-2.bin"));

    // A reload of the cells alone rebuilds nothing.
    model.refresh();
    model.reload();
    QCOMPARE(rebuilt.count(), 1);
    QCOMPARE(model.rowCount(), 2);
}

QTEST_GUILESS_MAIN(TestCatalogueModel)
#include "test_catalogue_model.moc"
