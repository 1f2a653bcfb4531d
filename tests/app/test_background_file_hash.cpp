// The hash of a file on a thread of its own: the digest (or none for a file
// that cannot be read) comes through the event loop of the thread that asked,
// never during the call that started it, and never after the hash is dropped.
#include "core/BackgroundFileHash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestBackgroundFileHash : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void digestComesThroughTheEventLoop_data();
    void digestComesThroughTheEventLoop();
    void droppedWhileHashingReportsNothing();
};

void TestBackgroundFileHash::digestComesThroughTheEventLoop_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << true << QByteArray();
    QTest::newRow("several pieces") << true << QByteArray((3 << 20) + 17, 'q');
    QTest::newRow("missing") << false << QByteArray();
}

void TestBackgroundFileHash::digestComesThroughTheEventLoop() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("image");
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    int calls = 0;
    std::optional<QByteArray> digest;
    std::unique_ptr<BackgroundFileHash> hash;
    hash = std::make_unique<BackgroundFileHash>(path, [&](const std::optional<QByteArray> &d) {
        ++calls;
        digest = d;
        hash.reset(); // as the window drops it when it is done
    });
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
    QVERIFY(!hash);
    if (exists)
        QCOMPARE(digest, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    else
        QCOMPARE(digest, std::nullopt);
}

void TestBackgroundFileHash::droppedWhileHashingReportsNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("image");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(256) << 20)); // sparse: quick to make, long to hash
    }
    int calls = 0;
    {
        const BackgroundFileHash hash(path, [&](const std::optional<QByteArray> &) { ++calls; });
    }
    QTest::qWait(100);
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(TestBackgroundFileHash)
#include "test_background_file_hash.moc"
