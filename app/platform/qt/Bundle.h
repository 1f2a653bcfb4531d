// The application bundle: one root folder that holds the application in bin/,
// its tool in libexec/quorvel-flasher/, its private shared libraries, the
// resource folder, in lib/quorvel-flasher/, its translations in
// share/quorvel-flasher/translations/ and its udev rule in lib/udev/rules.d/. The install prefix is
// laid out so, and so is the build tree.
#pragma once

#include <QString>

namespace platform {

class Bundle {
  public:
    // The bundle below `root`; a relative root counts from the working folder.
    explicit Bundle(const QString &root);
    // The bundle of the running application: the folder above the one that
    // holds its executable.
    static Bundle mainBundle();

    QString root() const { return root_; }
    // The absolute path of the auxiliary executable `name`, whether or not it
    // is there.
    QString pathForAuxiliaryExecutable(const QString &name) const;
    // The absolute path of the resource folder.
    QString resourcePath() const;
    // The absolute path of the folder of the application's translations.
    QString translationsPath() const;
    // The absolute path of the folder the bundle's udev rule is installed in.
    QString udevRulesPath() const;

  private:
    QString root_;
};

} // namespace platform
