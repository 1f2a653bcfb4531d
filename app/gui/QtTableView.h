// The table of TableView.h on a QTableView, with a model that forwards the
// row count and the cells to the data source.
#pragma once

#include "platform/TableView.h"

#include <QAbstractTableModel>
#include <vector>

class QTableView;

namespace platform {

struct TableColumn {
    QString identifier;
    QString title;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// Holds the row count it last reported and asks the data source again only in
// reload(), as one model reset, so that the view never sees the count change
// behind its back.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TableModel(std::vector<TableColumn> columns);
    void setDataSource(TableDataSource *source) { source_ = source; }
    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<TableColumn> columns_;
    TableDataSource *source_ = nullptr;
    int rows_ = 0;
};

// Single-row selection. reloadData() is carried out once on the next turn of
// the event loop however often it is called before, and keeps the selected
// row while it is below the new row count.
class QtTableView : public TableView {
  public:
    QtTableView(QTableView *view, std::vector<TableColumn> columns);
    void setDataSource(TableDataSource *source) { model_.setDataSource(source); }
    void setDelegate(TableDelegate *delegate) { delegate_ = delegate; }

    void reloadData() override;
    int selectedRow() const override { return selectedRow_; }
    int clickedRow() const override { return clickedRow_; }
    void setDoubleAction(std::function<void()> action) override;

  private:
    void reloadNow();
    void selectionChanged();
    void activated(int row);
    void tellSelectionChanged();

    QTableView *view_;
    TableModel model_;
    TableDelegate *delegate_ = nullptr;
    std::function<void()> doubleAction_;
    int selectedRow_ = -1;
    int clickedRow_ = -1;
    bool reloadPending_ = false;
    bool reloading_ = false;
};

} // namespace platform
