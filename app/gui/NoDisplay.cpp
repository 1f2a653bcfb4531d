/*
 * Swaps in a Qt message handler while the platform starts. Messages in the qt.qpa categories are
 * queued, others pass straight on, and a fatal one ends the process with a single line built from
 * the queue. The state is global because the handler is a plain function, so only one NoDisplay
 * may live at a time.
 */
#include "gui/NoDisplay.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler previous = nullptr;
bool holding = false;
std::vector<HeldMessage> held;

// Why no window can open: the missing variables, or Qt's first word on it,
// such as "could not connect to display :1".
QString reason() {
    const bool named = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!named && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // The first message above debug level gives the reason; later ones are ignored.
    for (const HeldMessage &message : held) {
        if (message.type != QtDebugMsg)
            return message.text.trimmed();
    }
    return QStringLiteral("Qt's platform plugin did not start");
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) {
        const QByteArray line =
            "quorvel-flasher: cannot open the window: " + reason().toLocal8Bit() +
            "; --help, --version and --check work without one\n";
        std::fputs(line.constData(), stderr);
        // Returning from a fatal message would let Qt abort; _Exit ends at once, without running
        // destructors.
        std::_Exit(1);
    }
    const QByteArray category = context.category ? context.category : "";
    if (category.startsWith("qt.qpa")) {
        held.push_back({type, category, text});
        return;
    }
    previous(type, context, text);
}

} // namespace

NoDisplay::NoDisplay() {
    holding = true;
    previous = qInstallMessageHandler(handle);
}

NoDisplay::~NoDisplay() {
    finish();
}

void NoDisplay::finish() {
    if (!holding)
        return;
    holding = false;
    // The old handler returns before the replay. The destructor's second call stops at the holding
    // check.
    qInstallMessageHandler(previous);
    for (const HeldMessage &message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previous(message.type, context, message.text);
    }
    held.clear();
}
