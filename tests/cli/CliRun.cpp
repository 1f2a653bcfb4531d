/*
 * Runs the flasher's command line as a child process with an environment built from scratch, and
 * provides the HTTP folder and output parsers that go with it. The constructor fills a bundle with
 * a wrapped tool and a copy of the built program. Each launch then assembles its words and
 * environment anew, so changes to the public environment list count from the next launch on. Two
 * files in the bundle carry results back: one holds the tool's exit status, the other the standard
 * error of a command started in the background. The repository half registers a listing page,
 * images and checksums as routes under one folder of its server.
 */
#include "CliRun.h"

#include "PhoneTool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {

// What the command keeps of the test's environment: its homes, and the
// sanitizers' options; nothing of a desktop session.
const char *const kept[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                            "PATH", "UBSAN_OPTIONS"};

} // namespace

// The testbed's variables are copied once, here, and reused for each command. Without
// `watchPhones` the udev folder stays empty, which environment() takes as the sign to name a
// folder that does not exist.
CliRun::CliRun(qsim::Testbed &bed, bool watchPhones)
    : bed_(bed), bedEnvironment_(bed.client_env()),
      udevRuntimeDir_(watchPhones ? QString::fromStdString(bed.root_dir()) : QString()) {
    // The wrapper gets the same path that toolStatus() reads.
    bundle.writeTool(toolWrapperFor(bed, bundle.resourceFile("status")));
    const QString bin = bundle.root() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QStringLiteral(QF_APP_PATH), bin + QStringLiteral("/quorvel-flasher")));
    QVERIFY(
        QFile::setPermissions(bin + QStringLiteral("/quorvel-flasher"), TestBundle::executable));
}

std::vector<std::string> CliRun::environment() const {
    std::vector<std::string> env;
    // A variable unset in the test is left out, not passed on as an empty one.
    for (const char *name : kept) {
        if (qEnvironmentVariableIsSet(name))
            env.push_back(std::string(name) + '=' + qgetenv(name).toStdString());
    }
    env.insert(env.end(), bedEnvironment_.begin(), bedEnvironment_.end());
    // Without udev: a run-time folder that is not there.
    const QString udev =
        udevRuntimeDir_.isEmpty() ? bundle.root() + QStringLiteral("/no-udev") : udevRuntimeDir_;
    env.push_back("QUORVEL_UDEV_DIR=" + udev.toStdString());
    // No key of this machine's user or system is trusted.
    env.push_back("XDG_DATA_HOME=" + bundle.root().toStdString() + "/data");
    env.push_back("QUORVEL_SYSTEM_KEYRINGS=" + systemKeyrings().toStdString());
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    return env;
}

std::vector<std::string> CliRun::command(const QStringList &arguments) const {
    // A testbed that does not settle only causes a warning; the command starts all the same.
    if (!bed_.settle())
        qWarning("the testbed's udev events did not settle");
    std::vector<std::string> argv{
        (bundle.root() + QStringLiteral("/bin/quorvel-flasher")).toStdString()};
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    return argv;
}

qf_test::ProcessResult CliRun::run(const QStringList &arguments) const {
    return qf_test::run_process(command(arguments), environment(), commandTimeout,
                                qf_test::EnvMode::Exact);
}

std::unique_ptr<qf_test::RunningProcess> CliRun::start(const QStringList &arguments) const {
    // The shell is there only to send standard error to a file. The last "sh" fills $0, so the
    // program's path becomes $1 and its first argument $2; the quoted "$@" passes each word on
    // unsplit, spaces included. With exec the command replaces the shell, so the process the test
    // holds is the command itself.
    std::vector<std::string> argv{
        "/bin/sh", "-c", "exec \"$@\" 2>'" + bundle.resourceFile("stderr").toStdString() + "'",
        "sh"};
    for (const std::string &word : command(arguments))
        argv.push_back(word);
    return std::make_unique<qf_test::RunningProcess>(argv, environment(), qf_test::EnvMode::Exact);
}

QString CliRun::startedErr() const {
    return QString::fromLocal8Bit(contentOf(bundle.resourceFile("stderr")));
}

QString CliRun::toolStatus() const {
    return QString::fromLatin1(contentOf(bundle.resourceFile("status")).trimmed());
}

QList<QJsonObject> jsonLines(const std::string &out) {
    QList<QJsonObject> objects;
    // Output that ends in a newline splits into one empty piece too many, which is skipped: "{}\n"
    // gives "{}" and "".
    for (const QByteArray &line : QByteArray::fromStdString(out).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        objects << (document.isObject()
                        ? document.object()
                        : QJsonObject{{"type", "invalid"}, {"line", QString(line)}});
    }
    return objects;
}

QStringList valuesOf(const QList<QJsonObject> &objects, const QString &type, const QString &key) {
    QStringList values;
    for (const QJsonObject &object : objects) {
        // An object of the type that lacks the key still adds an empty string, so the result has
        // one entry for each matching object.
        if (object.value("type").toString() == type)
            values << object.value(key).toVariant().toString();
    }
    return values;
}

TestRepository::TestRepository() {
    // Gives the folder an empty listing, so that it has a page before a test adds names.
    list({});
}

QString TestRepository::url(const QString &name) const {
    return QString::fromStdString(server.url("/img/")) + name;
}

void TestRepository::list(const QStringList &names) {
    QByteArray page = "<html><body><pre>\n";
    for (const QString &name : names)
        page +=
            "<a href=\"" + name.toUtf8() + "\">" + name.toUtf8() + "</a> 17-Aug-2007 12:34  1K\n";
    // The empty name makes the route "/img/" itself, the address url() returns without an
    // argument.
    serve(QString(), page + "</pre></body></html>\n");
}

void TestRepository::serve(const QString &name, const QByteArray &data) {
    qf_test::HttpResponse response;
    response.body = data.toStdString();
    serve(name, response);
}

void TestRepository::serve(const QString &name, qf_test::HttpResponse response) {
    server.route("/img/" + name.toStdString(), std::move(response));
}

void TestRepository::publish(const QString &name, const QByteArray &data,
                             const QByteArray &digestOf) {
    // The page is built afresh and names just these two files. Passing a `digestOf` that differs
    // from `data` serves an image that does not match its checksum.
    list({name, "SHA256SUMS"});
    serve(name, data);
    serve("SHA256SUMS", sha256(digestOf) + "  " + name.toUtf8() + "\n");
}

QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
