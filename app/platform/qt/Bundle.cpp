/*
 * Derives the absolute paths of the application's parts from one root folder by joining on the
 * relative folders that Info.h names; none of the path methods looks at the disk.
 */
#include "platform/qt/Bundle.h"

#include "Info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

// cleanPath() folds the ".." that mainBundle() appends, by text alone: "/opt/q/bin/.." becomes
// "/opt/q".
Bundle::Bundle(const QString &root) : root_(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {}

// Needs the QCoreApplication to exist already, since the executable's folder is asked of it.
Bundle Bundle::mainBundle() {
    return Bundle(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString Bundle::pathForAuxiliaryExecutable(const QString &name) const {
    return root_ + QLatin1Char('/') + QLatin1String(info::libexecDir) + QLatin1Char('/') + name;
}

QString Bundle::resourcePath() const {
    return root_ + QLatin1Char('/') + QLatin1String(info::resourceDir);
}

QString Bundle::translationsPath() const {
    return root_ + QLatin1Char('/') + QLatin1String(info::translationsDir);
}

QString Bundle::udevRulesPath() const {
    return root_ + QLatin1Char('/') + QLatin1String(info::udevRulesDir);
}

} // namespace platform
