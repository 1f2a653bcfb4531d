// The window's start: the application object, the window with its controller
// over a session, and the event loop until the window closes.
#include "gui/WindowApp.h"

#include "Info.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "gui/NoDisplay.h"
#include "gui/QtDesktop.h"
#include "gui/QuitOnSignals.h"
#include "platform/qt/DBusDesktopSession.h"
#include "platform/qt/Log.h"
#include "platform/qt/QtServices.h"
#include "platform/qt/SingleInstance.h"
#include "platform/qt/Translations.h"

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

int runWindow(int argc, char *argv[], const CommandLine &command) {
    NoDisplay noDisplay;
    QApplication app(argc, argv);
    noDisplay.finish();
    QApplication::setOrganizationName(QString::fromUtf8(info::organisation));
    QApplication::setApplicationName(QString::fromUtf8(info::application));
    QApplication::setApplicationVersion(QString::fromUtf8(info::version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(info::desktopId));
    const platform::Bundle bundle = platform::Bundle::mainBundle();
    platform::installTranslations(app, bundle, QLocale());

    // One application at a time: a later start hands its repository to the
    // first and ends.
    platform::SingleInstance instance(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
        QString::fromUtf8(info::desktopId));
    if (!instance.claim()) {
        QString error;
        if (instance.handOver(command.repository, error))
            return 0;
        QTextStream(stderr) << "quorvel-flasher: Quorvel Flasher is already running, but does "
                               "not answer: "
                            << error << "\n";
        return 1;
    }

    platform::QtDesktop desktop;
    platform::QtServices services(bundle);
    // Where udev keeps its run-time folder, for a testbed without udev such as the demo's.
    if (const QString udevDir = qEnvironmentVariable("QUORVEL_UDEV_DIR"); !udevDir.isEmpty())
        services.setUdevRuntimeDir(udevDir);
    // Sleep held off while writing, the task bar and notifications.
    platform::DBusDesktopSession desktopSession(QDBusConnection::systemBus(),
                                                QDBusConnection::sessionBus(),
                                                QString::fromUtf8(info::desktopId));
    AppController controller(desktop, services);
    MainWindow window(controller);
    desktopSession.setWindow(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
        [&window] { window.showForAnotherStart(QString()); });
    controller.feedback().setSession(&desktopSession);
    desktop.setParent(&window);
    const QuitOnSignals quitOnSignals(controller);
    QString error;
    if (!instance.listen([&window](const QString &url) { window.showForAnotherStart(url); }, error))
        qCWarning(lcFlasher).noquote() << "later starts cannot reach this one:" << error;
    window.show();
    // A repository given on the command line is refreshed as soon as the
    // window shows, as if Refresh had been pressed.
    if (!command.repository.isEmpty()) {
        controller.showRepository(command.repository);
        QTimer::singleShot(0, &window, [&controller] { controller.refresh(); });
    }
    return app.exec();
}
