// What the application tests share: a scripted desktop, stand-ins for running
// downloads and flash jobs, and one run of the real window and controller in
// temporary cache and settings folders.
#pragma once

#include "core/FlashJob.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "platform/Desktop.h"
#include "platform/DesktopSession.h"
#include "platform/qt/QtServices.h"

#include <QAction>
#include <QComboBox>
#include <QList>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Records every request and answers with what the test scripted.
class FakeDesktop : public platform::Desktop {
  public:
    struct Alert {
        QString title, message, defaultButton, alternateButton, otherButton, detail;
        QString checkBox = {}; // the check box's title; empty for an alert without one
        bool checked = false;  // the state it was shown in
    };
    QList<Alert> alerts;       // plain, warning and critical alerts, in order
    QList<qsizetype> warnings; // the positions in `alerts` of the warning alerts
    QList<int> alertAnswers;   // taken in order; 1 once they run out
    // The user's state for the check boxes of alerts that have one, taken in
    // order; left as shown once they run out.
    QList<bool> checkBoxAnswers;
    // Runs while the next alert is shown, as the user's doing meanwhile.
    std::function<void()> duringNextAlert;
    QList<QStringList> openPanels; // the patterns each was given
    QStringList openPanelKinds;    // the kind of file each offered; "" for images
    QStringList openPanelAnswers;  // taken in order; "" once they run out
    QStringList openedURLs;
    bool openURLAnswer = true;                        // whether something could open a URL
    QList<std::pair<QString, QString>> selectedFiles; // path, root path

    using Desktop::runAlertPanel;
    int runAlertPanel(const QString &title, const QString &message, const QString &defaultButton,
                      const QString &alternateButton, const QString &detail) override;
    int runWarningAlertPanel(const QString &title, const QString &message,
                             const QString &defaultButton, const QString &alternateButton,
                             const QString &detail) override;
    int runWarningAlertPanel(const QString &title, const QString &message,
                             const QString &defaultButton, const QString &alternateButton,
                             const QString &detail, const QString &checkBox,
                             bool &checked) override;
    int runCriticalAlertPanel(const QString &title, const QString &message,
                              const QString &defaultButton, const QString &otherButton) override;
    QString runOpenPanel(const QStringList &patterns) override;
    QString runOpenPanel(const QString &kind, const QStringList &patterns) override;
    bool openURL(const QString &url) override;
    bool selectFile(const QString &path, const QString &rootPath) override;
};

// Records what the application asks of the desktop session.
class FakeDesktopSession : public platform::DesktopSession {
  public:
    QStringList inhibits;                             // the reason of each hold asked for
    int held = 0;                                     // the holds not let go yet
    QList<std::optional<double>> progress;            // every task-bar update
    QList<std::pair<QString, QString>> notifications; // summary, body
    bool active = false;                              // the answer to windowActive()

    std::unique_ptr<platform::Inhibitor> inhibit(const QString &why) override;
    void setProgress(std::optional<double> fraction) override { progress.append(fraction); }
    bool windowActive() const override { return active; }
    void notify(const QString &summary, const QString &body) override {
        notifications.append({summary, body});
    }
};

class FakeDownload : public platform::URLDownload {
  public:
    explicit FakeDownload(QString url) : url_(std::move(url)) {}
    QString url() const override { return url_; }
    QString temporaryPath() const override { return {}; }
    QString description() const override { return QStringLiteral("<fake download %1>").arg(url_); }
    void cancel() override {}

  private:
    QString url_;
};

// A watcher whose phones the test sets.
class ScriptedPhoneWatcher : public platform::PhoneWatcher {
  public:
    bool watching() const override { return true; }
    std::vector<platform::AttachedPhone> phones() const override { return attached_; }
    void setChangedCallback(std::function<void()> changed) override {
        changed_ = std::move(changed);
    }
    // Replaces the phones attached and reports it, as the event loop would.
    void attach(std::vector<platform::AttachedPhone> phones) {
        attached_ = std::move(phones);
        if (changed_)
            changed_();
    }

  private:
    std::vector<platform::AttachedPhone> attached_;
    std::function<void()> changed_;
};

class TestServices;

// A command as one list: program, arguments, then NAME=value entries.
QStringList commandText(const ToolCommand &command);

// A task that starts nothing: the test delivers its output and its end.
// TestServices records what each one was launched with.
class ScriptedTask : public platform::Task {
  public:
    ScriptedTask(TestServices &services, platform::TaskDelegate &delegate)
        : services_(services), delegate_(delegate) {}
    ~ScriptedTask() override;

    void setLaunchPath(const QString &path) override { command_.program = path; }
    void setArguments(const QStringList &arguments) override { command_.arguments = arguments; }
    void setEnvironment(const QMap<QString, QString> &environment) override {
        command_.environment = environment;
    }
    void setInheritedDescriptors(const QList<int> &descriptors) override {
        inherited_ = descriptors;
    }
    QList<int> inheritedDescriptors() const { return inherited_; }
    QString launchPath() const override { return command_.program; }
    QStringList arguments() const override { return command_.arguments; }
    QMap<QString, QString> environment() const override { return command_.environment; }
    void launch() override;
    void waitUntilExit() override {}
    int terminationStatus() const override { return status_; }
    bool terminatedBySignal() const override { return false; }
    void terminate() override;
    void release() override;

    // The tool's doing, as the event loop would report it.
    void write(const QByteArray &chunk) { delegate_.readNotification(*this, chunk); }
    void exit(int status) {
        status_ = status;
        delegate_.readNotification(*this, QByteArray());
    }
    void failToLaunch(const QString &reason) { delegate_.taskDidFailToLaunch(*this, reason); }

  private:
    TestServices &services_;
    platform::TaskDelegate &delegate_;
    ToolCommand command_;
    QList<int> inherited_;
    int status_ = 0;
};

// The real services on Qt, with the bundle rooted where the test says (the
// build tree by default).
class TestServices : public platform::QtServices {
  public:
    TestServices();
    // When set, pages come from this script instead of the network, on the
    // next turn of the event loop.
    std::function<platform::FetchResult(const QUrl &)> scriptedFetch;
    std::unique_ptr<platform::URLFetch> startFetch(const QUrl &url,
                                                   platform::URLFetchDelegate &delegate) override;
    void setBundleRoot(const QString &root) { bundle_ = platform::Bundle(root); }

    // When set, the watcher of the phones comes from here instead of udev.
    std::function<std::unique_ptr<platform::PhoneWatcher>()> phoneWatcherFactory;
    std::unique_ptr<platform::PhoneWatcher> newPhoneWatcher() override;

    // When set, tasks are scripted: nothing is started.
    bool scriptTasks = false;
    std::unique_ptr<platform::Task> newTask(platform::TaskDelegate &delegate) override;
    QList<ToolCommand> launches;         // what each scripted task was launched with
    QStringList taskCalls;               // "terminate" and "release", as scripted tasks got them
    ScriptedTask *runningTask = nullptr; // the newest scripted task while it lives
};

// The settings folder of the whole test process (the settings path is fixed at
// first use) and a fresh cache folder for each sandbox. The flash history is
// left alone; clearFlashHistory() empties it.
class Sandbox {
  public:
    Sandbox();
    // The application's cache folder, "Quorvel Flasher" in the cache home; it
    // does not exist until the application starts or putCacheFile() runs.
    QString cacheFolder() const;
    QString cacheHome() const { return cacheHome_.path(); }
    // A file of `size` bytes in the cache folder.
    void putCacheFile(const QString &name, qint64 size = 0) const;
    // A file holding `content` in the cache folder.
    void putCacheFile(const QString &name, const QByteArray &content) const;
    static void setFlashHistory(const QString &title, const QString &cacheFile);
    // The entry under `title`, as the next run would read it.
    static std::optional<QString> flashHistoryEntry(const QString &title);
    static void clearFlashHistory();

  private:
    QTemporaryDir cacheHome_;
};

// Every entry of the sandbox's cache folder, hidden ones included.
QStringList cacheEntries(const Sandbox &sandbox);
// The whole content of a file; empty when it cannot be read.
QByteArray contentOf(const QString &path);

// Keeps the messages of every type in the application's log category, from any
// thread, while it lives, and passes every other message on.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool has(const QString &line) const;
    bool hasPrefix(const QString &prefix) const;

  private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static inline LogCapture *instance_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

// One run of the application: the controller, and the window built from the
// interface file, which starts it.
class AppRun {
  public:
    AppRun();
    // `prepare` sets the services up before the window starts the controller.
    explicit AppRun(const std::function<void(TestServices &)> &prepare);

    FakeDesktop desktop;
    FakeDesktopSession desktopSession;
    TestServices services;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<MainWindow> window; // destroyed before the controller

    // Lets the table carry out the reloads it was asked for.
    static void settle();
    // Add Image…, as the controller's add() starts it, until its import has ended.
    void add() const;
    // Until every import that runs has ended.
    void waitForImports() const;

    QComboBox *region() const { return child<QComboBox>("region"); }
    QComboBox *repositoryView() const { return child<QComboBox>("repositoryView"); }
    QTableView *table() const { return child<QTableView>("table"); }
    QProgressBar *progress() const { return child<QProgressBar>("progress"); }
    QPlainTextEdit *logView() const { return child<QPlainTextEdit>("logView"); }
    QProgressBar *flashProgress() const { return child<QProgressBar>("flashProgress"); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QAction *action(const char *name) const { return child<QAction>(name); }

    // Chooses the pop-up item with this tag, as the user would.
    void chooseRegion(int tag) const;
    // Replaces the repository text, as typing it would, and settles.
    void typeRepository(const QString &text) const;
    // Sets the catalogue, refilters and settles.
    void setPackages(const QStringList &identifiers) const;
    void selectRow(int row) const;
    // The texts whose mnemonics the window's keys reach: the labels of
    // controls that take the focus (a control that takes none, such as a
    // progress bar, has its label for its name only), the menus and the
    // buttons.
    QStringList mnemonicTexts() const;
    // The texts of one column ("status", "package", "date" or "size", in
    // the window's order) of the table, top to bottom.
    QStringList column(const QString &identifier) const;

  private:
    template <typename T> T *child(const char *name) const {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
};
