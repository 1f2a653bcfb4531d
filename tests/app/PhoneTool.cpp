#include "PhoneTool.h"

#include <string>
#include <vector>

namespace {

QByteArray shellQuoted(const QString &text) {
    QByteArray quoted = text.toLocal8Bit();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

} // namespace

QByteArray toolWrapperFor(const qsim::Testbed &bed, const QString &statusFile) {
    QByteArray script = "#!/bin/sh\n";
    for (const std::string &entry : bed.client_env()) {
        const QString text = QString::fromStdString(entry);
        const qsizetype equals = text.indexOf('=');
        script += text.left(equals).toLatin1() + '=' + shellQuoted(text.mid(equals + 1)) + ' ';
    }
    // The tool runs as the script's child; the application's request to end
    // it (SIGTERM) is passed on, as if the application had sent it to the
    // tool itself, and its status is the one recorded.
    script += shellQuoted(QStringLiteral(FWXFER_PATH)) + " \"$@\" &\n";
    script += "tool=$!\ntrap 'kill -TERM $tool' TERM\nwait $tool\nstatus=$?\n"
              "while kill -0 $tool 2>/dev/null; do wait $tool; status=$?; done\n";
    script += "echo $status > " + shellQuoted(statusFile) + "\nexit $status\n";
    return script;
}

QByteArray partitionOf(const qsim::Phone &phone, unsigned alt) {
    const std::vector<std::uint8_t> bytes = phone.partition(alt);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}
