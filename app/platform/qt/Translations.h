// The application's translation and Qt's own, chosen by the locale.
#pragma once

class QCoreApplication;
class QLocale;

namespace platform {

class Bundle;

// Installs into `application` the translations for `locale` that are there:
// the application's own from the bundle, and Qt's (the texts of its dialogs
// and standard buttons) from where Qt keeps them. Without a translation of its
// own the application shows its English texts. Answers whether the
// application's own translation was installed.
bool installTranslations(QCoreApplication &application, const Bundle &bundle,
                         const QLocale &locale);

} // namespace platform
