// A backup read into the cache: kept only once complete, under the first name
// of its minute that no file has, with its origin; nothing left otherwise.
#include "Harness.h"
#include "core/BackupFile.h"

#include <QFile>
#include <QTest>

namespace {

// Writes `content` where the tool would, as a complete read.
void read(const BackupFile &backup, const QByteArray &content) {
    QFile file(backup.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class TestBackupFile : public QObject {
    Q_OBJECT
  private slots:
    void init() { Sandbox::clearFlashHistory(); }
    void namesOfOneMinuteTakeACounterAndNeverReplaceAFile();
    void readThatIsNotKeptLeavesNothing();
};

void TestBackupFile::namesOfOneMinuteTakeACounterAndNeverReplaceAFile() {
    Sandbox sandbox;
    ImageCache cache;
    cache.open();
    const QDateTime when(QDate(2026, 12, 26), QTime(10, 12, 30));
    // A file of the user's already has the second name of that minute.
    sandbox.putCacheFile("backup-2026-12-26-1012-2-u-boot_env", QByteArray("mine"));

    QStringList kept;
    for (const char *content : {"first", "second", "third"}) {
        BackupFile backup(2, "Boot loader environment", "1-2", when);
        QVERIFY(backup.isValid());
        read(backup, content);
        QCOMPARE(backup.bytesRead(), qint64(qstrlen(content)));
        QString error;
        const std::optional<QString> identifier = backup.keep(error);
        QVERIFY2(identifier, qPrintable(error));
        kept << *identifier;
        QCOMPARE(contentOf(cache.pathOf(*identifier)), QByteArray(content));
        const std::optional<platform::BackupOrigin> origin =
            cache.origins().recorded(cache.pathOf(*identifier));
        QVERIFY(origin);
        QCOMPARE(origin->port, QStringLiteral("1-2"));
        QCOMPARE(origin->partition, QStringLiteral("Boot loader environment"));
        QCOMPARE(origin->read, when);
    }
    QCOMPARE(kept, (QStringList{"file://backup-2026-12-26-1012-u-boot_env",
                                "file://backup-2026-12-26-1012-3-u-boot_env",
                                "file://backup-2026-12-26-1012-4-u-boot_env"}));
    QCOMPARE(contentOf(sandbox.cacheFolder() + "/backup-2026-12-26-1012-2-u-boot_env"),
             QByteArray("mine"));
    QVERIFY(
        !cache.origins().recorded(sandbox.cacheFolder() + "/backup-2026-12-26-1012-2-u-boot_env"));
    // The folders the reads went into are gone; the catalogue lists the copies.
    QCOMPARE(cacheEntries(sandbox).size(), 4);
    QCOMPARE(cache.identifiers().size(), 4);

    // Uncache forgets where a copy came from.
    cache.remove(kept.first());
    QVERIFY(!cache.origins().recorded(cache.pathOf(kept.first())));
}

void TestBackupFile::readThatIsNotKeptLeavesNothing() {
    Sandbox sandbox;
    ImageCache cache;
    cache.open();
    {
        BackupFile backup(3, "Kernel", QString(), QDateTime::currentDateTime());
        read(backup, "part of a kernel");
        QCOMPARE(cacheEntries(sandbox).size(), 1); // the hidden folder of the read
        QCOMPARE(cache.identifiers(), QStringList());
    }
    QCOMPARE(cacheEntries(sandbox), QStringList());
}

QTEST_GUILESS_MAIN(TestBackupFile)
#include "test_backup_file.moc"
