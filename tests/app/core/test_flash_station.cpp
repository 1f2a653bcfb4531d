// The flash station with scripted tools: it runs one job at a time, writes
// the history of a job that succeeded before it reports it, and holds no
// job once its end is reported.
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
    Ends(FlashStation &station, FlashHistory &history) : station_(station), history_(history) {}
    QStringList lines;
    void flashJobPhaseStarted(FlashJob &) override {}
    void flashJobOutput(FlashJob &, const QString &) override {}
    void flashJobProgress(FlashJob &, double) override {}
    void flashJobSucceeded(FlashJob &job) override { lines << "succeeded " + state(job); }
    void flashJobFailed(FlashJob &job, const FlashFailure &) override {
        lines << "failed " + state(job);
    }

  private:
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
    void init() { Sandbox::clearFlashHistory(); }
    void theEndOfAJobIsReportedOnceItIsRecorded_data();
    void theEndOfAJobIsReportedOnceItIsRecorded();
    void oneJobRunsAtATime();
};

void TestFlashStation::theEndOfAJobIsReportedOnceItIsRecorded_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("end");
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
    station.setDelegate(&ends);

    QString readBackError;
    const FlashTarget target{"/cache/:srv:dir:uImage-1.bin", 3, "Kernel"};
    QVERIFY(station.start({target, std::nullopt, false}, readBackError));
    QVERIFY(station.job());
    QVERIFY(services.runningTask);
    services.runningTask->exit(status);

    QCOMPARE(ends.lines, QStringList{end});
    QVERIFY(!station.job());
    QCOMPARE(Sandbox::flashHistoryEntry("Kernel").has_value(), status == 0);
}

void TestFlashStation::oneJobRunsAtATime() {
    TestServices services;
    services.scriptTasks = true;
    FlashHistory history;
    FlashStation station(services, history);
    QString readBackError;

    FlashJob *first =
        station.start({{"/cache/a", 3, "Kernel"}, QStringLiteral("1-1"), false}, readBackError);
    QVERIFY(first);
    QCOMPARE(
        station.start({{"/cache/b", 1, "Boot loader"}, QStringLiteral("1-2"), true}, readBackError),
        nullptr);
    QCOMPARE(readBackError, QString());
    QCOMPARE(station.job(), first);
    QCOMPARE(services.launches.size(), 1);
    QCOMPARE(services.launches.first().arguments,
             QStringList({"-p", "1-1", "-a", "3", "-R", "-D", "/cache/a"}));

    // Ended without a report: the station is free again.
    station.terminate();
    QVERIFY(!station.job());
    QVERIFY(station.start({{"/cache/b", 1, "Boot loader"}, std::nullopt, false}, readBackError));
}

QTEST_GUILESS_MAIN(TestFlashStation)
#include "test_flash_station.moc"
