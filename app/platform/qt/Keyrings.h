// The folders whose keyrings hold the trusted keys: the system's, for keys a
// distribution or vendor ships, and the user's, for keys added under Trusted
// Keys. A key is trusted only from here, never because a repository served it.
#pragma once

#include "platform/SignatureCheck.h"

#include <QString>
#include <QStringList>

namespace platform {

// The folders as this user's environment gives them.
KeyringFolders defaultKeyringFolders();

// The keyring files in both folders, each "*.gpg", the system's first, by name.
QStringList keyringFiles(const KeyringFolders &folders);

} // namespace platform
