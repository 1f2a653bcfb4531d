// A flash outlives the application: the application, a process of its own,
// flashes with the real fwxfer in front of the emulated phone in a real
// phone's timing, and is killed, terminated or interrupted from the terminal
// while the tool writes. The tool finishes the image either way, and holds
// the phone's lock until it ends.
#include "PhoneTool.h"
#include "TestBundle.h"
#include "platform/qt/PhoneLocks.h"
#include "process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kernelAlt = 3;
constexpr auto toolTimeout = std::chrono::seconds(60);

// A phone that takes its time over each block, as flash memory does, so that
// the transfer is still running when the signal comes.
qsim::PhoneConfig slowPhone() {
    qsim::PhoneConfig config;
    config.timing = qsim::Timing::realistic();
    config.busy_time = std::chrono::milliseconds(50);
    config.poll_timeout_ms = 50;
    return config;
}

bool waitForFile(const QString &path) {
    const auto giveUp = std::chrono::steady_clock::now() + toolTimeout;
    while (!QFile::exists(path) || QFile(path).size() == 0) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

QString contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QString();
}

// The children of `parent`, from each process's "PID (COMMAND) STATE PPID ...".
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        const pid_t pid = entry.toInt(&isProcess);
        const QString stat = contentOf(QStringLiteral("/proc/%1/stat").arg(entry));
        const QString afterCommand = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2);
        if (isProcess && afterCommand.section(QLatin1Char(' '), 1, 1).toInt() == parent)
            children.push_back(pid);
    }
    return children;
}

// The built fwxfer processes that the application's tool scripts run.
std::vector<pid_t> toolsOf(pid_t application) {
    std::vector<pid_t> tools;
    for (const pid_t script : childrenOf(application)) {
        for (const pid_t tool : childrenOf(script)) {
            const QString command = contentOf(QStringLiteral("/proc/%1/cmdline").arg(tool));
            if (command.section(QChar(0), 0, 0).endsWith(QStringLiteral("/fwxfer")))
                tools.push_back(tool);
        }
    }
    return tools;
}

// Holds processes still (SIGSTOP) until it goes: a tool held so cannot end before the
// application does, however slowly the application ends. Signals sent to them meanwhile
// take effect once they go on.
class HeldStill {
  public:
    HeldStill() = default;
    ~HeldStill() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGCONT);
    }
    HeldStill(const HeldStill &) = delete;
    HeldStill &operator=(const HeldStill &) = delete;
    // Holds those of `pids` not held yet; how many are held.
    std::size_t hold(const std::vector<pid_t> &pids) {
        for (const pid_t pid : pids) {
            if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end() &&
                ::kill(pid, SIGSTOP) == 0)
                pids_.push_back(pid);
        }
        return pids_.size();
    }

  private:
    std::vector<pid_t> pids_;
};

} // namespace

class TestFlashSignals : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void theImageArrivesWholeWhateverEndsTheApplication_data();
    void theImageArrivesWholeWhateverEndsTheApplication();
    void everyPhoneBeingWrittenGetsItsWholeImage();
};

void TestFlashSignals::theImageArrivesWholeWhateverEndsTheApplication_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toTheGroup"); // as a terminal's Ctrl-C sends it
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGINT to the process group") << int(SIGINT) << true;
}

void TestFlashSignals::theImageArrivesWholeWhateverEndsTheApplication() {
    QFETCH(int, signal);
    QFETCH(bool, toTheGroup);
    qsim::Testbed bed;
    qsim::Phone &phone = bed.add_phone(slowPhone());
    TestBundle bundle;
    const QString status = bundle.resourceFile("status");
    bundle.writeTool(toolWrapperFor(bed, status));
    QTemporaryDir home;
    const QString cache = home.filePath("cache");
    QVERIFY(QDir().mkpath(cache + "/Quorvel Flasher"));
    const QByteArray image = QByteArray::fromStdString(qf_test::pattern_bytes(160000, 3));
    QFile file(cache + "/Quorvel Flasher/:srv:dir:uImage-2.6.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(image), image.size());
    file.close();

    qf_test::RunningProcess app({FLASH_APP_PATH, bundle.root().toStdString()},
                                {"XDG_CACHE_HOME=" + cache.toStdString(),
                                 "XDG_CONFIG_HOME=" + home.filePath("config").toStdString()});
    const qint64 appPid = app.pid();
    std::string line;
    QVERIFY(app.read_line(line, toolTimeout));
    QCOMPARE(line, std::string("flashing"));
    QVERIFY(!QFile::exists(status)); // the tool is still writing
    {
        // Held still until the application has gone and the phone's lock is looked at.
        HeldStill tool;
        QCOMPARE(tool.hold(toolsOf(pid_t(appPid))), std::size_t(1));
        if (toTheGroup)
            QCOMPARE(::kill(-app.pid(), signal), 0);
        else
            app.send_signal(signal);

        const qf_test::ProcessResult ended = app.wait(std::chrono::seconds(30));
        if (signal == SIGKILL)
            QCOMPARE(ended.signal, SIGKILL);
        else
            QVERIFY2(qf_test::exited_with(ended, 0), qf_test::describe(ended).c_str());
        QVERIFY(!QFile::exists(status)); // the application did not wait for the tool
        const platform::PhoneClaim meanwhile =
            platform::claimPhone(platform::phoneLockFolder(), QString());
        QVERIFY(meanwhile.busy());
        // The application has gone: the tool it left holding the phone is named.
        QVERIFY(meanwhile.holder != appPid && ::kill(pid_t(meanwhile.holder), 0) == 0);
        QVERIFY(
            contentOf(QStringLiteral("/proc/%1/cmdline").arg(meanwhile.holder)).contains("fwxfer"));
    }
    QVERIFY(waitForFile(status));
    QCOMPARE(contentOf(status), QStringLiteral("0"));
    QVERIFY(partitionOf(phone, kernelAlt) == image);
    QVERIFY(phone.wait_present(std::chrono::seconds(10)));
    QCOMPARE(phone.mode(), qsim::Mode::Runtime);
    QTRY_VERIFY_WITH_TIMEOUT(platform::claimPhone(platform::phoneLockFolder(), QString()).lock,
                             60000);
}

// Flash All Phones writes two phones, and the application is terminated
// while both tools write: each tool finishes its phone's image.
void TestFlashSignals::everyPhoneBeingWrittenGetsItsWholeImage() {
    qsim::Testbed bed;
    std::vector<qsim::Phone *> phones{&bed.add_phone(slowPhone()), &bed.add_phone(slowPhone())};
    TestBundle bundle;
    bundle.writeTool(toolWrapperFor(bed, bundle.resourceFile("status")));
    QTemporaryDir home;
    const QString cache = home.filePath("cache");
    QVERIFY(QDir().mkpath(cache + "/Quorvel Flasher"));
    const QByteArray image = QByteArray::fromStdString(qf_test::pattern_bytes(160000, 4));
    QFile file(cache + "/Quorvel Flasher/:srv:dir:uImage-2.6.bin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(image), image.size());
    file.close();

    std::vector<std::string> environment = bed.client_env();
    environment.push_back("XDG_CACHE_HOME=" + cache.toStdString());
    environment.push_back("XDG_CONFIG_HOME=" + home.filePath("config").toStdString());
    qf_test::RunningProcess app(
        {FLASH_APP_PATH, bundle.root().toStdString(), "--all-phones", bed.root_dir()}, environment);
    std::string line;
    QVERIFY(app.read_line(line, toolTimeout));
    QCOMPARE(line, std::string("flashing"));
    {
        // Each tool is held as soon as it runs.
        HeldStill tools;
        QTRY_COMPARE_WITH_TIMEOUT(tools.hold(toolsOf(pid_t(app.pid()))), phones.size(), 60000);
        for (const qsim::Phone *phone : phones)
            QVERIFY(partitionOf(*phone, kernelAlt).isEmpty()); // nothing is committed yet
        app.send_signal(SIGTERM);
        const qf_test::ProcessResult ended = app.wait(std::chrono::seconds(30));
        QVERIFY2(qf_test::exited_with(ended, 0), qf_test::describe(ended).c_str());
    }

    for (const qsim::Phone *phone : phones) {
        const auto giveUp = std::chrono::steady_clock::now() + toolTimeout;
        while (partitionOf(*phone, kernelAlt) != image && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY(partitionOf(*phone, kernelAlt) == image);
        QVERIFY(phone->wait_present(std::chrono::seconds(10)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(platform::claimPhone(platform::phoneLockFolder(), QString()).lock,
                             60000);
}

QTEST_GUILESS_MAIN(TestFlashSignals)
#include "test_flash_signals.moc"
