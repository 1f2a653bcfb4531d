// An application bundle of a test's own in a temporary folder, so that the
// flash job runs whatever the test puts in as the tool.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QTemporaryDir>

class TestBundle {
  public:
    // Creates the tool's folder and the resource folder; no tool yet.
    TestBundle();

    QString root() const { return dir_.path(); }
    // <root>/libexec/quorvel-flasher/fwxfer
    QString toolPath() const;
    // <root>/lib/quorvel-flasher
    QString resourcePath() const;
    // A file in the resource folder, which the stand-in tool shares with the test.
    QString resourceFile(const QString &name) const;

    // Copies `program` in as the tool, with `permissions`.
    void installTool(const QString &program, QFileDevice::Permissions permissions = executable);
    // Writes `content` as the tool, with `permissions`.
    void writeTool(const QByteArray &content, QFileDevice::Permissions permissions = executable);

    static constexpr QFileDevice::Permissions executable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

  private:
    QTemporaryDir dir_;
};
