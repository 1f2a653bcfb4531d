/*
 * Checks one signature by running gpgv and reading its status lines. The constructor prepares the
 * home folder and starts the process; its end leads to processFinished(), a failed start to
 * failLater(), and both pass their result to report(), which queues the delegate's call. No result
 * is delivered from within the constructor, even when gpgv is not installed.
 */
#include "platform/qt/GpgvCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace platform {
namespace {

// The name of the file, in gpgv's home folder, that receives a clear-signed text.
const QString signedTextName = QStringLiteral("signed-text");
// A keyring with no keys, for when none is trusted: gpgv then still names the key.
const QString noKeysName = QStringLiteral("no-keys.gpg");

// The last line gpgv wrote for people, which says why a check could not be made.
QString lastLineOf(const QByteArray &text) {
    // Trimmed first, so that a final newline does not count as an empty last line: "a\nb\n" gives
    // "b". split() returns at least one element even for empty text, so last() is valid.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromUtf8(lines.last().trimmed());
}

} // namespace

GpgvCheck::GpgvCheck(const SignatureRequest &request, SignatureCheckDelegate &delegate)
    : delegate_(delegate), clearSigned_(request.data.isEmpty()) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gpgv"));
    if (!home_.isValid() || program.isEmpty()) {
        failLater(program.isEmpty()
                      ? QCoreApplication::translate("GpgvCheck", "gpgv is not installed")
                      : home_.errorString());
        return;
    }
    // Opening for writing creates the file, and the temporary closes it at once, still empty.
    QFile(home_.filePath(noKeysName)).open(QIODevice::WriteOnly);
    // Built up from nothing rather than from the application's environment; LC_ALL=C keeps the
    // text that lastLineOf() picks out untranslated.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process_.setProcessEnvironment(environment);
    process_.setProgram(program);
    process_.setArguments(argumentsFor(request));
    QObject::connect(&process_, &QProcess::finished, &reports_, [this] { processFinished(); });
    // Other errors, such as a crash, are followed by finished(), so reporting them here as well
    // would call the delegate twice.
    QObject::connect(&process_, &QProcess::errorOccurred, &reports_,
                     [this](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             failLater(process_.errorString());
                     });
    process_.start(QIODevice::ReadOnly);
}

// Disconnected before the members go: ending the process could otherwise still call
// processFinished() on a half-destroyed check.
GpgvCheck::~GpgvCheck() {
    QObject::disconnect(&process_, nullptr, &reports_, nullptr);
}

QStringList GpgvCheck::argumentsFor(const SignatureRequest &request) const {
    QStringList arguments{QStringLiteral("--homedir"), home_.path(), QStringLiteral("--status-fd"),
                          QStringLiteral("1")};
    const QStringList keyrings =
        request.keyrings.isEmpty() ? QStringList{home_.filePath(noKeysName)} : request.keyrings;
    for (const QString &keyring : keyrings)
        arguments << QStringLiteral("--keyring") << keyring;
    // Sent to a file, because standard output carries the status lines.
    if (clearSigned_)
        arguments << QStringLiteral("--output") << home_.filePath(signedTextName);
    // Ends the options, so that a path beginning with a dash is still taken as a file.
    arguments << QStringLiteral("--") << request.signature;
    if (!clearSigned_)
        arguments << request.data;
    return arguments;
}

void GpgvCheck::processFinished() {
    SignatureResult result;
    result.outcome = signature_status::read(process_.readAllStandardOutput());
    if (result.outcome.kind == signature_status::Outcome::Error)
        result.error = lastLineOf(process_.readAllStandardError());
    // Text under a bad signature is not handed on. When gpgv wrote no file, signedText keeps its
    // default.
    if (clearSigned_ && result.outcome.kind != signature_status::Outcome::Bad) {
        QFile text(home_.filePath(signedTextName));
        if (text.open(QIODevice::ReadOnly))
            result.signedText = text.readAll();
    }
    report(result);
}

void GpgvCheck::failLater(const QString &error) {
    SignatureResult result;
    result.error = error;
    report(result);
}

// Reports one event-loop turn later, so that the delegate may destroy the check.
void GpgvCheck::report(const SignatureResult &result) {
    QMetaObject::invokeMethod(
        &reports_, [this, result] { delegate_.signatureCheckDidFinish(*this, result); },
        Qt::QueuedConnection);
}

} // namespace platform
