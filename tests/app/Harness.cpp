#include "Harness.h"

#include "Info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

#include <algorithm>

// Answers are used up in order, and 1 stands in when none is left: with 0 queued, the first alert
// returns 0 and the next returns 1.
int FakeDesktop::runAlertPanel(const QString &title, const QString &message,
                               const QString &defaultButton, const QString &alternateButton,
                               const QString &detail) {
    alerts.append({title, message, defaultButton, alternateButton, QString(), detail});
    // The hook is cleared before it runs, so an alert raised from inside it doesn't run it again.
    // It runs with this alert already recorded but its answer not yet taken; a nested alert
    // therefore takes the first queued answer.
    if (const std::function<void()> meanwhile = std::exchange(duringNextAlert, nullptr))
        meanwhile();
    return alertAnswers.isEmpty() ? 1 : alertAnswers.takeFirst();
}

int FakeDesktop::runWarningAlertPanel(const QString &title, const QString &message,
                                      const QString &defaultButton, const QString &alternateButton,
                                      const QString &detail) {
    // The size before the alert is added is the index it will get in alerts: a warning after two
    // other alerts is noted as 2.
    warnings << alerts.size();
    return runAlertPanel(title, message, defaultButton, alternateButton, detail);
}

int FakeDesktop::runWarningAlertPanel(const QString &title, const QString &message,
                                      const QString &defaultButton, const QString &alternateButton,
                                      const QString &detail, const QString &checkBox,
                                      bool &checked) {
    warnings << alerts.size();
    // Recorded before a queued answer overwrites `checked`, so the entry shows how the box was
    // offered. With no answer queued, the box stays as the caller set it.
    alerts.append(
        {title, message, defaultButton, alternateButton, QString(), detail, checkBox, checked});
    if (!checkBoxAnswers.isEmpty())
        checked = checkBoxAnswers.takeFirst();
    if (const std::function<void()> meanwhile = std::exchange(duringNextAlert, nullptr))
        meanwhile();
    return alertAnswers.isEmpty() ? 1 : alertAnswers.takeFirst();
}

// Shares the queue of answers with the other alerts but leaves duringNextAlert in place for the
// next alert that runs it.
int FakeDesktop::runCriticalAlertPanel(const QString &title, const QString &message,
                                       const QString &defaultButton, const QString &otherButton) {
    alerts.append({title, message, defaultButton, QString(), otherButton, QString()});
    return alertAnswers.isEmpty() ? 1 : alertAnswers.takeFirst();
}

QString FakeDesktop::runOpenPanel(const QStringList &patterns) {
    return runOpenPanel(QString(), patterns);
}

// Both lists grow together, so one index gives the patterns and the kind of the same panel; the
// overload without a kind records an empty one to keep them in step. Without a queued answer the
// path is empty.
QString FakeDesktop::runOpenPanel(const QString &kind, const QStringList &patterns) {
    openPanels.append(patterns);
    openPanelKinds.append(kind);
    return openPanelAnswers.isEmpty() ? QString() : openPanelAnswers.takeFirst();
}

bool FakeDesktop::openURL(const QString &url) {
    openedURLs.append(url);
    return openURLAnswer;
}

bool FakeDesktop::selectFile(const QString &path, const QString &rootPath) {
    selectedFiles.append({path, rootPath});
    return true;
}

TestServices::TestServices() : QtServices(platform::Bundle(QStringLiteral(QF_BUILD_ROOT))) {}

std::unique_ptr<platform::URLFetch> TestServices::startFetch(const QUrl &url,
                                                             platform::URLFetchDelegate &delegate) {
    // A scripted reply goes to the delegate through a FinishedFetch; the Qt fetch is used only
    // when no script is set.
    if (scriptedFetch)
        return std::make_unique<platform::FinishedFetch>(scriptedFetch(url), delegate);
    return QtServices::startFetch(url, delegate);
}

// Flattens a command for comparison: program "tool" with argument "-v" and variable A set to 1
// gives "tool", "-v", "A=1".
QStringList commandText(const ToolCommand &command) {
    QStringList text = QStringList{command.program} + command.arguments;
    for (auto entry = command.environment.cbegin(); entry != command.environment.cend(); ++entry)
        text << entry.key() + QLatin1Char('=') + entry.value();
    return text;
}

std::unique_ptr<platform::PhoneWatcher> TestServices::newPhoneWatcher() {
    return phoneWatcherFactory ? phoneWatcherFactory() : QtServices::newPhoneWatcher();
}

std::unique_ptr<platform::Task> TestServices::newTask(platform::TaskDelegate &delegate) {
    if (!scriptTasks)
        return QtServices::newTask(delegate);
    auto task = std::make_unique<ScriptedTask>(*this, delegate);
    // A plain pointer for the test's use: the caller owns the task, and the task's destructor
    // clears the pointer.
    runningTask = task.get();
    return task;
}

ScriptedTask::~ScriptedTask() {
    // A newer task may have taken the place already; the end of an older one must not clear the
    // pointer to it.
    if (services_.runningTask == this)
        services_.runningTask = nullptr;
}

// Starts no process: the command is only noted, as are the calls to terminate and release.
void ScriptedTask::launch() {
    services_.launches.append(command_);
}

void ScriptedTask::terminate() {
    services_.taskCalls << QStringLiteral("terminate");
}

void ScriptedTask::release() {
    services_.taskCalls << QStringLiteral("release");
}

namespace {

// Settings go into one temporary folder for the whole process, removed at exit.
// Qt fixes the settings path at the first use of QSettings, so every use here
// comes through this function.
const QTemporaryDir &configHome() {
    // Made once, on the first call. All Sandbox objects of the process thus share one flash
    // history, and a test that needs it empty has to call clearFlashHistory().
    static const QTemporaryDir dir = [] {
        QTemporaryDir made;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(made.path()));
        return made;
    }();
    return dir;
}

QSettings flashHistory() {
    configHome();
    return QSettings(info::organisation, info::application);
}

} // namespace

Sandbox::Sandbox() {
    QVERIFY(configHome().isValid());
    QVERIFY(cacheHome_.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome_.path()));
}

QString Sandbox::cacheFolder() const {
    return cacheHome_.path() + QStringLiteral("/Quorvel Flasher");
}

void Sandbox::putCacheFile(const QString &name, qint64 size) const {
    putCacheFile(name, QByteArray(size, 'x'));
}

void Sandbox::putCacheFile(const QString &name, const QByteArray &content) const {
    // The folder isn't there until a file is put in it, so a test can also begin without one.
    QDir().mkpath(cacheFolder());
    QFile file(cacheFolder() + QLatin1Char('/') + name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.fileName()));
    QVERIFY(file.write(content) == content.size());
}

void Sandbox::setFlashHistory(const QString &title, const QString &cacheFile) {
    flashHistory().setValue(title, cacheFile);
}

std::optional<QString> Sandbox::flashHistoryEntry(const QString &title) {
    const QVariant value = flashHistory().value(title);
    // Tells a title that was never stored from one stored with an empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void Sandbox::clearFlashHistory() {
    flashHistory().clear();
}

QStringList cacheEntries(const Sandbox &sandbox) {
    // Hidden and system entries are included so that leftovers such as dot files or broken links
    // show up too.
    return QDir(sandbox.cacheFolder())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray contentOf(const QString &path) {
    QFile file(path);
    // A file that can't be opened and an empty file both give an empty result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

LogCapture::LogCapture() {
    instance_ = this;
    previous_ = qInstallMessageHandler(handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    instance_ = nullptr;
}

QStringList LogCapture::lines() const {
    // Messages can arrive from other threads. The callers search the copy returned here, without
    // holding the lock.
    const QMutexLocker lock(&mutex_);
    return lines_;
}

bool LogCapture::has(const QString &line) const {
    return lines().contains(line);
}

bool LogCapture::hasPrefix(const QString &prefix) const {
    const QStringList kept = lines();
    return std::any_of(kept.begin(), kept.end(),
                       [&](const QString &line) { return line.startsWith(prefix); });
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Messages of the application's category are kept and not passed on; the others go to the
    // handler that was installed before, if there was one.
    if (instance_ && qstrcmp(context.category, "quorvel.flasher") == 0) {
        const QMutexLocker lock(&instance_->mutex_);
        instance_->lines_ << text;
    } else if (previous_) {
        previous_(type, context, text);
    }
}

AppRun::AppRun() : AppRun([](TestServices &) {}) {}

namespace {

// Counts itself in the session's `held` for as long as it lives: two inhibitors alive make it 2,
// and destroying one makes it 1. It keeps a reference to that counter, so the session has to
// outlive it.
class FakeInhibitor : public platform::Inhibitor {
  public:
    explicit FakeInhibitor(int &held) : held_(held) { ++held_; }
    ~FakeInhibitor() override { --held_; }
    QList<int> descriptors() const override { return {}; }
    // Held at once.
    void whenSettled(QObject &, std::function<void()> settled) override { settled(); }

  private:
    int &held_;
};

} // namespace

std::unique_ptr<platform::Inhibitor> FakeDesktopSession::inhibit(const QString &why) {
    inhibits.append(why);
    return std::make_unique<FakeInhibitor>(held);
}

AppRun::AppRun(const std::function<void(TestServices &)> &prepare)
    : controller(std::make_unique<AppController>(desktop, services)) {
    controller->feedback().setSession(&desktopSession);
    // Runs after the controller is made but before the window, so what it scripts applies while
    // the window is built, not to the controller's constructor.
    prepare(services);
    window = std::make_unique<MainWindow>(*controller);
    settle();
}

void AppRun::settle() {
    // Handles the events pending now and returns; it doesn't wait for work that takes longer, as
    // waitForImports() does.
    QCoreApplication::processEvents();
}

void AppRun::add() const {
    controller->add();
    waitForImports();
}

void AppRun::waitForImports() const {
    // Keeps handling events while it waits, up to 30 seconds. A time-out fails the test but
    // returns from this function only.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->session().downloads().importing(), 30000);
}

void AppRun::chooseRegion(int tag) const {
    // The tag is the data stored with the item, not its position. Choosing the item that is
    // already current emits no change signal.
    const int index = region()->findData(tag);
    QVERIFY2(index >= 0, "no pop-up item with that tag");
    region()->setCurrentIndex(index);
    settle();
}

void AppRun::typeRepository(const QString &text) const {
    // Setting the text emits textChanged() but not textEdited(), which only real typing does.
    repositoryView()->lineEdit()->setText(text);
    settle();
}

void AppRun::setPackages(const QStringList &identifiers) const {
    controller->session().catalogue().setPackages(identifiers);
    // The identifiers were put into the catalogue directly, so the filter has to be applied by
    // hand, and after them.
    controller->filter();
    settle();
}

void AppRun::selectRow(int row) const {
    table()->selectRow(row);
}

QStringList AppRun::mnemonicTexts() const {
    QStringList texts;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        // A label's mnemonic moves the focus to its buddy, so labels without one, or whose buddy
        // takes no focus, are left out.
        if (label->buddy() && label->buddy()->focusPolicy() != Qt::NoFocus)
            texts << label->text();
    }
    for (const QAction *menu : window->menuBar()->actions())
        texts << menu->text();
    for (const char *name : {"refreshButton", "loadButton", "flashButton", "removeButton"})
        texts << button(name)->text();
    return texts;
}

QStringList AppRun::column(const QString &identifier) const {
    const QAbstractItemModel *model = table()->model();
    // The position in this list is the column number, so "date" reads column 2. The order must
    // match the table model's columns.
    const QStringList identifiers = {"status", "package", "date", "size"};
    const int section = int(identifiers.indexOf(identifier));
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, section).data().toString();
    return texts;
}
