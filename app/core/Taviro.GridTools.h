#pragma once
// Setting many cells of a table's rows to one value, all or nothing.
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Value.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace vmx {
class IGridSelection;
class TDLSQLiteDatabase;
} // namespace vmx

namespace taviro {

// Sets the fields FieldNames of the rows at Bookmarks of DataSet to Value, inside the savepoint
// "taviro_set_cells". The first row that cannot be posted undoes every change: back to the
// savepoint (and the savepoint released) inside a transaction the caller had open, else the
// whole transaction; then its error is raised. The dataset is read again either way, so that
// it shows what the table holds. Nothing happens without a dataset or a connection.
void SetCells(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
              const QStringList &FieldNames, const vmx::Value &Value);

// Asks for the value the cells are to take, offering the last one used (the setting
// "LastSetCellValue"), reads it as a typed cell value ("NULL", 'text', x'..', numbers) and sets
// the cells as SetCells does; false when the user cancelled. The text is kept as the last one
// used once the cells took it. Ask replaces the input dialog (tests).
bool SetCellsToValue(vmx::TDataSet *DataSet, vmx::TDLSQLiteDatabase *Database, const QList<vmx::TBookmark> &Bookmarks,
                     const QStringList &FieldNames, const std::function<bool(QString &Text)> &Ask = nullptr);

// The same for the cells of a grid's selection: its selected rows, in the fields of its selected
// columns (the focused column's when none is). Nothing happens without a grid or its dataset.
void SetCells(vmx::IGridSelection *Grid, vmx::TDLSQLiteDatabase *Database, const vmx::Value &Value);
bool SetCellsToValue(vmx::IGridSelection *Grid, vmx::TDLSQLiteDatabase *Database,
                     const std::function<bool(QString &Text)> &Ask = nullptr);

} // namespace taviro
