/*
 * Finds the folders that hold trusted keyrings and lists the readable keyring files in them, each
 * call looking at the disk afresh.
 */
#include "platform/qt/Keyrings.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

KeyringFolders defaultKeyringFolders() {
    KeyringFolders folders;
    // Another system folder, for a testbed.
    if (const QString system = qEnvironmentVariable("QUORVEL_SYSTEM_KEYRINGS"); !system.isEmpty())
        folders.system = system;
    folders.user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/quorvel-flasher/keyrings");
    return folders;
}

QStringList keyringFiles(const KeyringFolders &folders) {
    QStringList files;
    for (const QString &folder : {folders.system, folders.user}) {
        // A folder that does not exist lists no entries, so either may be missing; the result is
        // empty when neither holds a keyring.
        const QDir dir(folder);
        for (const QString &name :
             dir.entryList({QStringLiteral("*.gpg")}, QDir::Files | QDir::Readable, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

} // namespace platform
