// keys: the trusted keys listed, the keys of a key file trusted from now on,
// and a key the user added trusted no more. The keys are read with gpg
// --show-keys in a home folder of its own: nothing reads or writes ~/.gnupg,
// and no agent is started.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Signer.h"
#include "core/Session.h"
#include "rules/signature_status.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>

namespace cli {
namespace {

using Entry = TrustedKeys::Entry;
using Key = key_listing::Key;

// lupdate files the texts of tr() calls in the namespace under "cli".
QString tr(const char *text) {
    return QCoreApplication::translate("cli", text);
}

bool expired(const Key &key) {
    return key.expiredAt(QDateTime::currentDateTimeUtc());
}

// Its expiry, or that it was revoked.
QString expiryText(const Key &key) {
    // Revocation comes first, so a revoked key reads "revoked" whatever its date. An invalid date
    // means that the key has no expiry. The day is taken in UTC: an expiry at 23:30 UTC on 31
    // January reads as 31 January even where the local clock already shows February.
    if (key.revoked)
        return tr("revoked");
    if (!key.expires.isValid())
        return tr("never expires");
    const QString date = key.expires.toUTC().date().toString(Qt::ISODate);
    return expired(key) ? tr("expired %1").arg(date) : tr("expires %1").arg(date);
}

// A row per key: user id, fingerprint in groups of four, expiry, whose.
void reportKey(Report &report, const Key &key, bool system, const QString &keyring = {}) {
    // The object keeps the fingerprint ungrouped and gives null for a key without an expiry, while
    // the text row below groups the digits and puts the expiry into words.
    QJsonObject object{
        {QStringLiteral("type"), QStringLiteral("key")},
        {QStringLiteral("user_id"), key.userId},
        {QStringLiteral("fingerprint"), key.fingerprint},
        {QStringLiteral("expires"), key.expires.isValid()
                                        ? QJsonValue(key.expires.toUTC().toString(Qt::ISODate))
                                        : QJsonValue()},
        {QStringLiteral("expired"), expired(key)},
        {QStringLiteral("revoked"), key.revoked},
        {QStringLiteral("keyring"), system ? QStringLiteral("system") : QStringLiteral("user")}};
    // Left out when the caller names no keyring, as addKeys() does for the keys it has just added.
    if (!keyring.isEmpty())
        object.insert(QStringLiteral("file"), keyring);
    const QStringList cells{key.userId, signature_status::grouped(key.fingerprint), expiryText(key),
                            system ? tr("system") : tr("user")};
    report.row(cells.join(QLatin1Char('\t')), object);
}

// The keys of every keyring, as read now.
const std::vector<Entry> &readKeys(Session &session) {
    // The reload has to be waited for before the entries are taken, or the list might not yet
    // reflect the keyrings. The result is a reference into the session's keys, so a caller that
    // goes on to change them must copy what it still needs.
    TrustedKeys &keys = session.trustedKeys();
    keys.reload();
    waitForTrustedKeys(keys);
    return keys.entries();
}

int listKeys(Session &session, Report &report) {
    const std::vector<Entry> &entries = readKeys(session);
    for (const Entry &entry : entries)
        reportKey(report, entry.key, entry.system, entry.keyring);
    // An empty list is a success too: the status is still Done, with a message and a count of 0.
    return report.finish(Done, entries.empty() ? tr("No key is trusted") : QString(),
                         {{QStringLiteral("keys"), int(entries.size())}});
}

int keyFileFailure(const QString &file, const QString &why, Report &report) {
    return report.finish(
        Failed, tr("no key of %1 is trusted: %2").arg(file, why),
        {{QStringLiteral("file"), file}, {QStringLiteral("failure"), QStringLiteral("key-file")}});
}

// Runs `loop` unless `ended` was set already.
template <typename T> void waitFor(QEventLoop &loop, const std::optional<T> &ended) {
    // Quitting a loop that isn't running yet has no effect. If the callback was called before this
    // point, exec() would wait for a quit that had already happened, so a value that is already
    // set skips the loop.
    if (!ended)
        loop.exec();
}

int addKeys(const QString &file, Session &session, Report &report) {
    // A folder is refused here as well, since only a regular file, or a link to one, passes.
    if (!QFileInfo(file).isFile())
        return keyFileFailure(file, tr("there is no such file"), report);
    readKeys(session);
    TrustedKeys &keys = session.trustedKeys();
    QEventLoop loop;
    std::optional<std::vector<Key>> read;
    QString error;
    // The callback sets `read` even when it brings an error, because that value is what ends the
    // wait; whether the reading worked is told by `error` alone.
    keys.read(file, [&](const std::vector<Key> &found, const QString &why) {
        read = found;
        error = why;
        loop.quit();
    });
    waitFor(loop, read);
    if (!error.isEmpty())
        return keyFileFailure(file, error, report);
    std::optional<QString> kept;
    // The file is added once, under the fingerprint of its first key, though the rows and the
    // count below cover each key that was read.
    keys.add(file, read->front().fingerprint, [&](const QString &why) {
        kept = why;
        loop.quit();
    });
    waitFor(loop, kept);
    // An empty text means that the keys were kept; anything else is the reason for the failure.
    if (!kept->isEmpty())
        return keyFileFailure(file, *kept, report);
    for (const Key &key : *read)
        reportKey(report, key, false);
    const QString folder = session.services().keyringFolders().user;
    return report.finish(
        Done, tr("Trusted from now on, kept in %1.").arg(folder),
        {{QStringLiteral("keys"), int(read->size())}, {QStringLiteral("folder"), folder}});
}

// A fingerprint as typed or pasted: in groups or not, in either case.
QString fingerprintOf(const QStringList &words) {
    // The words are joined first, then spaces inside a quoted word are dropped: "ab12" and "CD34
    // ef56" become "AB12CD34EF56". Other separators, such as colons, stay and keep the fingerprint
    // from matching.
    return words.join(QString()).remove(QLatin1Char(' ')).toUpper();
}

int removeKey(const QStringList &words, Session &session, Report &report) {
    const QString fingerprint = fingerprintOf(words);
    // Gives each refusal the same result fields: the normalised fingerprint and a fixed word for
    // the kind of failure.
    const auto refuse = [&](int status, const QString &reason, const char *failure) {
        return report.finish(status, reason,
                             {{QStringLiteral("fingerprint"), fingerprint},
                              {QStringLiteral("failure"), QLatin1String(failure)}});
    };
    // Copies, not pointers into the list, since the keyring's name is still needed after the
    // removal. The same key may be in a user's and in a system keyring, so the two are kept apart.
    std::optional<Entry> user;
    std::optional<Entry> system;
    for (const Entry &entry : readKeys(session)) {
        if (entry.key.fingerprint == fingerprint)
            (entry.system ? system : user) = entry;
    }
    if (!user && !system)
        return refuse(UnknownKey,
                      tr("no trusted key has the fingerprint %1; 'quorvel-flasher keys list' "
                         "lists them")
                          .arg(signature_status::grouped(fingerprint)),
                      "unknown-key");
    // Reached with a system entry only. A key found in both places passes, and just the user's
    // keyring is removed.
    if (!user)
        return refuse(SystemKey,
                      tr("%1 is a key of the system, from %2; it is trusted for every user and "
                         "is not removed here")
                          .arg(system->key.userId, system->keyring),
                      "system-key");
    // The keyring goes as a whole, with every key it holds.
    const std::vector<Key> removed = session.trustedKeys().removedWith(fingerprint);
    // The keys that go with the keyring were collected before this call, while they could still be
    // looked up; their rows are written only once the removal has succeeded.
    if (!session.trustedKeys().remove(fingerprint))
        return refuse(Failed, tr("%1 cannot be removed").arg(user->keyring), "remove");
    for (const Key &key : removed)
        reportKey(report, key, false, user->keyring);
    // With a system entry for the same fingerprint the key remains trusted, so the message names
    // that keyring instead of saying that trust has ended.
    return report.finish(
        Done,
        system ? tr("Removed; the system's keyring %1 still trusts it.").arg(system->keyring)
               : tr("No longer trusted: the images it signed read as not "
                    "trusted from now on."),
        {{QStringLiteral("fingerprint"), fingerprint}});
}

} // namespace

// Expects at least one operand, and a second one for "add". "remove" takes all the words after it,
// so a fingerprint typed in groups needs no quotes. Any other action lists the keys.
int manageKeys(const Arguments &arguments, platform::Services &services, Report &report) {
    Session session(services);
    const QString action = arguments.operands.first();
    if (action == u"add")
        return addKeys(arguments.operands.at(1), session, report);
    if (action == u"remove")
        return removeKey(arguments.operands.mid(1), session, report);
    return listKeys(session, report);
}

} // namespace cli
