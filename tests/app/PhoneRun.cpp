/*
 * Flashes one cached image through the real window; the sandbox and bundle outlive each run, so
 * start() restarts the application on the same cache and tool.
 */
#include "PhoneRun.h"

#include "PhoneTool.h"
#include "process.h"

#include <QFile>
#include <QTest>

PhoneRun::PhoneRun(const qsim::Testbed &bed, bool watchPhones)
    : image(QByteArray::fromStdString(qf_test::pattern_bytes(70000, 7))),
      udevRuntimeDir(watchPhones ? QString::fromStdString(bed.root_dir()) : QString()) {
    bundle.writeTool(toolWrapperFor(bed, bundle.resourceFile("status")));
    sandbox.putCacheFile(imageFile, image);
    start();
}

void PhoneRun::start() {
    // The old run goes first: make_unique alone would build its successor while both shared one
    // cache folder.
    run.reset();
    run = std::make_unique<AppRun>([this](TestServices &services) {
        services.setBundleRoot(bundle.root());
        if (!udevRuntimeDir.isEmpty())
            services.setUdevRuntimeDir(udevRuntimeDir);
    });
    run->typeRepository(QStringLiteral("http://srv/dir"));
    run->chooseRegion(kernelAlt);
    run->selectRow(0);
}

// With no job running, the first check already ends the wait, so true means only that no job is
// left, not that the flash succeeded.
bool PhoneRun::flash(const std::function<void()> &whileRunning) const {
    run->button("flashButton")->click();
    return QTest::qWaitFor(
        [&] {
            if (whileRunning)
                whileRunning();
            return !run->controller->session().station().job();
        },
        jobTimeoutMs);
}

QString PhoneRun::status() const {
    QFile file(bundle.resourceFile("status"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QString();
}
