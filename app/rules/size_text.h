// A size as a person reads it in the download reasons.
#pragma once

#include <QString>
#include <QtGlobal>

// "512 bytes", "3.2 MB", "10 MB": powers of 1000, one decimal unless it is 0.
// The reasons it goes into are shown to the user, so it is translated.
QString sizeText(qint64 bytes);
