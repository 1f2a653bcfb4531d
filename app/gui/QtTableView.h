// The table of TableView.h on a QTableView that shows the catalogue's model.
#pragma once

#include "core/CatalogueModel.h"
#include "platform/TableView.h"

#include <QObject>

class QTableView;

namespace platform {

// Single-row selection. reloadData(), and every reload the model asks for,
// is carried out once on the next turn of the event loop however often it is
// asked for before, and keeps the selected row while it is below the new row
// count.
class QtTableView : public TableView {
  public:
    QtTableView(QTableView *view, CatalogueModel &model);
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
    CatalogueModel &model_;
    TableDelegate *delegate_ = nullptr;
    std::function<void()> doubleAction_;
    int selectedRow_ = -1;
    int clickedRow_ = -1;
    bool reloadPending_ = false;
    bool reloading_ = false;
    QObject context_; // of the connections and the pending reload
};

} // namespace platform
