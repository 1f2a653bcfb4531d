// The application's command line: how the arguments are read, and what the
// built program answers for them without opening a window.
#include "Info.h"
#include "TestBundle.h"
#include "gui/CommandLine.h"
#include "http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Action = CommandLine::Action;

// Checks how the command line is read, first by calling parseCommandLine directly and then by
// running the built program and comparing its exit status, standard output and standard error. A
// test with a matching _data function runs once for each row of that table and fetches the columns
// by name. Most of the process tests go through runApplication, which takes the display variables
// out of the environment and hands back a Finished. The last test starts the process itself,
// because it has to read the log while the window is still open.
class TestCommandLine : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void argumentsChooseTheActionAndTheRepository_data();
    void argumentsChooseTheActionAndTheRepository();
    void programAnswersWithoutADisplay_data();
    void programAnswersWithoutADisplay();
    void checkFindsTheToolOfTheBuildTree();
    void checkLooksBesideTheRunningProgram_data();
    void checkLooksBesideTheRunningProgram();
    void windowWithoutADisplayEndsWithOneLine_data();
    void windowWithoutADisplayEndsWithOneLine();
    void repositoryArgumentIsRefreshedWhenTheWindowShows();
};

void TestCommandLine::argumentsChooseTheActionAndTheRepository_data() {
    // Each row has to stream its values in the order and with the types of these columns; Qt Test
    // checks that when the test runs, not when it is compiled.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("repository");
    QTest::addColumn<QString>("message"); // a part of the message; empty for none

    const QString repo = QStringLiteral("http://127.0.0.1:8000/images");
    QTest::newRow("nothing") << QStringList{} << Action::Run << QString() << QString();
    QTest::newRow("repository") << QStringList{repo} << Action::Run << repo << QString();
    // The final slash is expected back, so the parser hands on the repository as typed and does
    // not normalise it.
    QTest::newRow("repository with a final slash")
        << QStringList{"http://srv/dir/"} << Action::Run << "http://srv/dir/" << QString();
    QTest::newRow("check") << QStringList{"--check"} << Action::Check << QString() << QString();
    QTest::newRow("check and repository")
        << QStringList{repo, "--check"} << Action::Check << repo << QString();
    // Three shapes of Qt option: with the value as the next argument, with the value joined by
    // '=', and without a value. If "offscreen" were not taken as the value of -platform, it would
    // count as a second repository and give an error.
    QTest::newRow("Qt's options are left to Qt")
        << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse", repo} << Action::Run
        << repo << QString();
    // After "--" an argument is positional, and the "--" itself must not be taken for the
    // repository.
    QTest::newRow("a repository after --")
        << QStringList{"--", repo} << Action::Run << repo << QString();
    QTest::newRow("help") << QStringList{"--help"} << Action::Help << QString()
                          << "Usage: quorvel-flasher [options] [repository]";
    // The repository is dropped when help is asked for: it is given here, yet the expected column
    // is empty.
    QTest::newRow("-h") << QStringList{"-h", repo} << Action::Help << QString() << "--check";
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << QString()
                             << QStringLiteral("Quorvel Flasher %1\n").arg(info::version);
    QTest::newRow("-v") << QStringList{"-v"} << Action::Version << QString() << "Quorvel Flasher";
    QTest::newRow("unknown option")
        << QStringList{"--bogus", repo} << Action::Error << QString() << "Unknown option 'bogus'";
    // An unknown option wins over --help even when it comes later, so the whole line has to be
    // read before help is chosen.
    QTest::newRow("unknown option before help")
        << QStringList{"--help", "-x"} << Action::Error << QString() << "Unknown option 'x'";
    // Only the option's name is looked for, which leaves the rest of the wording open.
    QTest::newRow("Qt option without its value")
        << QStringList{"-platform"} << Action::Error << QString() << "platform";
    // The message gives the number of repositories and then lists them in the order typed,
    // separated by a blank.
    QTest::newRow("two repositories")
        << QStringList{repo, "http://srv/dir"} << Action::Error << QString()
        << "only one repository can be given, not 2: " + repo + " http://srv/dir";
    QTest::newRow("https repository")
        << QStringList{"https://srv/dir"} << Action::Run << "https://srv/dir" << QString();
    QTest::newRow("other scheme")
        << QStringList{"ftp://srv/dir"} << Action::Error << QString()
        << "the repository must be an http:// or https:// URL: 'ftp://srv/dir'";
    // The scheme is compared with regard to letter case, so a URL in capitals is refused, and the
    // message quotes it unchanged.
    QTest::newRow("capital scheme")
        << QStringList{"HTTPS://srv/dir"} << Action::Error << QString() << "'HTTPS://srv/dir'";
    QTest::newRow("no scheme") << QStringList{"srv/dir"} << Action::Error << QString()
                               << "'srv/dir'";
    // An empty argument is not the same as none: without arguments the action is Run, but an empty
    // string counts as a repository without a scheme and is an error.
    QTest::newRow("empty") << QStringList{""} << Action::Error << QString() << "''";
}

void TestCommandLine::argumentsChooseTheActionAndTheRepository() {
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, repository);
    QFETCH(QString, message);

    // The parser expects the program's name as the first element, as in
    // QCoreApplication::arguments(), so it is put in front of the row's arguments.
    const CommandLine command = parseCommandLine(QStringList{"quorvel-flasher"} + arguments);
    QCOMPARE(command.action, action);
    QCOMPARE(command.repository, repository);
    // Every string contains the empty string, so a row that expects no message needs this check of
    // its own; contains() would pass whatever was printed.
    if (message.isEmpty())
        QVERIFY(command.message.isEmpty());
    else
        QVERIFY2(command.message.contains(message), qPrintable(command.message));
    // Whatever its cause, an error names the program first and ends with the hint about --help and
    // a line break, so it can be printed as it stands.
    if (action == Action::Error) {
        QVERIFY2(command.message.startsWith("quorvel-flasher: "), qPrintable(command.message));
        QVERIFY(command.message.endsWith("Try 'quorvel-flasher --help' for more information.\n"));
    }
}

namespace {

struct Finished {
    // Stays at -1 when the program did not start, ran too long or crashed. The tests expect 0, 1
    // or 2, so none of these cases can pass for a regular end.
    int status = -1;
    QString out, err;
};

// QF_BUILD_ROOT is a string literal that the compiler joins with the path after it, so the tests
// run the program of this build and not an installed one.
const QString builtApplication = QStringLiteral(QF_BUILD_ROOT "/bin/quorvel-flasher");

// Runs the application with no display and no platform named, as over ssh;
// answers its exit status and what it printed.
// `variables` (NAME=value) are added.
Finished runApplication(const QStringList &arguments, const QString &program = builtApplication,
                        const QStringList &variables = {}) {
    QProcess process;
    // Starts from the environment of the test run and takes out only what would lead to a display;
    // everything else is passed on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform set for the test run itself, such as offscreen, would otherwise be inherited and
    // let the window open without a display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Splits at the first '=' only: A=b=c gives the name A and the value b=c. This comes after the
    // removals, so a caller can put back a variable that was just taken out, as the row with
    // DISPLAY=:93 does.
    for (const QString &variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False when the program could not be started or is still running after 60 seconds. The
    // default Finished goes back with status -1, and the destructor of QProcess kills a program
    // that is still running.
    if (!process.waitForFinished(60000))
        return {};
    Finished finished;
    // The exit code means nothing after a crash, so the status then keeps its -1, while the output
    // is still collected for the failure message.
    if (process.exitStatus() == QProcess::NormalExit)
        finished.status = process.exitCode();
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.err = QString::fromLocal8Bit(process.readAllStandardError());
    return finished;
}

} // namespace

void TestCommandLine::programAnswersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // the start of standard output
    QTest::addColumn<QString>("err"); // a part of standard error; empty for none

    // Only the first line of the help is given here, since the test compares the start of the
    // output; the list of options may change without touching this row.
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "Usage: quorvel-flasher [options] [repository]\n"
                          << QString();
    QTest::newRow("version") << QStringList{"-v"} << 0
                             << QStringLiteral("Quorvel Flasher %1\n").arg(info::version)
                             << QString();
    // A wrong command line ends with status 2 and leaves standard output empty, which sets it
    // apart from the status 1 of a failed --check.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 2 << QString() << "quorvel-flasher: Unknown option 'bogus'.";
    QTest::newRow("two repositories")
        << QStringList{"http://a/b", "http://c/d"} << 2 << QString() << "only one repository";
}

void TestCommandLine::programAnswersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Finished finished = runApplication(arguments);
    QCOMPARE(finished.status, status);
    QVERIFY2(finished.out.startsWith(out), qPrintable(finished.out));
    // startsWith() is true for an empty string, so a row that expects no output needs the exact
    // comparison as well. The same holds for contains() and standard error below.
    if (out.isEmpty())
        QCOMPARE(finished.out, QString());
    if (err.isEmpty())
        QCOMPARE(finished.err, QString());
    else
        QVERIFY2(finished.err.contains(err), qPrintable(finished.err));
}

void TestCommandLine::checkFindsTheToolOfTheBuildTree() {
#ifndef QF_WITH_FWXFER
    // QSKIP returns from the test function, so nothing after it runs in a build without the tool.
    QSKIP("built without fwxfer");
#endif
    const Finished finished = runApplication({"--check"});
    QVERIFY2(finished.status == 0, qPrintable(finished.out + finished.err));
    QCOMPARE(finished.err, QString());
    // The first four lines are compared as a block, so their order counts too. mid() and value()
    // accept positions past the end, so output that is too short fails the comparison instead of
    // stopping the test program.
    const QStringList lines = finished.out.split('\n');
    QCOMPARE(
        lines.mid(0, 4),
        QStringList({"fwxfer: " QF_BUILD_ROOT "/libexec/quorvel-flasher/fwxfer", "fwxfer -h: ok",
                     "translations: " QF_BUILD_ROOT "/share/quorvel-flasher/translations",
                     "udev rule: " QF_BUILD_ROOT "/lib/udev/rules.d/70-quorvel-flasher.rules"}));
    QVERIFY2(lines.value(4).startsWith("platform plugins: ") &&
                 lines.value(4).contains("libqxcb.so"),
             qPrintable(finished.out));
}

void TestCommandLine::checkLooksBesideTheRunningProgram_data() {
    QTest::addColumn<QString>("tool"); // the stand-in's script; empty for none
    // What is taken out of the complete bundle: "resources", "translation",
    // "rule" or "plugins" (Qt's plugin folder moved by a qt.conf beside the
    // program); empty for nothing.
    QTest::addColumn<QString>("missing");
    // Also the number of problems the row expects, because the test compares it with the count of
    // messages. A row may therefore cause one problem at most.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");

    const QString usage = QStringLiteral("#!/bin/sh\necho 'Usage: fwxfer [options] ...'\n");
    QTest::newRow("complete") << usage << QString() << 0 << QString();
    // The tool's library path, with nothing in it: not needed.
    QTest::newRow("no resource folder") << usage << "resources" << 0 << QString();
    QTest::newRow("no tool") << QString() << QString() << 1
                             << "the tool fwxfer is missing: no executable file at ";
    // The message is expected to carry both the tool's exit status and what it printed.
    QTest::newRow("tool fails") << QStringLiteral("#!/bin/sh\necho broken\nexit 1\n") << QString()
                                << 1 << "fwxfer -h failed with status 1:\nbroken";
    QTest::newRow("tool prints no usage") << QStringLiteral("#!/bin/sh\necho hello\n") << QString()
                                          << 1 << "fwxfer -h printed no usage text";
    QTest::newRow("no German translation")
        << usage << "translation" << 1 << "the translation quorvel-flasher_de.qm is missing";
    QTest::newRow("no udev rule") << usage << "rule" << 1
                                  << "the udev rule 70-quorvel-flasher.rules is missing";
    QTest::newRow("no platform plugin")
        << usage << "plugins" << 1 << "no platform plugin for X11 or Wayland is installed in ";
}

// A bundle of its own, away from the build tree: a copy of the application,
// its translations and its udev rule, and a scripted stand-in for the tool.
void TestCommandLine::checkLooksBesideTheRunningProgram() {
    QFETCH(QString, tool);
    QFETCH(QString, missing);
    QFETCH(int, status);
    QFETCH(QString, err);

    TestBundle bundle;
    const QString root = bundle.root();
    QVERIFY(QDir(root).mkpath("bin"));
    const QString application = root + "/bin/quorvel-flasher";
    // The copy needs the bin folder made above, because QFile::copy does not create folders; it
    // also returns false when the target exists. The permissions are copied too, so the new file
    // can be run.
    QVERIFY(QFile::copy(builtApplication, application));
    const QString translations = root + "/share/quorvel-flasher/translations";
    const QString rules = root + "/lib/udev/rules.d";
    QVERIFY(QDir(root).mkpath(translations) && QDir(root).mkpath(rules));
    QVERIFY(QFile::copy(QF_BUILD_ROOT "/share/quorvel-flasher/translations/quorvel-flasher_de.qm",
                        translations + "/quorvel-flasher_de.qm"));
    QVERIFY(QFile::copy(QF_BUILD_ROOT "/lib/udev/rules.d/70-quorvel-flasher.rules",
                        rules + "/70-quorvel-flasher.rules"));
    if (!tool.isEmpty())
        bundle.writeTool(tool.toUtf8());
    // The bundle is complete at this point and each of these steps takes away one part, so a
    // failure can be put down to that part alone.
    if (missing == "resources")
        QVERIFY(QDir(bundle.resourcePath()).removeRecursively());
    if (missing == "translation")
        QVERIFY(QFile::remove(translations + "/quorvel-flasher_de.qm"));
    if (missing == "rule")
        QVERIFY(QFile::remove(rules + "/70-quorvel-flasher.rules"));
    if (missing == "plugins") {
        // This folder stays empty. Qt reads qt.conf from the folder of the executable, so the
        // copied program looks for its plugins here and finds none, whatever Qt is installed.
        QVERIFY(QDir(root).mkpath("qt/plugins/platforms"));
        QFile conf(root + "/bin/qt.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // encodeName gives the path as the bytes the file system uses. The file is closed at the
        // end of this block, which writes the text out before the program starts.
        conf.write("[Paths]\nPlugins=" + QFile::encodeName(root) + "/qt/plugins\n");
    }

    // Runs the copy and not the build tree's program; the paths expected below all lie under the
    // bundle's root.
    const Finished finished = runApplication({"--check"}, application);
    QCOMPARE(finished.status, status);
    // The path is expected in every row, also when no tool is there, so the user can see where it
    // was looked for.
    QVERIFY2(finished.out.startsWith("fwxfer: " + bundle.toolPath() + "\n"),
             qPrintable(finished.out));
    QVERIFY2(finished.out.contains("\ntranslations: " + translations + "\n"),
             qPrintable(finished.out));
    // Unlike the tool and the translations, the rule has its line only when the file is there.
    QCOMPARE(finished.out.contains("\nudev rule: " + rules + "/70-quorvel-flasher.rules\n"),
             missing != "rule");
    // True for the scripts that print a usage text; an empty script, "broken" and "hello" all give
    // false, so the ok line must be absent for them.
    QCOMPARE(finished.out.contains("fwxfer -h: ok\n"), tool.contains("Usage"));
    if (err.isEmpty())
        QCOMPARE(finished.err, QString());
    else
        QVERIFY2(finished.err.contains("quorvel-flasher: " + err), qPrintable(finished.err));
    // One message for each problem.
    QCOMPARE(finished.err.count("quorvel-flasher: "), status);
}

void TestCommandLine::windowWithoutADisplayEndsWithOneLine_data() {
    QTest::addColumn<QStringList>("environment"); // NAME=value added to one without a display
    QTest::addColumn<QString>("reason");

    QTest::newRow("no display variable")
        << QStringList{} << "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    // The test relies on no X server running as display 93.
    QTest::newRow("a display that is not there")
        << QStringList{"DISPLAY=:93"} << "could not connect to display :93";
    // This is Qt's own wording with its quotation marks, and it has to match to the letter because
    // the whole line is compared.
    QTest::newRow("a platform that is not installed")
        << QStringList{"QT_QPA_PLATFORM=nosuchplatform"}
        << "Could not find the Qt platform plugin \"nosuchplatform\" in \"\"";
}

// As over ssh: one line that says why, and status 1, instead of Qt's abort.
void TestCommandLine::windowWithoutADisplayEndsWithOneLine() {
    QFETCH(QStringList, environment);
    QFETCH(QString, reason);
    // Without WAYLAND_DISPLAY a Wayland client still tries the socket wayland-0 in
    // XDG_RUNTIME_DIR. An empty folder makes sure that a running desktop is not found that way.
    const QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // QFETCH made a copy of the column, so adding to it leaves the table's row unchanged.
    environment << "XDG_RUNTIME_DIR=" + runtime.path();

    const Finished finished = runApplication({}, builtApplication, environment);
    QCOMPARE(finished.status, 1);
    QCOMPARE(finished.out, QString());
    // Compares all of standard error, so an additional line from Qt would fail the test as well.
    QCOMPARE(finished.err, "quorvel-flasher: cannot open the window: " + reason +
                               "; --help, --version and --check work without one\n");
}

void TestCommandLine::repositoryArgumentIsRefreshedWhenTheWindowShows() {
    qf_test::HttpServer server;
    qf_test::HttpResponse listing;
    // One entry of a directory listing. The scan has to take the name from the link and the date
    // and time from the text after it, as the log line expected below shows.
    listing.body = "<a href=\"u-boot-1.bin\">u-boot-1.bin</a> 17-Aug-2007 12:34  1K\n";
    server.route("/img", listing);
    const QString repository = QString::fromStdString(server.url("/img"));
    // A home of its own: the application writes its cache folder there.
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window show without a display, so here the program keeps
    // running.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(variable), home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    // waitForReadyRead watches the current read channel only. Without this line, log text on
    // standard error would not end the wait.
    process.setReadChannel(QProcess::StandardError);
    process.start(builtApplication, {repository});

    // The scan's log line says the page was fetched and read; the window
    // stays open until it is closed.
    const QByteArray line =
        "add date=17-Aug-2007 12:34 name=" + repository.toUtf8() + "/u-boot-1.bin";
    QByteArray err;
    // The line can arrive in pieces, so the text is gathered and searched as a whole. The loop
    // ends when the line is found, when the program ends, or when nothing new comes for 30
    // seconds.
    while (!err.contains(line) && process.waitForReadyRead(30000))
        err += process.readAllStandardError();
    // The window would stay open, so the program is stopped by force; waiting for its end keeps it
    // from writing to the home folder while that is removed.
    process.kill();
    process.waitForFinished();
    QVERIFY2(err.contains(line), err.constData());
    // Showing the window must fetch the page once and not again, for example through a second
    // refresh.
    QCOMPARE(server.requests().size(), std::size_t(1));
}

// Creates a QCoreApplication only, so the test program itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
