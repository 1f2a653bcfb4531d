/*
 * Shows the list held by TrustedKeys as a read-only table without copying it: a row number is an
 * index into entries(). When that list changes, the model resets, so views drop their indexes and
 * ask for counts and cells again. A cell request passes through data(), which checks the index,
 * and then text(), which picks the column.
 */
#include "core/TrustedKeysModel.h"

#include "rules/signature_status.h"

#include <array>

namespace {

// The order gives the column numbers and must match that of `titles`, which headerData() indexes
// by the same number.
enum Column { UserId, Fingerprint, Expires, Source };

const std::array<const char *, 4> titles = {
    QT_TRANSLATE_NOOP("TrustedKeysModel", "User ID"),
    QT_TRANSLATE_NOOP("TrustedKeysModel", "Fingerprint"),
    QT_TRANSLATE_NOOP("TrustedKeysModel", "Expires"),
    QT_TRANSLATE_NOOP("TrustedKeysModel", "Source"),
};

} // namespace

TrustedKeysModel::TrustedKeysModel(const TrustedKeys &keys) : keys_(keys) {
    connect(&keys_, &TrustedKeys::changed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

// The pointer leads into the vector of TrustedKeys, so it must not be kept past the next change of
// the list.
const TrustedKeys::Entry *TrustedKeysModel::entryAt(int row) const {
    return row >= 0 && row < rowCount() ? &keys_.entries()[size_t(row)] : nullptr;
}

// Compares with the ungrouped fingerprint, not the spaced text of the cell; the first match wins.
int TrustedKeysModel::rowOf(const QString &fingerprint) const {
    for (int row = 0; row < rowCount(); ++row) {
        if (entryAt(row)->key.fingerprint == fingerprint)
            return row;
    }
    return -1;
}

QString TrustedKeysModel::expiryText(const key_listing::Key &key, const QDateTime &now) {
    // Tested first, so a revoked key reads "revoked" whatever its date.
    if (key.revoked)
        return tr("revoked");
    if (!key.expires.isValid())
        return tr("never");
    // The day is local: an expiry at 23:30 UTC on 1 May shows 2 May at UTC+2.
    const QString date = key.expires.toLocalTime().date().toString(Qt::ISODate);
    return key.expiredAt(now) ? tr("%1 (expired)").arg(date) : date;
}

int TrustedKeysModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(keys_.entries().size());
}

int TrustedKeysModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(titles.size());
}

QString TrustedKeysModel::text(const TrustedKeys::Entry &entry, int column) const {
    switch (Column(column)) {
    case UserId:
        return entry.key.userId;
    case Fingerprint:
        return signature_status::grouped(entry.key.fingerprint);
    case Expires:
        return expiryText(entry.key);
    case Source:
        return entry.system ? tr("System") : tr("User");
    }
    return {};
}

QVariant TrustedKeysModel::data(const QModelIndex &index, int role) const {
    // Also refuses rows out of range, which is why the pointer from entryAt() can be dereferenced
    // unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TrustedKeys::Entry &entry = *entryAt(index.row());
    if (role == Qt::DisplayRole)
        return text(entry, index.column());
    // Where the key is kept, for whoever wants to look at the file.
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) &&
        index.column() == Source)
        return tr("In %1").arg(entry.keyring);
    return {};
}

QVariant TrustedKeysModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    return tr(titles[size_t(section)]);
}
