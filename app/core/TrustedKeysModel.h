// The Trusted Keys table's model: every key of the trusted keyrings, with its
// user id, its fingerprint in groups of four, when it expires (or that it was
// revoked) and whether the system or the user trusts it. It follows the keys: each new listing
// resets it.
#pragma once

#include "core/TrustedKeys.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>

class TrustedKeysModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The keys must outlive the model.
    explicit TrustedKeysModel(const TrustedKeys &keys);

    // The key of a row; none past the rows.
    const TrustedKeys::Entry *entryAt(int row) const;
    // The row of the key with this fingerprint; -1 when none has it.
    int rowOf(const QString &fingerprint) const;
    // When the key expires: "never", the date, or the date marked as past,
    // as of `now`; "revoked" for a key that was revoked.
    static QString expiryText(const key_listing::Key &key,
                              const QDateTime &now = QDateTime::currentDateTimeUtc());

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    QString text(const TrustedKeys::Entry &entry, int column) const;

    const TrustedKeys &keys_;
};
