#include "platform/qt/Translations.h"

#include "platform/qt/Bundle.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace platform {
namespace {

// Loads "<name>_<language>.qm" from `folder` for the closest of the locale's
// languages; the application owns the translator once it is installed.
bool install(QCoreApplication &application, const QLocale &locale, const QString &name,
             const QString &folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, name, QStringLiteral("_"), folder))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&application);
    return true;
}

} // namespace

bool installTranslations(QCoreApplication &application, const Bundle &bundle,
                         const QLocale &locale) {
    install(application, locale, QStringLiteral("qtbase"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return install(application, locale, QStringLiteral("quorvel-flasher"),
                   bundle.translationsPath());
}

} // namespace platform
