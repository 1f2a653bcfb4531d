// The package table as the controller sees it, with the delegate it tells
// of the user's selection. Its rows and cells come from its model.
#pragma once

#include <functional>

namespace platform {

class TableDelegate {
  public:
    virtual ~TableDelegate() = default;
    virtual void tableViewSelectionDidChange() = 0;
};

class TableView {
  public:
    virtual ~TableView() = default;
    // The table asks its model again for the row count and the cells.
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
