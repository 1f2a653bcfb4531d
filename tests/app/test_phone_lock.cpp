// One phone, two processes: the application, flashing in a process of its
// own, holds the phone; a job of this process aimed at it, with the real
// fwxfer in front of the emulated phone, is turned away with the other's
// process id and sends the phone nothing, until the other's tool has ended.
#include "PhoneRun.h"
#include "PhoneTool.h"
#include "process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

constexpr auto toolTimeout = std::chrono::seconds(60);

// The other application: the stand-in as its tool, which says it writes and
// then waits for the file "go" in its bundle.
class OtherApplication {
  public:
    OtherApplication() {
        bundle.installTool(QStringLiteral(STANDIN_PATH));
        QFile script(bundle.resourceFile("script"));
        if (script.open(QIODevice::WriteOnly))
            script.write("out " + QByteArray("Starting download: [#\n").toHex() +
                         "\nwait go\nexit 0\n");
        const QString cache = home.filePath("cache");
        QDir().mkpath(cache + "/Quorvel Flasher");
        QFile image(cache + "/Quorvel Flasher/:srv:dir:uImage-2.6.bin");
        if (image.open(QIODevice::WriteOnly))
            image.write(QByteArray(1000, 'o'));
        process = std::make_unique<qf_test::RunningProcess>(
            std::vector<std::string>{FLASH_APP_PATH, bundle.root().toStdString()},
            std::vector<std::string>{"XDG_CACHE_HOME=" + cache.toStdString(),
                                     "XDG_CONFIG_HOME=" + home.filePath("config").toStdString()});
    }
    void letTheToolEnd() const { QFile(bundle.resourceFile("go")).open(QIODevice::WriteOnly); }

    TestBundle bundle;
    QTemporaryDir home;
    std::unique_ptr<qf_test::RunningProcess> process;
};

} // namespace

class TestPhoneLock : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aPhoneAnotherProcessFlashesGetsNothingFromThisOne();
};

void TestPhoneLock::aPhoneAnotherProcessFlashesGetsNothingFromThisOne() {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(config);
    OtherApplication other;
    std::string line;
    QVERIFY(other.process->read_line(line, toolTimeout));
    QCOMPARE(line, std::string("flashing"));

    PhoneRun here(bed);
    QVERIFY(here.flash());
    QCOMPARE(here.run->desktop.alerts.size(), 2);
    QCOMPARE(here.run->desktop.alerts.at(1).message,
             QStringLiteral("Flashing did not start: another program (process %1) is using the "
                            "phone. Wait until it has finished, then try again.")
                 .arg(other.process->pid()));
    QCOMPARE(here.status(), QString()); // its fwxfer never ran
    QVERIFY(phone.log().empty());
    QVERIFY(partitionOf(phone, kernelAlt).isEmpty());

    // The other application runs on, but its job is over once its tool ends.
    other.letTheToolEnd();
    QTRY_VERIFY_WITH_TIMEOUT(here.run->services.claimPhone(QString()).lock, jobTimeoutMs);
    QVERIFY(here.flash());
    QCOMPARE(here.status(), QStringLiteral("0"));
    QVERIFY(partitionOf(phone, kernelAlt) == here.image);

    other.process->send_signal(SIGTERM);
    const qf_test::ProcessResult ended = other.process->wait(std::chrono::seconds(30));
    QVERIFY2(qf_test::exited_with(ended, 0), qf_test::describe(ended).c_str());
}

QTEST_MAIN(TestPhoneLock)
#include "test_phone_lock.moc"
