// What a command tells whoever runs it. For a person: rows and a last word on
// standard output, one progress line on a terminal's standard error that is
// rewritten as the work goes on (or, with --verbose, the tool's own output),
// and a failure as one line on standard error. For a program (--json): one
// JSON object per line on standard output, each with a "type" — "phone",
// "image", "key", "loaded" and "signature" rows, "phase", "progress", the
// tool's "output" lines, and the "result" last — and still the failure's one
// line on standard error.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdio>

namespace cli {

class Report {
  public:
    enum class Form { Person, Json };
    // `terminal`: standard error is a terminal, where the progress line can
    // be rewritten.
    Report(Form form, bool verbose, bool terminal, std::FILE *out = stdout,
           std::FILE *err = stderr);
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    bool json() const { return form_ == Form::Json; }

    // A row: `text` for a person, `object` (its "type" included) for a program.
    void row(const QString &text, const QJsonObject &object);
    // A step of the job begins: "load", "write" or "verify"; `label` is what
    // a person reads before the progress.
    void phase(const QString &name, const QString &label);
    // How far the step has come; `total` 0 when it is not known.  JSON gives
    // the total and percent only when it is known, and where a download
    // resumed ("resumed_from") when it continues an earlier one.
    void progress(qint64 bytes, qint64 total, qint64 resumedFrom = 0);
    // The tool's output, as it arrives.
    void toolOutput(const QString &text);
    // A note for a person on standard error, such as a warning; in JSON too,
    // as a "note".
    void note(const QString &text);
    // The end: the result object with `status`, `reason` and `extra`; a
    // person reads `reason` on standard output when the status is 0, on
    // standard error otherwise. Returns `status`.
    int finish(int status, const QString &reason, const QJsonObject &extra = {});

  private:
    void write(const QJsonObject &object);
    void endProgressLine();
    // The step's label, on a line of its own.
    void showStep();
    void emitLines(bool all);

    const Form form_;
    const bool verbose_;
    const bool terminal_;
    std::FILE *out_;
    std::FILE *err_;
    QString phase_;         // the step that runs
    QString label_;         // what the progress line begins with
    QString pending_;       // the tool's output after its last full line
    bool lineOpen_ = false; // a progress line is on the terminal, unfinished
    qint64 lastShown_ = -1; // the percent, or MiB, the progress line shows
};

} // namespace cli
