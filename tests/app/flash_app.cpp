// The application with a flash job running, as a process of its own for the
// signal tests: the window and controller of the application on the bundle
// named on the command line, the application's signal handling, every alert
// confirmed, and the kernel image of "http://srv/dir" in the cache selected
// and flashed. It prints "flashing" once the tool has begun to write.
#include "Harness.h"
#include "gui/QuitOnSignals.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: flash_app BUNDLE_ROOT\n", stderr);
        return 2;
    }
    AppRun run;
    run.services.setBundleRoot(QString::fromLocal8Bit(argv[1]));
    run.typeRepository(QStringLiteral("http://srv/dir"));
    run.chooseRegion(3);
    run.selectRow(0);
    const QuitOnSignals quitOnSignals(*run.controller);

    bool told = false;
    QObject::connect(run.logView(), &QPlainTextEdit::textChanged, [&run, &told] {
        if (told || !run.logView()->toPlainText().contains(QStringLiteral("Starting download: [#")))
            return;
        told = true;
        std::puts("flashing");
        std::fflush(stdout);
    });
    run.window->show();
    run.button("flashButton")->click();
    return app.exec();
}
