/*
 * Lays out a temporary bundle folder and puts a copied program or a written script in the tool's
 * place.
 */
#include "TestBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

TestBundle::TestBundle() {
    QVERIFY(dir_.isValid());
    // Only the parent folder is made here; the tool itself comes from installTool() or
    // writeTool().
    QVERIFY(QDir().mkpath(QFileInfo(toolPath()).path()));
    QVERIFY(QDir().mkpath(resourcePath()));
}

QString TestBundle::toolPath() const {
    return root() + QStringLiteral("/libexec/quorvel-flasher/fwxfer");
}

QString TestBundle::resourcePath() const {
    return root() + QStringLiteral("/lib/quorvel-flasher");
}

QString TestBundle::resourceFile(const QString &name) const {
    return resourcePath() + QLatin1Char('/') + name;
}

void TestBundle::installTool(const QString &program, QFileDevice::Permissions permissions) {
    // QFile::copy() refuses to overwrite, so an earlier tool has to go first.
    QFile::remove(toolPath());
    QVERIFY2(QFile::copy(program, toolPath()), qPrintable(program));
    QVERIFY(QFile::setPermissions(toolPath(), permissions));
}

void TestBundle::writeTool(const QByteArray &content, QFileDevice::Permissions permissions) {
    QFile tool(toolPath());
    QVERIFY(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(tool.write(content) == content.size());
    // Closing flushes the buffered content before the file is made ready to run.
    tool.close();
    QVERIFY(QFile::setPermissions(toolPath(), permissions));
}
