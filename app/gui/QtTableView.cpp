#include "gui/QtTableView.h"

#include <QTableView>
#include <algorithm>

namespace platform {

TableModel::TableModel(std::vector<TableColumn> columns) : columns_(std::move(columns)) {}

void TableModel::reload() {
    beginResetModel();
    rows_ = source_ ? std::max(0, source_->numberOfRowsInTableView()) : 0;
    endResetModel();
}

int TableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TableColumn &column = columns_[size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment);
    if (!source_)
        return {};
    std::optional<QString> value;
    if (role == Qt::DisplayRole)
        value = source_->tableViewObjectValue(column.identifier, index.row());
    else if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)
        value = source_->tableViewToolTip(column.identifier, index.row());
    return value ? QVariant(*value) : QVariant();
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return columns_[size_t(section)].title;
    return {};
}

QtTableView::QtTableView(QTableView *view, std::vector<TableColumn> columns)
    : view_(view), model_(std::move(columns)) {
    view_->setModel(&model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The model is the context of every connection, so none outlives this
    // adapter.
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, &model_,
                     [this] { selectionChanged(); });
    QObject::connect(view_, &QAbstractItemView::activated, &model_,
                     [this](const QModelIndex &index) { activated(index.row()); });
}

void QtTableView::reloadData() {
    if (reloadPending_)
        return;
    reloadPending_ = true;
    QMetaObject::invokeMethod(
        &model_, [this] { reloadNow(); }, Qt::QueuedConnection);
}

void QtTableView::setDoubleAction(std::function<void()> action) {
    doubleAction_ = std::move(action);
}

void QtTableView::reloadNow() {
    reloadPending_ = false;
    const int kept = selectedRow_;
    reloading_ = true;
    model_.reload();
    if (kept >= 0 && kept < model_.rowCount()) {
        view_->selectionModel()->setCurrentIndex(
            model_.index(kept, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectedRow_ = -1;
    }
    reloading_ = false;
    if (selectedRow_ != kept)
        tellSelectionChanged();
}

void QtTableView::selectionChanged() {
    if (reloading_)
        return;
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row == selectedRow_)
        return;
    selectedRow_ = row;
    tellSelectionChanged();
}

void QtTableView::activated(int row) {
    if (!doubleAction_)
        return;
    clickedRow_ = row;
    doubleAction_();
    clickedRow_ = -1;
}

void QtTableView::tellSelectionChanged() {
    if (delegate_)
        delegate_->tableViewSelectionDidChange();
}

} // namespace platform
