#include "cli/Report.h"

#include <QJsonDocument>
#include <cmath>

namespace cli {
namespace {

void put(std::FILE *file, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    std::fflush(file);
}

} // namespace

Report::Report(Form form, bool verbose, bool terminal, std::FILE *out, std::FILE *err)
    : form_(form), verbose_(verbose), terminal_(terminal), out_(out), err_(err) {}

Report::~Report() {
    endProgressLine();
}

void Report::row(const QString &text, const QJsonObject &object) {
    if (json())
        write(object);
    else
        put(out_, text + QLatin1Char('\n'));
}

void Report::phase(const QString &name, const QString &label) {
    emitLines(true);
    endProgressLine();
    phase_ = name;
    label_ = label;
    lastShown_ = -1;
    if (json())
        write({{QStringLiteral("type"), QStringLiteral("phase")}, {QStringLiteral("phase"), name}});
    else if (!verbose_)
        showStep();
}

void Report::progress(qint64 bytes, qint64 total, qint64 resumedFrom) {
    const double percent = total > 0 ? 100.0 * double(bytes) / double(total) : 0.0;
    if (json()) {
        QJsonObject object{{QStringLiteral("type"), QStringLiteral("progress")},
                           {QStringLiteral("phase"), phase_},
                           {QStringLiteral("bytes"), bytes}};
        if (resumedFrom > 0)
            object.insert(QStringLiteral("resumed_from"), resumedFrom);
        if (total > 0) {
            object.insert(QStringLiteral("total"), total);
            object.insert(QStringLiteral("percent"), std::round(percent * 10) / 10);
        }
        write(object);
        return;
    }
    if (verbose_)
        return;
    // A log file gets the step's name once, no line rewritten.
    if (!terminal_)
        return;
    // Whole percents, or whole MiB while the total is not known.
    const qint64 shown = total > 0 ? qint64(percent) : bytes >> 20;
    if (lineOpen_ && shown == lastShown_)
        return;
    lastShown_ = shown;
    QString text = QLatin1Char('\r') + label_;
    if (total > 0)
        text += QStringLiteral(" %1%").arg(shown, 3);
    else if (bytes > 0)
        text += QStringLiteral(" %1 MiB").arg(shown);
    put(err_, text + QStringLiteral("\x1b[K"));
    lineOpen_ = true;
}

void Report::showStep() {
    if (!terminal_)
        put(err_, label_ + QLatin1Char('\n'));
    else
        put(err_, QLatin1Char('\r') + label_ + QStringLiteral("\x1b[K"));
    lineOpen_ = true;
}

void Report::toolOutput(const QString &text) {
    pending_ += text;
    if (verbose_ && !json())
        put(out_, text);
    emitLines(false);
}

void Report::note(const QString &text) {
    endProgressLine();
    if (json())
        write({{QStringLiteral("type"), QStringLiteral("note")}, {QStringLiteral("text"), text}});
    put(err_, QStringLiteral("quorvel-flasher: ") + text + QLatin1Char('\n'));
}

int Report::finish(int status, const QString &reason, const QJsonObject &extra) {
    emitLines(true);
    endProgressLine();
    if (json()) {
        QJsonObject result = extra;
        result.insert(QStringLiteral("type"), QStringLiteral("result"));
        result.insert(QStringLiteral("status"), status);
        result.insert(QStringLiteral("reason"), reason);
        write(result);
    } else if (status == 0 && !reason.isEmpty()) {
        put(out_, reason + QLatin1Char('\n'));
    }
    if (status != 0)
        put(err_, QStringLiteral("quorvel-flasher: ") + reason + QLatin1Char('\n'));
    return status;
}

void Report::write(const QJsonObject &object) {
    put(out_, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
                  QLatin1Char('\n'));
}

void Report::endProgressLine() {
    if (lineOpen_ && terminal_ && !json() && !verbose_)
        put(err_, QStringLiteral("\n"));
    lineOpen_ = false;
}

// The tool's complete lines as "output" objects; with `all`, the rest too.
void Report::emitLines(bool all) {
    qsizetype end;
    while ((end = pending_.indexOf(QLatin1Char('\n'))) >= 0 || (all && !pending_.isEmpty())) {
        const QString line = end >= 0 ? pending_.left(end) : pending_;
        pending_.remove(0, end >= 0 ? end + 1 : pending_.size());
        if (json())
            write({{QStringLiteral("type"), QStringLiteral("output")},
                   {QStringLiteral("phase"), phase_},
                   {QStringLiteral("line"), line}});
    }
}

} // namespace cli
