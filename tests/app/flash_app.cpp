// The application with a flash job running, as a process of its own for the
// signal tests: the window and controller of the application on the bundle
// named on the command line, the application's signal handling, every alert
// confirmed, and the kernel image of "http://srv/dir" in the cache selected
// and flashed, with Verify After Writing when "--verify" follows. With
// "--all-phones UDEV_DIR" it watches the phones through udev there and, once
// two or more are attached, flashes them all at once. It prints "flashing"
// once the tool has begun to write, and "verifying" once the read-back has
// begun.
#include "Harness.h"
#include "gui/QuitOnSignals.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <string_view>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const bool verify = argc == 3 && argv[2] == std::string_view("--verify");
    const bool allPhones = argc == 4 && argv[2] == std::string_view("--all-phones");
    if (argc != 2 && !verify && !allPhones) {
        std::fputs("usage: flash_app BUNDLE_ROOT [--verify | --all-phones UDEV_DIR]\n", stderr);
        return 2;
    }
    AppRun run([&](TestServices &services) {
        if (allPhones)
            services.setUdevRuntimeDir(QString::fromLocal8Bit(argv[3]));
    });
    run.services.setBundleRoot(QString::fromLocal8Bit(argv[1]));
    run.typeRepository(QStringLiteral("http://srv/dir"));
    run.chooseRegion(3);
    run.selectRow(0);
    run.action("actionVerifyAfterWriting")->setChecked(verify);
    const QuitOnSignals quitOnSignals(*run.controller);

    // "flashing", then "verifying", each once.
    int told = 0;
    QObject::connect(run.logView(), &QPlainTextEdit::textChanged, [&run, &told] {
        const bool writing =
            run.logView()->toPlainText().contains(QStringLiteral("Starting download: [#"));
        const FlashJob *job = run.controller->session().station().job();
        const bool readingBack = job && job->phase() == 1;
        if ((told == 0 && writing) || (told == 1 && readingBack)) {
            std::puts(told++ == 0 ? "flashing" : "verifying");
            std::fflush(stdout);
        }
    });
    run.window->show();
    if (!allPhones) {
        run.button("flashButton")->click();
        return app.exec();
    }
    if (!QTest::qWaitFor([&run] { return run.controller->canFlashAllPhones(); }, 20000)) {
        std::fputs("flash_app: no phones to flash\n", stderr);
        return 1;
    }
    run.controller->flashAllPhones();
    return app.exec();
}
