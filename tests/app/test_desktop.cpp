// The desktop services on Qt: the alert and the open panel as a person sees
// them, and revealing a file through the file manager's D-Bus interface on a
// private bus, or by opening its folder when no file manager answers.
#include "Harness.h"
#include "gui/QtDesktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>

namespace {

// What a modal dialog showed, recorded before it is answered.
struct Shown {
    QString title;
    QString text;
    QStringList buttons;
    QStringList nameFilters;
};

// Answers the next modal message box by clicking the button titled `answer`.
void answerMessageBox(Shown &shown, const QString &answer) {
    // A zero timer fires only once an event loop runs, and the next one to run is the loop the
    // modal dialog starts. So this must be called before the blocking panel call, and `shown` must
    // outlive that call because it is captured by reference.
    QTimer::singleShot(0, [&shown, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown.title = box->windowTitle();
        shown.text = box->text();
        // Clicking ends the dialog's loop only after this callback returns, so the buttons that
        // come after the clicked one are still recorded.
        for (QAbstractButton *button : box->buttons()) {
            shown.buttons << button->text();
            if (button->text() == answer)
                button->click();
        }
    });
}

} // namespace

// Stands in for the desktop's file manager.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    // One entry per call, so the size counts the calls and each entry keeps the URIs of one call
    // together.
    QList<QStringList> shown;
    QStringList startupIds;

  public Q_SLOTS:
    // The bus finds this slot by its name and argument types, a string list and then a string, so
    // changing either would make the call miss it.
    void ShowItems(const QStringList &uris, const QString &startupId) {
        shown << uris;
        startupIds << startupId;
    }
};

// Receives the URLs the desktop was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;

  public Q_SLOTS:
    // Qt invokes this by the name given to setUrlHandler, with the URL as its argument, so it has
    // to stay a slot called `open`.
    void open(const QUrl &url) { opened << url; }
};

// The test functions run in the order declared here and share the bus, the desktop and the
// catcher. A test that changes one of these puts it back or clears it before use.
class TestDesktop : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void alertShowsItsTitleMessageAndButtonsAndAnswersOneForOk();
    void alertAnswersZeroForCancel();
    void warningAlertAddsTheIconAndAnInformativeLine();
    void alertWithoutAlternateButtonShowsOnlyOk();
    void criticalAlertAnswersOneForItsDefaultAndMinusOneForTheOther();
    void criticalAlertTakesEscapeAsItsSafeDefault();
    void openPanelOffersImagesAndAnswersTheChosenPath_data();
    void openPanelOffersImagesAndAnswersTheChosenPath();
    void openPanelAnswersNothingWhenCancelled();
    void openPanelOffersAnotherKindOfFileByItsName();
    void dialogsGoOverTheWindowTheUserWorksIn();
    void selectFileAsksTheFileManagerToShowTheFile();
    void selectFileOpensTheFolderWhenNoFileManagerAnswers();
    void openURLHandsTheTextToTheDesktop();
    void openURLAnswersFalseWithoutABrowser();

  private:
    std::unique_ptr<Sandbox> sandbox_;
    QTemporaryDir busDir_;
    // Declared after the directory, so it is destroyed first and the daemon is gone before its
    // socket and configuration are removed.
    QProcess bus_;
    platform::QtDesktop desktop_;
    UrlCatcher catcher_;
};

void TestDesktop::initTestCase() {
    sandbox_ = std::make_unique<Sandbox>();
    QVERIFY(busDir_.isValid());
    // A bus of our own that starts no services, so no real file manager runs.
    const QString config = busDir_.filePath("bus.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The single %1 becomes a socket path inside the temporary directory, which keeps the bus
    // apart from the user's own session bus.
    file.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
            .arg(busDir_.filePath("socket"))
            .toUtf8());
    // Closing flushes the buffered text, so the daemon reads a complete configuration.
    file.close();
    // The bus ends with this process, even when a test crashes.
    bus_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With --nofork the daemon stays the direct child, which the death signal and the later
    // terminate() both rely on. With --print-address=1 it writes its address to standard output,
    // where it is read below.
    bus_.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config});
    QVERIFY2(bus_.waitForStarted(), "dbus-daemon did not start");
    QVERIFY(bus_.waitForReadyRead());
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // This must come before the first use of sessionBus(), because Qt connects once and keeps that
    // connection for the whole process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // Only `file` and `http` are caught. An `https` URL still takes Qt's ordinary route to a
    // browser, which the last test depends on.
    QDesktopServices::setUrlHandler("file", &catcher_, "open");
    QDesktopServices::setUrlHandler("http", &catcher_, "open");
}

void TestDesktop::cleanupTestCase() {
    // The handlers point at catcher_, so they are removed while it still exists.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("http");
    bus_.terminate();
    bus_.waitForFinished();
}

void TestDesktop::alertShowsItsTitleMessageAndButtonsAndAnswersOneForOk() {
    Shown shown;
    answerMessageBox(shown, "Ok");
    // The %1, the line break and the tags must all come back unchanged from text(). A panel that
    // filled in or escaped the message would fail the comparison.
    const QString message = "Do you really want to delete %1 from the cache?\n<b>not markup</b>";
    QCOMPARE(desktop_.runAlertPanel("Quorvel Flasher", message, "Ok", "Cancel"), 1);
    QCOMPARE(shown.title, QStringLiteral("Quorvel Flasher"));
    QCOMPARE(shown.text, message);
    // The count and the names are checked but not the order, since QMessageBox arranges its
    // buttons by the platform's style.
    QCOMPARE(shown.buttons.size(), 2);
    QVERIFY(shown.buttons.contains("Ok"));
    QVERIFY(shown.buttons.contains("Cancel"));
}

void TestDesktop::alertAnswersZeroForCancel() {
    Shown shown;
    answerMessageBox(shown, "Cancel");
    QCOMPARE(desktop_.runAlertPanel("Access Quorvel", "Flash?", "Ok", "Cancel"), 0);
    QCOMPARE(shown.title, QStringLiteral("Access Quorvel"));
}

void TestDesktop::warningAlertAddsTheIconAndAnInformativeLine() {
    // A failed QCOMPARE returns from the lambda alone, so this flag is what tells the test
    // function that the checks inside were reached and passed.
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QCOMPARE(box->windowTitle(), QStringLiteral("Access Quorvel"));
        QCOMPARE(box->text(), QStringLiteral("Flash?"));
        QCOMPARE(box->informativeText(), QStringLiteral("uImage-1.bin into Kernel"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Ok"));
        // Escape counts as Cancel here and gives 0, although Ok is the default button.
        QTest::keyClick(box, Qt::Key_Escape);
        seen = true;
    });
    QCOMPARE(desktop_.runWarningAlertPanel("Access Quorvel", "Flash?", "Ok", "Cancel",
                                           "uImage-1.bin into Kernel"),
             0);
    QVERIFY(seen);
}

void TestDesktop::alertWithoutAlternateButtonShowsOnlyOk() {
    Shown shown;
    answerMessageBox(shown, "Ok");
    // A null alternate title means no second button at all, rather than one with an empty label.
    QCOMPARE(desktop_.runAlertPanel("Quorvel Flasher", "Can't add /x.bin", "Ok", QString()), 1);
    QCOMPARE(shown.buttons, QStringList{"Ok"});
}

void TestDesktop::criticalAlertAnswersOneForItsDefaultAndMinusOneForTheOther() {
    const QString message = "Quitting now can leave the partition incomplete.";
    Shown shown;
    answerMessageBox(shown, "Keep flashing");
    QCOMPARE(desktop_.runCriticalAlertPanel("Access Quorvel", message, "Keep flashing", "Quit"), 1);
    QCOMPARE(shown.title, QStringLiteral("Access Quorvel"));
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.buttons.size(), 2);
    QVERIFY(shown.buttons.contains("Keep flashing"));
    QVERIFY(shown.buttons.contains("Quit"));

    // The same record is used again and its button list grows from two entries to four, so the
    // size has to be checked before this point.
    answerMessageBox(shown, "Quit");
    QCOMPARE(desktop_.runCriticalAlertPanel("Access Quorvel", message, "Keep flashing", "Quit"),
             -1);
}

void TestDesktop::criticalAlertTakesEscapeAsItsSafeDefault() {
    bool answered = false;
    QTimer::singleShot(0, [&answered] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The default and Escape lead to the same button here, so Escape answers 1, whereas in the
        // warning alert it answers 0.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Keep flashing"));
        QTest::keyClick(box, Qt::Key_Escape);
        answered = true;
    });
    QCOMPARE(desktop_.runCriticalAlertPanel("Access Quorvel", "Quit?", "Keep flashing", "Quit"), 1);
    QVERIFY(answered);
}

void TestDesktop::openPanelOffersImagesAndAnswersTheChosenPath_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("filter"); // the one the image shows under
    QTest::newRow("root file system") << "picked.rootfs.jffs2" << 0;
    // This name has no extension and matches `*u-boot_env`, so it shows under filter 0, the
    // images.
    QTest::newRow("boot loader environment, no extension") << "phone-u-boot_env" << 0;
    QTest::newRow("splash, no extension") << "phone-splash" << 0;
    // `notes.txt` matches none of the five patterns, so it can be picked only under filter 1, all
    // files.
    QTest::newRow("no partition's kind") << "notes.txt" << 1;
}

void TestDesktop::openPanelOffersImagesAndAnswersTheChosenPath() {
    QFETCH(QString, fileName);
    QFETCH(int, filter);
    const QString image = sandbox_->cacheHome() + "/" + fileName;
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Shown shown;
    QTimer::singleShot(0, [&shown, image, filter] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown.nameFilters = dialog->nameFilters();
        // The filter and the directory are set before the file is selected, so that the file is
        // listed by then. An index out of range would give an empty filter name instead of an
        // assertion.
        dialog->selectNameFilter(shown.nameFilters.value(filter));
        dialog->setDirectory(QFileInfo(image).absolutePath());
        dialog->selectFile(image);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const QStringList patterns = {"u-boot-*.bin", "*u-boot_env", "uImage-*.bin", "*splash",
                                  "*.rootfs.jffs2"};
    QCOMPARE(desktop_.runOpenPanel(patterns), image);
    QCOMPARE(shown.nameFilters,
             QStringList({"Images (" + patterns.join(' ') + ")", "All files (*)"}));
}

void TestDesktop::openPanelAnswersNothingWhenCancelled() {
    bool answered = false;
    QTimer::singleShot(0, [&answered] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->reject();
            answered = true;
        }
    });
    // Cancelling gives an empty string, and the flag below shows that the dialog really appeared
    // and was rejected.
    QCOMPARE(desktop_.runOpenPanel({"*.bin"}), QString());
    QVERIFY(answered);
}

void TestDesktop::openPanelOffersAnotherKindOfFileByItsName() {
    Shown shown;
    QTimer::singleShot(0, [&shown] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shown.nameFilters = dialog->nameFilters();
            dialog->reject();
        }
    });
    QCOMPARE(desktop_.runOpenPanel("Key files", {"*.asc", "*.gpg"}), QString());
    QCOMPARE(shown.nameFilters, QStringList({"Key files (*.asc *.gpg)", "All files (*)"}));
}

// An alert asked for from a tool window, such as Trusted Keys, shows over it
// rather than over the main window.
void TestDesktop::dialogsGoOverTheWindowTheUserWorksIn() {
    QWidget main;
    // The tool window is a child of `main` and declared after it, so it is destroyed first and
    // leaves its parent before the parent would delete it.
    QWidget tool(&main, Qt::Tool);
    desktop_.setParent(&main);
    main.show();
    tool.show();
    // Going from the tool window to the main one shows that the parent follows whichever window is
    // active at each call.
    for (QWidget *window : {&tool, &main}) {
        window->activateWindow();
        // Activation arrives through the event loop, so this keeps trying instead of checking
        // once.
        QTRY_VERIFY(window->isActiveWindow());
        QWidget *over = nullptr;
        QTimer::singleShot(0, [&over] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // The parent is noted while the box is open, since the box itself cannot be relied
                // on after the panel returns.
                over = box->parentWidget();
                box->buttons().first()->click();
            }
        });
        desktop_.runAlertPanel("Trusted Keys", "Added.", "OK", QString());
        QCOMPARE(over, window);
    }
    // desktop_ outlives this function but `main` does not, so the parent is cleared before it
    // dangles.
    desktop_.setParent(nullptr);
}

void TestDesktop::selectFileAsksTheFileManagerToShowTheFile() {
    FakeFileManager manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the service name, so whoever sees the name can already reach
    // the object.
    QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &manager,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
    // Earlier tests may have left URLs in the shared catcher, and the last check here needs it
    // empty.
    catcher_.opened.clear();

    const QString path = sandbox_->cacheFolder() + "/:srv:dir:uImage 1.bin";
    QVERIFY(desktop_.selectFile(path, QString()));
    // The name is given up before the comparisons, because a failing one returns at once and the
    // next test needs no file manager on the bus.
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");

    QCOMPARE(manager.shown.size(), 1);
    QCOMPARE(manager.shown.first(), QStringList{QUrl::fromLocalFile(path).toString()});
    QCOMPARE(manager.startupIds, QStringList{QString()});
    // The folder must not be opened as well when the file manager has answered.
    QVERIFY(catcher_.opened.isEmpty());
}

void TestDesktop::selectFileOpensTheFolderWhenNoFileManagerAnswers() {
    catcher_.opened.clear();
    // The file is never created, and the expected URL is that of its folder, without the file
    // name.
    const QString path = sandbox_->cacheFolder() + "/rootfs.jffs2";
    QVERIFY(desktop_.selectFile(path, QString()));
    QCOMPARE(catcher_.opened, QList<QUrl>{QUrl::fromLocalFile(sandbox_->cacheFolder())});
}

void TestDesktop::openURLHandsTheTextToTheDesktop() {
    catcher_.opened.clear();
    // The query has to arrive as typed, with its semicolon and equals signs unchanged.
    QVERIFY(desktop_.openURL("http://images.quorvel.example/releases/?C=M;O=D"));
    QCOMPARE(catcher_.opened.size(), 1);
    QCOMPARE(catcher_.opened.first().toString(),
             QStringLiteral("http://images.quorvel.example/releases/?C=M;O=D"));
}

// Without xdg-open or any browser on the path, as on a system without
// xdg-utils, nothing opens and the desktop says so.
void TestDesktop::openURLAnswersFalseWithoutABrowser() {
    const QTemporaryDir emptyPath;
    QVERIFY(emptyPath.isValid());
    // PATH is restored before the QVERIFY below, since a failure there would leave the function
    // with the empty directory still in place.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    // These variables can name a browser directly, so emptying PATH alone would not be enough.
    for (const char *variable : {"BROWSER", "DEFAULT_BROWSER"})
        qunsetenv(variable);
    const bool opened = desktop_.openURL("https://images.quorvel.example/releases");
    qputenv("PATH", path);
    QVERIFY(!opened);
}

// This creates the application object before the test object, which the widgets and the bus
// connection need.
QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
