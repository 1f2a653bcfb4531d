// The command line as a process of its own, as a script or a CI job runs it:
// the built quorvel-flasher copied into a test bundle whose fwxfer is the
// real tool in front of the phones of a testbed, in a cache and settings
// sandbox, with an environment that holds no display and no session bus.
#pragma once

#include "Harness.h"
#include "TestBundle.h"
#include "http_server.h"
#include "phone.h"
#include "process.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The longest a command may take in a test.
constexpr auto commandTimeout = std::chrono::seconds(120);

class CliRun {
  public:
    // With `watchPhones`, the command sees the testbed's phones through udev.
    // Each command starts once udev has announced the phones plugged in so
    // far, as after "udevadm settle".
    explicit CliRun(qsim::Testbed &bed, bool watchPhones = true);

    // The command's whole environment.
    std::vector<std::string> environment() const;
    qf_test::ProcessResult run(const QStringList &arguments) const;
    // A command that runs while the test reads its standard output; its
    // standard error goes to startedErr().
    std::unique_ptr<qf_test::RunningProcess> start(const QStringList &arguments) const;
    QString startedErr() const;
    // The exit status of the tool's last run, empty when it never ran.
    QString toolStatus() const;
    // The folders of the trusted keyrings the command reads: the system's,
    // which the test fills, and the user's, in the sandbox's data home.
    QString systemKeyrings() const { return bundle.root() + QStringLiteral("/system-keyrings"); }
    QString userKeyrings() const {
        return bundle.root() + QStringLiteral("/data/quorvel-flasher/keyrings");
    }

    Sandbox sandbox;
    TestBundle bundle;
    // Added to the command's environment, such as a test's system bus.
    std::vector<std::string> extraEnvironment;

  private:
    std::vector<std::string> command(const QStringList &arguments) const;

    qsim::Testbed &bed_;
    std::vector<std::string> bedEnvironment_;
    QString udevRuntimeDir_;
};

// A repository folder "/img/" on the tests' HTTP server: an nginx-style
// listing, its images and checksum files.
class TestRepository {
  public:
    TestRepository();
    // "http://127.0.0.1:PORT/img/NAME"
    QString url(const QString &name = {}) const;
    // Lists `names` on the page.
    void list(const QStringList &names);
    void serve(const QString &name, const QByteArray &data);
    void serve(const QString &name, qf_test::HttpResponse response);
    // Lists and serves the image with a SHA256SUMS that gives `digestOf`'s
    // digest for it.
    void publish(const QString &name, const QByteArray &data, const QByteArray &digestOf);

    qf_test::HttpServer server;
};

// 64 lower-case hex digits.
QByteArray sha256(const QByteArray &data);

// The JSON objects of a command's standard output, one a line; an object
// with "type" "invalid" for a line that is not one.
QList<QJsonObject> jsonLines(const std::string &out);
// The values of `key` of the objects of `type`, in order.
QStringList valuesOf(const QList<QJsonObject> &objects, const QString &type, const QString &key);
