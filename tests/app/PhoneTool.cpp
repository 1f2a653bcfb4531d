#include "PhoneTool.h"

#include <string>
#include <vector>

namespace {

QByteArray shellQuoted(const QString &text) {
    QByteArray quoted = text.toLocal8Bit();
    // A quote inside the text closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// NAME='value' for each variable the tool needs to see the emulated bus,
// each followed by a blank.
QByteArray busVariables(const qsim::Testbed &bed) {
    QByteArray variables;
    for (const std::string &entry : bed.client_env()) {
        const QString text = QString::fromStdString(entry);
        const qsizetype equals = text.indexOf('=');
        variables += text.left(equals).toLatin1() + '=' + shellQuoted(text.mid(equals + 1)) + ' ';
    }
    return variables;
}

} // namespace

QByteArray toolWrapperFor(const qsim::Testbed &bed, const QString &statusFile) {
    QByteArray script = "#!/bin/sh\n" + busVariables(bed);
    // The tool runs as the script's child; the application's request to end
    // it (SIGTERM) is passed on, as if the application had sent it to the
    // tool itself, and its status is the one recorded.
    script += shellQuoted(QStringLiteral(FWXFER_PATH)) + " \"$@\" &\n";
    script += "tool=$!\ntrap 'kill -TERM $tool' TERM\nwait $tool\nstatus=$?\n"
              "while kill -0 $tool 2>/dev/null; do wait $tool; status=$?; done\n";
    script += "echo $status > " + shellQuoted(statusFile) + "\nexit $status\n";
    return script;
}

QByteArray stubbornToolFor(const qsim::Testbed &bed, const QString &pidFile) {
    // An ignored signal stays ignored across exec.
    return "#!/bin/sh\ntrap '' TERM\necho $$ > " + shellQuoted(pidFile) + "\nexport " +
           busVariables(bed) + "\nexec " + shellQuoted(QStringLiteral(FWXFER_PATH)) + " \"$@\"\n";
}

QByteArray partitionOf(const qsim::Phone &phone, unsigned alt) {
    const std::vector<std::uint8_t> bytes = phone.partition(alt);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}
