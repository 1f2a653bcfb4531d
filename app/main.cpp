// Process entry: the application object, the window with its controller, and
// the event loop until the window closes.
#include "AppController.h"
#include "Info.h"
#include "MainWindow.h"
#include "platform/QtDesktop.h"
#include "platform/QtServices.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(info::organisation));
    QApplication::setApplicationName(QString::fromUtf8(info::application));
    QApplication::setApplicationVersion(QString::fromUtf8(info::version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(info::desktopId));

    platform::QtDesktop desktop;
    // The executable lies in the bundle's bin/ folder.
    platform::QtServices services(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    AppController controller(desktop, services);
    MainWindow window(controller);
    desktop.setParent(&window);
    window.show();
    return app.exec();
}
