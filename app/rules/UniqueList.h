// An ordered list of strings that holds each string once. A hash set kept
// beside the list makes the membership test cost the same however long the
// list grows.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class UniqueList {
  public:
    UniqueList() = default;
    explicit UniqueList(const QStringList &items) {
        for (const QString &item : items)
            append(item);
    }

    bool contains(const QString &item) const { return members_.contains(item); }
    // Appends the item unless the list holds it already; answers whether it did.
    bool append(const QString &item) {
        if (contains(item))
            return false;
        members_.insert(item);
        items_.append(item);
        return true;
    }
    void clear() {
        items_.clear();
        members_.clear();
    }
    void reserve(qsizetype size) {
        items_.reserve(size);
        members_.reserve(size);
    }

    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const QString &at(qsizetype index) const { return items_.at(index); }
    const QStringList &list() const { return items_; }
    QStringList::const_iterator begin() const { return items_.cbegin(); }
    QStringList::const_iterator end() const { return items_.cend(); }

  private:
    QStringList items_;
    QSet<QString> members_;
};
