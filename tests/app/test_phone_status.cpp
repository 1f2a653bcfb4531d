// The phone status line, the phone pop-up and the port path in the flash's
// command line, against a scripted watcher.
#include "Harness.h"
#include "TestBundle.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {

using platform::AttachedPhone;
using Mode = platform::AttachedPhone::Mode;

const QString kernelFile = QStringLiteral(":srv:dir:uImage-2.6.bin");

// The defaults describe an openable phone in normal mode whose make the status line does not spell
// out, so a row names just what differs.
AttachedPhone phone(const char *port, Mode mode = Mode::Normal, bool accessible = true,
                    quint16 vendor = 0x2b0e) {
    return {QString::fromLatin1(port), mode, vendor, 0x0a01, accessible};
}

// A run whose watcher the test scripts, with a cached image selected for the kernel partition
// and flash jobs that start nothing.
struct StatusRun {
    StatusRun()
        : run([this](TestServices &services) {
              services.phoneWatcherFactory = [this] {
                  // Ownership goes to the caller of the factory; the test keeps a plain pointer to
                  // script the watcher, valid as long as the application holds it.
                  auto scripted = std::make_unique<ScriptedPhoneWatcher>();
                  watcher = scripted.get();
                  return scripted;
              };
              services.scriptTasks = true;
          }) {
        // The file must be in the cache before loadCached, and the repository and region must be
        // set before a row is selected.
        sandbox.putCacheFile(kernelFile, 1000);
        run.controller->loadCached();
        run.typeRepository(QStringLiteral("http://srv/dir"));
        run.chooseRegion(3);
        run.selectRow(0);
    }
    QString status() const { return run.window->findChild<QLabel *>("phoneStatus")->text(); }
    QComboBox *choice() const { return run.window->findChild<QComboBox *>("phoneChoice"); }
    // Clicks the flash button and returns the arguments of the launch, or an empty list if nothing
    // was launched, which then fails the caller's comparison.
    QStringList flashArguments() {
        run.button("flashButton")->click();
        if (run.services.launches.isEmpty())
            return {};
        const QStringList arguments = run.services.launches.last().arguments;
        // Ends the pretend job with success, so that the next call does not find a flash still
        // running.
        run.services.runningTask->exit(0);
        return arguments;
    }

    // Members are built in this order and destroyed in reverse. The sandbox outlives the
    // application, and the pointer is initialised before run, whose factory may fill it during
    // construction.
    Sandbox sandbox;
    ScriptedPhoneWatcher *watcher = nullptr;
    AppRun run;
};

} // namespace

class TestPhoneStatus : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void statusLineNamesEachState_data();
    void statusLineNamesEachState();
    void choiceListsEachPhoneAndSurvivesItsReEnumeration();
    void flashNamesThePortOnlyWhenSeveralPhonesAreAttached();
    void statusLineIsLabelledForAssistiveTools();
};

void TestPhoneStatus::statusLineNamesEachState_data() {
    QTest::addColumn<std::vector<AttachedPhone>>("phones");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("choiceShown");
    QTest::newRow("none") << std::vector<AttachedPhone>{} << "No phone connected" << false;
    QTest::newRow("normal") << std::vector<AttachedPhone>{phone("1-1")}
                            << "Phone connected in normal mode" << false;
    QTest::newRow("flashing") << std::vector<AttachedPhone>{phone("1-1", Mode::Flashing)}
                              << "Phone connected in flashing mode" << false;
    QTest::newRow("no access")
        << std::vector<AttachedPhone>{phone("1-1", Mode::Normal, false)}
        << "Phone connected, but this account may not open it — see USB access in the README"
        << false;
    // A vendor other than the default is shown by its ids in hex in place of the word "Phone".
    QTest::newRow("other make") << std::vector<AttachedPhone>{phone("1-4.2", Mode::Flashing, true,
                                                                    0x1d50)}
                                << "DFU device 1d50:0a01 connected in flashing mode" << false;
    // With several phones and no choice made yet, the line speaks of the first one.
    QTest::newRow("two") << std::vector<AttachedPhone>{phone("1-1"), phone("1-2", Mode::Flashing)}
                         << "2 phones connected — choose one; the one on 1-1 is in normal mode"
                         << true;
    QTest::newRow("three, the first closed")
        << std::vector<AttachedPhone>{phone("1-1", Mode::Normal, false), phone("1-2"), phone("1-3")}
        << "3 phones connected — choose one; this account may not open the one on 1-1 — see "
           "USB access in the README"
        << true;
}

void TestPhoneStatus::statusLineNamesEachState() {
    QFETCH(std::vector<AttachedPhone>, phones);
    QFETCH(QString, status);
    QFETCH(bool, choiceShown);
    StatusRun f;
    f.watcher->attach(phones);
    QCOMPARE(f.status(), status);
    // isHidden tells whether the box itself was hidden. isVisible would also be false while its
    // window is not shown.
    QCOMPARE(!f.choice()->isHidden(), choiceShown);
    // Every change is shown, back to none.
    f.watcher->attach({});
    QCOMPARE(f.status(), QStringLiteral("No phone connected"));
    QVERIFY(f.choice()->isHidden());
}

void TestPhoneStatus::choiceListsEachPhoneAndSurvivesItsReEnumeration() {
    StatusRun f;
    f.watcher->attach({phone("1-1"), phone("1-2", Mode::Normal, false),
                       phone("1-10", Mode::Flashing, true, 0x1d50)});
    QComboBox *box = f.choice();
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    QCOMPARE(items, (QStringList{"Normal mode, port 1-1", "Normal mode, port 1-2 (no access)",
                                 "Flashing mode, port 1-10, 1d50:0a01"}));
    // Setting the index from code does not emit activated, which stands for a user's pick, so the
    // test emits it itself.
    box->setCurrentIndex(2);
    emit box->activated(2);
    // The chosen phone leaves the bus and comes back in the other mode.
    f.watcher->attach({phone("1-1"), phone("1-2")});
    f.watcher->attach({phone("1-1")});
    // The phone returns as entry 1 after having been entry 2, so the choice has to be remembered
    // by port; a remembered index would miss it.
    f.watcher->attach({phone("1-1"), phone("1-10", Mode::Normal, true, 0x1d50)});
    QCOMPARE(box->currentText(), QStringLiteral("Normal mode, port 1-10, 1d50:0a01"));
    QCOMPARE(f.status(),
             QStringLiteral("2 phones connected — choose one; the one on 1-10 is in normal mode"));
}

void TestPhoneStatus::flashNamesThePortOnlyWhenSeveralPhonesAreAttached() {
    StatusRun f;
    const QString image = f.sandbox.cacheFolder() + QLatin1Char('/') + kernelFile;
    const QStringList plain = {"-a", "3", "-R", "-D", image};
    // With no phone attached the flash still starts, without naming a port.
    QCOMPARE(f.flashArguments(), plain);
    f.watcher->attach({phone("1-1")});
    QCOMPARE(f.flashArguments(), plain);
    f.watcher->attach({phone("1-1"), phone("1-2")});
    // Nothing has been picked yet, so the first phone's port is used, and it stands ahead of the
    // other arguments.
    QCOMPARE(f.flashArguments(), (QStringList{"-p", "1-1"} + plain));
    f.choice()->setCurrentIndex(1);
    emit f.choice()->activated(1);
    QCOMPARE(f.flashArguments(), (QStringList{"-p", "1-2"} + plain));
}

void TestPhoneStatus::statusLineIsLabelledForAssistiveTools() {
    StatusRun f;
    const QLabel *status = f.run.window->findChild<QLabel *>("phoneStatus");
    QCOMPARE(status->accessibleName(), QStringLiteral("Phone status"));
    QVERIFY(!f.run.window->findChild<QLabel *>("phoneStatusSign")->pixmap().isNull());
    const QLabel *label = f.run.window->findChild<QLabel *>("phoneLabel");
    // The buddy link ties the visible label to the pop-up, so the label's shortcut leads there.
    QCOMPARE(label->buddy(), f.choice());
    QCOMPARE(f.choice()->accessibleName(), QStringLiteral("Phone"));
}

// The tests create widgets, which need a full QApplication.
QTEST_MAIN(TestPhoneStatus)
#include "test_phone_status.moc"
