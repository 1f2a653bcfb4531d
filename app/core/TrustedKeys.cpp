/*
 * Keeps the list of keys found in the system's and the user's keyring files, read by gpg one file
 * at a time. reload() queues the files; readNext() starts a run for the first, whose callback adds
 * its keys to reading_ and calls readNext() again, until the queue is empty and reading_ replaces
 * entries_. read() and add() work through userRun_, apart from that chain. A key added or removed
 * takes effect with the changed signal, not when the call returns.
 */
#include "core/TrustedKeys.h"

#include "platform/qt/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isArmoured(const QString &path) {
    QFile file(path);
    // The start of the file is enough to tell. One that cannot be opened counts as not armoured,
    // so add() tries to copy it and reports the failure.
    return file.open(QIODevice::ReadOnly) && file.read(64).contains("-----BEGIN PGP");
}

QStringList listing(const QString &file) {
    // Lists the keys in the file without importing them.
    return {QStringLiteral("--with-colons"), QStringLiteral("--show-keys"), file};
}

} // namespace

TrustedKeys::TrustedKeys(const platform::Services &services) : services_(services) {}

TrustedKeys::~TrustedKeys() = default;

void TrustedKeys::reload() {
    folders_ = services_.keyringFolders();
    pending_ = platform::keyringFiles(folders_);
    // A reload during another starts over: the half-filled list goes here, and readNext() replaces
    // or drops the run that was filling it.
    reading_.clear();
    readNext();
}

void TrustedKeys::readNext() {
    if (pending_.isEmpty()) {
        run_.reset();
        // Replaced in one step, so trusts() answers from the former list until the new one is
        // complete. Pointers from userEntry() end here.
        entries_ = std::move(reading_);
        reading_.clear();
        loaded_ = true;
        emit changed();
        return;
    }
    const QString file = pending_.takeFirst();
    // The added slash keeps a sibling out: with the system folder /a/keys, the file
    // /a/keys-old/x.gpg does not count as in it.
    const bool system = file.startsWith(folders_.system + QLatin1Char('/'));
    run_ = std::make_unique<platform::GpgRun>(
        listing(file),
        [this, file, system](const std::optional<QByteArray> &out, const QString &error) {
            if (!out)
                qCWarning(lcFlasher).noquote() << "cannot read the keyring " + file + ": " + error;
            // A file that could not be read gives no keys, and the chain goes on to the next.
            for (const key_listing::Key &key : key_listing::read(out.value_or(QByteArray())))
                reading_.push_back({key, file, system});
            // Must stay last: it replaces or resets run_, and this function's captures go with it.
            readNext();
        });
}

bool TrustedKeys::trusts(const QString &fingerprint) const {
    // Taken at each call, so a key that expires while the program runs stops counting without a
    // reload.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::any_of(entries_.cbegin(), entries_.cend(), [&](const Entry &entry) {
        const key_listing::Key &key = entry.key;
        return key.fingerprint == fingerprint && !key.revoked && !key.expiredAt(now);
    });
}

void TrustedKeys::read(const QString &file, Read done) {
    userRun_ = std::make_unique<platform::GpgRun>(
        listing(file), [this, done](const std::optional<QByteArray> &out, const QString &error) {
            const std::vector<key_listing::Key> keys =
                key_listing::read(out.value_or(QByteArray()));
            const QString why = !out ? error
                                : keys.empty()
                                    ? QCoreApplication::translate("TrustedKeys", "it holds no key")
                                    : QString();
            // The run, and this function with it, goes here.
            const Read call = done;
            // Emptied before the call, so that the receiver may start another read() or add() from
            // it.
            userRun_.reset();
            call(keys, why);
        });
}

void TrustedKeys::add(const QString &file, const QString &fingerprint,
                      std::function<void(const QString &error)> done) {
    // The folder is known once reload() has run, so that must come before the first add().
    QDir().mkpath(folders_.user);
    const QString destination =
        folders_.user + QLatin1Char('/') + fingerprint + QStringLiteral(".gpg");
    // QFile::copy() does not overwrite, so a file left from an earlier add of the same key has to
    // go first.
    QFile::remove(destination);
    if (!isArmoured(file)) {
        const bool copied = QFile::copy(file, destination);
        reload();
        done(copied ? QString()
                    : QCoreApplication::translate("TrustedKeys", "it cannot be copied to %1")
                          .arg(folders_.user));
        return;
    }
    userRun_ = std::make_unique<platform::GpgRun>(
        QStringList{QStringLiteral("--output"), destination, QStringLiteral("--dearmor"), file},
        [this, done](const std::optional<QByteArray> &out, const QString &error) {
            // The run, and this function with what it holds, goes here.
            TrustedKeys &keys = *this;
            // Copied out because the reset below destroys the captures. Here done is called when
            // gpg has ended, while the copy above calls it before add() returns.
            const std::function<void(const QString &)> call = done;
            const QString why = out ? QString() : error;
            keys.userRun_.reset();
            keys.reload();
            call(why);
        });
}

const TrustedKeys::Entry *TrustedKeys::userEntry(const QString &fingerprint) const {
    const auto entry = std::find_if(entries_.cbegin(), entries_.cend(), [&](const Entry &e) {
        // Skipping system entries is what keeps remove() from deleting a system keyring.
        return e.key.fingerprint == fingerprint && !e.system;
    });
    return entry == entries_.cend() ? nullptr : &*entry;
}

bool TrustedKeys::remove(const QString &fingerprint) {
    const Entry *entry = userEntry(fingerprint);
    if (!entry)
        return false;
    // Deletes the whole file with each key in it; removedWith() lists them and has to be asked
    // before. The entry must be used before reload(), which replaces the list at once when no
    // keyring is left.
    const bool removed = QFile::remove(entry->keyring);
    reload();
    return removed;
}

std::vector<key_listing::Key> TrustedKeys::removedWith(const QString &fingerprint) const {
    std::vector<key_listing::Key> keys;
    if (const Entry *entry = userEntry(fingerprint)) {
        for (const Entry &other : entries_) {
            // Matches by file, so the key asked for is in the result too. With no such key of the
            // user's, the result is empty.
            if (other.keyring == entry->keyring)
                keys.push_back(other.key);
        }
    }
    return keys;
}
