#pragma once
// The commands of the data grids (the data tab's and the SQL results'): editors, selection
// mode, setting cells, deleting and copying rows, the displayed columns, random rows, cloning
// and display formats. They act on what the main window says is current (grid, dataset,
// database) and remember between uses what the user entered.
#include <QString>

#include <functional>

class QObject;

namespace vmx {
class IGridCommands;
class IGridSelection;
class TDataSet;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TViewModelList;
} // namespace vmx

namespace taviro {

// What the grid commands read of the main window's state.
struct TGridCommandsContext
{
    std::function<QObject *()> CurrentGrid;
    std::function<vmx::TDataSet *()> CurrentDataSet;
    // The database whose connection writes a dataset that has none of its own.
    std::function<vmx::TDLSQLiteMetadata *()> CurrentMetadata;
    std::function<bool()> DblClickOpensRecordEditor;
    std::function<bool()> CellSelect;
    std::function<void(bool Value)> SetCellSelect;
    // The tabs, whose data tab names the table a column choice is remembered for.
    vmx::TViewModelList *Tabs = nullptr;
    // Says in the status bar what a command did to rows.
    std::function<void(const QString &Text)> ShowRowsAffected;
};

class TGridCommands
{
public:
    explicit TGridCommands(TGridCommandsContext Context);

    void RecordEditor();
    // A double click in a grid: the record editor, when double clicks are set to open it and
    // the click was not on the grid's filter row. Sender is the grid or a widget inside it.
    void GridDblClick(QObject *Sender);
    void ToggleCellSelect();
    // The selected cells of the current grid to a value the user enters, or to NULL, all or
    // nothing.
    void SetCellsToValue();
    void SetCellsToNull();
    void DeleteSelectedRows();
    // The columns the current dataset shows, chosen by the user; a table's choice is
    // remembered for its database and the grid's filter kept.
    void SelectColumns();
    void GenerateRandomData();
    void CopyRecords();
    // The clipboard's rows inserted into the current grid's dataset, their columns paired in
    // the field-mapping dialog.
    void PasteRecords();
    // A new, unposted record holding the current record's values, except those the database
    // gives itself (rowid, generated columns) or that cannot be written.
    void CloneRecord();
    void ShowCustomFormatDialog();

    // Asks for the cells' value; by default the program's input dialog. Tests replace it.
    std::function<bool(QString &Text)> AskCellValue;

    // The table a random-data run fills for the dataset, as an SQL name with its schema: a
    // table dataset's table, else the one table a query reads; empty when there is none.
    static QString RandomDataTableName(vmx::TDataSet *DataSet);

private:
    vmx::IGridCommands *currentGrid() const;
    vmx::IGridSelection *currentSelection() const;
    // The current grid's rows are about to move, and it refused the command, visibly.
    bool rowsMoving() const;
    // The connection the dataset's rows are written through: its own, else the current
    // database's.
    vmx::TDLSQLiteDatabase *connectionOf(vmx::TDataSet *DataSet) const;

    TGridCommandsContext FContext;
};

} // namespace taviro
