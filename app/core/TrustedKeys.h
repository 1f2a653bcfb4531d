// The trusted keys: every key of the keyrings in the system's folder and in
// the user's, as gpg lists them, and the user's own keys added and removed.
// A key is trusted only from these folders, never because a repository
// served it. The list is read in the background; `changed` says when it is new.
#pragma once

#include "platform/Services.h"
#include "platform/qt/GpgRun.h"
#include "platform/qt/Keyrings.h"
#include "rules/key_listing.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TrustedKeys : public QObject {
    Q_OBJECT
  public:
    struct Entry {
        key_listing::Key key;
        QString keyring; // the file it is in
        bool system = false;
    };
    // The keys of a file the user chose, or why it holds none.
    using Read =
        std::function<void(const std::vector<key_listing::Key> &keys, const QString &error)>;

    // The folders come from `services` at each reload; nothing is read before the first.
    explicit TrustedKeys(const platform::Services &services);
    ~TrustedKeys() override;

    // Reads the keyrings again; `changed` follows.
    void reload();
    const std::vector<Entry> &entries() const { return entries_; }
    bool loaded() const { return loaded_; }
    // Whether a key of the keyrings has this primary key fingerprint, and is
    // neither revoked nor expired now.
    bool trusts(const QString &fingerprint) const;

    // Reads the keys of `file` (armoured or binary) for the user to confirm.
    void read(const QString &file, Read done);
    // Keeps the keys of `file` in the user's folder, binary, as gpgv reads
    // them, under the first key's fingerprint; `done` gets the error, empty
    // on success. The list is read again.
    void add(const QString &file, const QString &fingerprint,
             std::function<void(const QString &error)> done);
    // Removes the user's keyring that holds the key; false when it is no
    // user key. The list is read again.
    bool remove(const QString &fingerprint);
    // The keys remove() takes away with that of `fingerprint`: every key of
    // the user's keyring that holds it, in the keyring's order; none when it
    // is no user key.
    std::vector<key_listing::Key> removedWith(const QString &fingerprint) const;

  signals:
    void changed();

  private:
    void readNext();
    // The user's entry of the key; none when it is no user key.
    const Entry *userEntry(const QString &fingerprint) const;

    const platform::Services &services_;
    platform::KeyringFolders folders_; // as they were at the last reload
    std::vector<Entry> entries_;
    std::vector<Entry> reading_; // the list being read
    QStringList pending_;        // keyring files not read yet
    bool loaded_ = false;
    std::unique_ptr<platform::GpgRun> run_;     // the running listing
    std::unique_ptr<platform::GpgRun> userRun_; // the running read or add of a chosen file
};
