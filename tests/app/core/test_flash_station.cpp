// The flash station with scripted tools: it runs one job per phone at a
// time, writes the history of a job that succeeded before it reports it,
// and holds no job once its end is reported.
#include "Harness.h"
#include "core/FlashHistory.h"
#include "core/FlashStation.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The ends the station reports, with what the station and the history held
// at that moment.
class Ends : public FlashJobDelegate {
  public:
    // Keeps references only, so the station and the history must outlive this object.
    Ends(FlashStation &station, FlashHistory &history) : station_(station), history_(history) {}
    QStringList lines;
    // Phases, output and progress are ignored, so `lines` holds nothing but ends and its length
    // tells how many were reported.
    void flashJobPhaseStarted(FlashJob &) override {}
    void flashJobOutput(FlashJob &, const QString &) override {}
    void flashJobProgress(FlashJob &, double) override {}
    void flashJobSucceeded(FlashJob &job) override { lines << "succeeded " + state(job); }
    void flashJobFailed(FlashJob &job, const FlashFailure &) override {
        lines << "failed " + state(job);
    }

  private:
    // Asks the station and the history during the callback itself. Looked up after the job, both
    // would give the same answers even if the report had come too early.
    QString state(const FlashJob &job) const {
        return QStringLiteral("held=%1 history=%2")
            .arg(station_.job() ? "yes" : "no",
                 history_.lastFlashed(job.target().title).value_or(QStringLiteral("none")));
    }
    FlashStation &station_;
    FlashHistory &history_;
};

} // namespace

class TestFlashStation : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // QTest calls this before each data row as well, so "none" in the failing row cannot be spoilt
    // by the entry that the successful row wrote.
    void init() { Sandbox::clearFlashHistory(); }
    void theEndOfAJobIsReportedOnceItIsRecorded_data();
    void theEndOfAJobIsReportedOnceItIsRecorded();
    void oneJobRunsPerPhone_data();
    void oneJobRunsPerPhone();
};

void TestFlashStation::theEndOfAJobIsReportedOnceItIsRecorded_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
    // The history keeps the file name without its folder: "/cache/:srv:dir:uImage-1.bin" is
    // recorded as ":srv:dir:uImage-1.bin".
    QTest::newRow("written") << 0 << "succeeded held=no history=:srv:dir:uImage-1.bin";
    QTest::newRow("the tool failed") << 1 << "failed held=no history=none";
}

void TestFlashStation::theEndOfAJobIsReportedOnceItIsRecorded() {
    QFETCH(int, status);
    QFETCH(QString, end);
    TestServices services;
    services.scriptTasks = true;
    FlashHistory history;
    FlashStation station(services, history);
    Ends ends(station, history);
    // Set before the start, so that no report of the job can be missed.
    station.setDelegate(&ends);

    QString readBackError;
    const FlashTarget target{"/cache/:srv:dir:uImage-1.bin", 3, "Kernel"};
    QVERIFY(station.start({target, std::nullopt, false}, readBackError));
    QVERIFY(station.job());
    QVERIFY(services.runningTask);
    // The end is checked straight after this call, with no wait for events, so the station has to
    // record and report it before exit() returns.
    services.runningTask->exit(status);

    // Comparing the whole list also catches an end that is reported twice.
    QCOMPARE(ends.lines, QStringList{end});
    QVERIFY(!station.job());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel").has_value(), status == 0);
}

void TestFlashStation::oneJobRunsPerPhone_data() {
    QTest::addColumn<QString>("first");  // the first job's port; "" names none
    QTest::addColumn<QString>("second"); // the port the second job asks for
    QTest::addColumn<bool>("starts");
    QTest::newRow("another phone") << "1-1"
                                   << "1-2" << true;
    QTest::newRow("the same phone") << "1-1"
                                    << "1-1" << false;
    // A job that names no port may reach any phone, so it shares the station with no other job,
    // whichever of the two came first.
    QTest::newRow("beside a job for every phone") << ""
                                                  << "1-2" << false;
    QTest::newRow("every phone beside a job for one") << "1-1"
                                                      << "" << false;
}

void TestFlashStation::oneJobRunsPerPhone() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, starts);
    // Turns the "" of the data rows into no port at all, which is how start() and canStart() are
    // told that none was named.
    const auto port = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    TestServices services;
    services.scriptTasks = true;
    FlashHistory history;
    FlashStation station(services, history);
    QString readBackError;

    FlashJob *one = station.start({{"/cache/a", 3, "Kernel"}, port(first), false}, readBackError);
    QVERIFY(one);
    // Asked before the second start, since canStart() has to foretell what start() then does.
    QCOMPARE(station.canStart(port(second)), starts);
    // Image and partition differ from the first job's, so only the port can be the ground for a
    // refusal.
    FlashJob *two =
        station.start({{"/cache/b", 1, "Boot loader"}, port(second), false}, readBackError);
    QCOMPARE(two != nullptr, starts);
    // A refusal for a busy phone shows only as the null pointer; the error text stays empty.
    QCOMPARE(readBackError, QString());
    // The first job is still found under its port after a refusal, and under "" when it named
    // none.
    QCOMPARE(station.job(first), one);
    QCOMPARE(station.jobCount(), starts ? 2u : 1u);
    // A refused job must not have launched its tool either.
    QCOMPARE(services.launches.size(), starts ? 2 : 1);
    if (starts) {
        QCOMPARE(station.job(second), two);
        QCOMPARE(two->port(), second);
        QCOMPARE(services.launches.last().arguments,
                 (QStringList{"-p", second, "-a", "1", "-R", "-D", "/cache/b"}));
    }

    // Ended without a report: the station is free again, for every phone.
    station.terminate();
    QVERIFY(!station.job());
    // A start without a port is the strictest check, as a single job left over would refuse it.
    QVERIFY(station.start({{"/cache/b", 1, "Boot loader"}, std::nullopt, false}, readBackError));
}

QTEST_GUILESS_MAIN(TestFlashStation)
#include "test_flash_station.moc"
