#include "rules/size_text.h"

#include <QCoreApplication>
#include <iterator>

QString sizeText(qint64 bytes) {
    if (bytes < 1000)
        return QCoreApplication::translate("platform::URLDownload", "%1 bytes").arg(bytes);
    const char *const units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    QString number = QString::number(value, 'f', 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}
