#include "rules/last_line.h"

#include <QStringList>

void LastLine::append(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    current_ += lines.first();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!current_.trimmed().isEmpty())
            last_ = current_;
        current_ = lines.at(i);
    }
}

QString LastLine::text() const {
    const QString current = current_.trimmed();
    return current.isEmpty() ? last_.trimmed() : current;
}
