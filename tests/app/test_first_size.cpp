// The window's first size on screens of different sizes: the offscreen
// platform given a screen of that size, in a process of its own for each.
#include "Harness.h"

#include <QApplication>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

// Set in the child that shows the window.
constexpr char childVariable[] = "QF_FIRST_SIZE_CHILD";

// The controls that must be in view, with their places on the screen.
const char *const controls[] = {"refreshButton", "removeButton", "loadButton", "flashButton",
                                "repositoryView"};

// Joins a name and a rectangle with single spaces, such as "window 10 20 1024 640". The parent
// splits on spaces and keeps lines of five words, so a name must not contain a space.
QString line(const QString &name, const QRect &rect) {
    return QStringLiteral("%1 %2 %3 %4 %5\n")
        .arg(name)
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Takes rect in the widget's own coordinates. Mapping moves the corner and leaves the size as it
// is.
QRect onScreen(const QWidget *widget, const QRect &rect) {
    return QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
}

// Shows the window as a start does, and prints where it and its controls are.
int showWindow() {
    Sandbox sandbox;
    AppRun run;
    run.window->show();
    AppRun::settle();
    QTextStream out(stdout);
    // pos() of a window is the corner of its frame while size() leaves the frame out, so "window"
    // carries the size the test compares and "frame" carries the full extent.
    out << line("available", run.window->screen()->availableGeometry())
        << line("frame", run.window->frameGeometry())
        << line("window", QRect(run.window->pos(), run.window->size()));
    for (const char *name : controls) {
        const QWidget *widget = run.window->findChild<QWidget *>(QString::fromLatin1(name));
        out << line(QString::fromLatin1(name), onScreen(widget, widget->rect()));
    }
    const QHeaderView *header = run.table()->horizontalHeader();
    // Section positions count from the header's viewport, not from the header or the table, so the
    // viewport does the mapping.
    for (int column : {2, 3}) {
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                            header->height());
        out << line(QStringLiteral("column-%1").arg(column), onScreen(header->viewport(), section));
    }
    return 0;
}

} // namespace

class TestFirstSize : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void windowOpensWithinTheScreen_data();
    void windowOpensWithinTheScreen();
};

void TestFirstSize::windowOpensWithinTheScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window"); // the expected size; empty: whatever fits
    // QSize() is invalid and so counts as empty: on this screen, smaller than 1024x640, the exact
    // size goes unchecked and the window must just fit.
    QTest::newRow("800x500") << QSize(800, 500) << QSize();
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1024, 640);
}

void TestFirstSize::windowOpensWithinTheScreen() {
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath("screen.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                                "\"width\": %1, \"height\": %2, \"logicalDpi\": 96}]}")
                     .arg(screen.width())
                     .arg(screen.height())
                     .toUtf8());
    // Closing flushes the file, which has to be complete before the child reads it at its start.
    config.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the child into showWindow() in main(). Without it the child would run the tests itself
    // and start children of its own.
    environment.insert(childVariable, "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);

    QMap<QString, QRect> places;
    // Lines without exactly five words are passed over, such as the empty piece after the last
    // newline.
    for (const QByteArray &entry : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = entry.split(' ');
        if (words.size() == 5)
            places.insert(QString::fromLatin1(words[0]), QRect(words[1].toInt(), words[2].toInt(),
                                                               words[3].toInt(), words[4].toInt()));
    }
    // Shows that the child really got the configured screen; the checks below would mean little on
    // another one.
    QCOMPARE(places.value("available"), QRect(QPoint(0, 0), screen));
    if (!window.isEmpty())
        QCOMPARE(places.value("window").size(), window);
    for (auto place = places.cbegin(); place != places.cend(); ++place) {
        QVERIFY2(!place.value().isEmpty(), qPrintable(place.key()));
        QVERIFY2(places.value("available").contains(place.value()),
                 qPrintable(line(place.key(), place.value())));
    }
    // Three window lines, five controls and two columns make 10. A line that was never printed, or
    // a name printed twice, would change the count.
    QCOMPARE(places.size(), 3 + int(std::size(controls)) + 2);
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childVariable))
        return showWindow();
    TestFirstSize test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_first_size.moc"
