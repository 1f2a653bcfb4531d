// The package table as the controller sees it, with the data-source and
// delegate questions the table asks back.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {

class TableDataSource {
  public:
    virtual ~TableDataSource() = default;
    // Asked first whenever the table reloads.
    virtual int numberOfRowsInTableView() = 0;
    // The value of one cell, or nothing for an empty cell. `column` is the
    // column's identifier.
    virtual std::optional<QString> tableViewObjectValue(const QString &column, int row) = 0;
    // The tool tip of one cell, or nothing for none; assistive tools read it
    // as the cell's description.
    virtual std::optional<QString> tableViewToolTip(const QString &column, int row) = 0;
};

class TableDelegate {
  public:
    virtual ~TableDelegate() = default;
    virtual void tableViewSelectionDidChange() = 0;
};

class TableView {
  public:
    virtual ~TableView() = default;
    // The table asks its data source again for the row count and the cells.
    // The selected row stays selected while it is below the new row count.
    virtual void reloadData() = 0;
    // The selected row, negative when none is selected.
    virtual int selectedRow() const = 0;
    // The row of the double click being handled, negative when there is none.
    virtual int clickedRow() const = 0;
    // The action run when a row is double-clicked (or activated from the
    // keyboard).
    virtual void setDoubleAction(std::function<void()> action) = 0;
};

} // namespace platform
