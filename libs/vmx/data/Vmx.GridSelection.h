#pragma once
// What tools that act on the cells a user picked in a data grid need of the grid, so that they
// run without knowing the grid's widgets and are tested with a real grid or without one.
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace vmx {

class TDataSet;

class IGridSelection
{
public:
    virtual ~IGridSelection() = default;
    // The dataset the grid shows; nullptr without one.
    virtual TDataSet *GridDataSet() const = 0;
    // The dataset's bookmarks of the selected rows, top to bottom.
    virtual QList<QByteArray> GetSelectedBookmarks() const = 0;
    // The fields of the selected columns in column order; the focused column's field when no
    // column is selected.
    virtual QStringList GetSelectedFieldNames() = 0;
};

} // namespace vmx
