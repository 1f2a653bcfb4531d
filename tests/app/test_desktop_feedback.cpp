// What the desktop session is asked for the downloads and the flash job,
// against a session that records it: a notification at the end of a
// download only after more than 10 s and only while the window is inactive,
// none for a cancelled one, and the hold and the task bar of a flash.
#include "Harness.h"
#include "core/DesktopFeedback.h"

#include <QTest>

using namespace std::chrono_literals;

class TestDesktopFeedback : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void downloadIsToldOfWhenItTookLong_data();
    void downloadIsToldOfWhenItTookLong();
    void flashHoldsAndShowsItsProgressUntilItEnds();
};

void TestDesktopFeedback::downloadIsToldOfWhenItTookLong_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("end"); // "finished", "failed" or "cancelled"
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("notification"); // summary|body; empty for none

    const QString name = QStringLiteral("uImage-1.bin");
    QTest::newRow("11 s, finished") << 11 << "finished" << false << "Downloaded " + name + "|";
    QTest::newRow("11 s, failed") << 11 << "failed" << false
                                  << "Download of " + name + " failed|HTTP 404 Not Found";
    QTest::newRow("10 s, finished") << 10 << "finished" << false << QString();
    QTest::newRow("11 s, cancelled") << 11 << "cancelled" << false << QString();
    QTest::newRow("11 s, window active") << 11 << "finished" << true << QString();
}

void TestDesktopFeedback::downloadIsToldOfWhenItTookLong() {
    QFETCH(int, seconds);
    QFETCH(QString, end);
    QFETCH(bool, active);
    QFETCH(QString, notification);
    FakeDesktopSession session;
    session.active = active;
    DesktopFeedback feedback;
    feedback.setSession(&session);
    std::chrono::steady_clock::time_point now{};
    feedback.setClock([&now] { return now; });
    const QString identifier = QStringLiteral("http://srv/dir/uImage-1.bin");

    feedback.downloadStarted(identifier);
    now += std::chrono::seconds(seconds);
    if (end == "finished")
        feedback.downloadFinished(identifier);
    else if (end == "failed")
        feedback.downloadFailed(identifier, QStringLiteral("HTTP 404 Not Found"));
    else
        feedback.downloadCancelled(identifier);
    // A later end of the same package, as a stray report would be, tells nothing more.
    feedback.downloadFinished(identifier);

    QStringList told;
    for (const auto &[summary, body] : session.notifications)
        told << summary + QLatin1Char('|') + body;
    QCOMPARE(told, notification.isEmpty() ? QStringList() : QStringList{notification});
    QVERIFY(session.inhibits.isEmpty() && session.progress.isEmpty());
}

void TestDesktopFeedback::flashHoldsAndShowsItsProgressUntilItEnds() {
    FakeDesktopSession session;
    DesktopFeedback feedback;
    feedback.setSession(&session);
    feedback.flashStarting({QStringLiteral("/cache/:srv:dir:u-boot-1.bin"), 1, "Boot loader"},
                           QStringLiteral("u-boot-1.bin"));
    QCOMPARE(session.inhibits, QStringList{"Writing u-boot-1.bin into Boot loader"});
    QCOMPARE(session.held, 1);
    for (double percent : {0.4, 10.2, 10.9, 55.0, 100.0})
        feedback.flashProgress(percent);
    feedback.flashFailed(QStringLiteral("Flashing failed."));

    QCOMPARE(session.held, 0);
    const QList<std::optional<double>> progress = {0.0, 0.1, 0.55, 1.0, std::nullopt};
    QCOMPARE(session.progress, progress);
    QCOMPARE(session.notifications,
             (QList<std::pair<QString, QString>>{
                 {"Flashing u-boot-1.bin into Boot loader failed", "Flashing failed."}}));
    // Stopped afterwards, as a quit would, changes nothing more.
    feedback.flashStopped();
    QCOMPARE(session.progress.size(), progress.size());
}

QTEST_MAIN(TestDesktopFeedback)
#include "test_desktop_feedback.moc"
