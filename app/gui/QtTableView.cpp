/*
 * Keeps selectedRow_ in step with the selection of a Qt view and tells the delegate when that row
 * number changes. Reload requests are merged into one queued reloadNow(), during which reloading_
 * silences the view's own selection signals.
 */
#include "gui/QtTableView.h"

#include <QTableView>
#include <algorithm>

namespace platform {

QtTableView::QtTableView(QTableView *view, CatalogueModel &model) : view_(view), model_(model) {
    // Must come before the connections: setModel() gives the view a new selection model, and the
    // first connection listens to that one.
    view_->setModel(&model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The context of every connection and of a pending reload is this
    // adapter's, so none outlives it; the model outlives it.
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, &context_,
                     [this] { selectionChanged(); });
    QObject::connect(view_, &QAbstractItemView::activated, &context_,
                     [this](const QModelIndex &index) { activated(index.row()); });
    QObject::connect(&model_, &CatalogueModel::reloadWanted, &context_, [this] { reloadData(); });
}

void QtTableView::reloadData() {
    if (reloadPending_)
        return;
    reloadPending_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { reloadNow(); }, Qt::QueuedConnection);
}

void QtTableView::setDoubleAction(std::function<void()> action) {
    doubleAction_ = std::move(action);
}

void QtTableView::reloadNow() {
    // Cleared before the model reloads, so that a request made meanwhile queues another round.
    reloadPending_ = false;
    // The row number is kept, not the entry: with row 4 selected, shrinking to 3 rows clears the
    // selection and tells the delegate, while shrinking to 8 selects row 4 again silently.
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
    // clickedRow_ holds a row just while the action runs, and is -1 at other times.
    clickedRow_ = row;
    doubleAction_();
    clickedRow_ = -1;
}

void QtTableView::tellSelectionChanged() {
    if (delegate_)
        delegate_->tableViewSelectionDidChange();
}

} // namespace platform
