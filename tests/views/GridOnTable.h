#pragma once
// A table of a database opened in the program's open-database list, shown in the program's own
// grid, with the main view model's current grid and dataset pointing at them: what the main
// menu's commands act on.
#include "CoreTestSupport.h"
#include "GridClick.h"
#include "Taviro.DBGrid.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "TestSupport.h"

#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Table.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

#include <functional>

// A file of the statements opened in the main view model's open-database list, and the table
// dataset opened on one of its tables; beforeOpen sets the dataset up once it knows its table.
inline vmx::TDLSQLiteDatabaseExt *OpenTableInList(taviro::TTaviroMainViewModel &vm, const QString &file,
                                                  const QStringList &statements, vmx::TDLTable &table,
                                                  const QString &tableName, const std::function<void()> &beforeOpen)
{
    LoadProcessLibrary();
    MakeDatabase(file, statements);
    vm.MetadataList()->OpenDatabase(file, QStringLiteral("grid"), false, QByteArray());
    vmx::TDLSQLiteMetadata *meta = vm.MetadataList()->CurrentMetadata();
    vm.SetCurrentMetadata(meta);
    vmx::TDLSQLiteDatabaseExt *db = meta->Database();
    table.SetDatabase(db);
    table.SetTableName(tableName);
    if (beforeOpen)
        beforeOpen();
    // Counted, as the data tab counts its rows: the grid scrolls over rows not yet read.
    table.RecordCounting = true;
    table.Open();
    return db;
}

struct GridOnTable
{
    // beforeOpen sets the table dataset up (a master, a filter, a limit) once it knows its table.
    void open(const QStringList &statements, const QString &tableName, const std::function<void()> &beforeOpen = {})
    {
        OpenTableInList(vm, dir.file(QStringLiteral("grid.db")), statements, table, tableName, [&] {
            db = vm.MetadataList()->CurrentMetadata()->Database();
            if (beforeOpen)
                beforeOpen();
        });
        source.SetDataSet(&table);
        grid.resize(800, 400);
        grid.SetDataSource(&source);
        grid.show();
        testing_support::processPendingEvents();
        vm.SetCurrentDataSet(&table);
        vm.SetCurrentGrid(&grid);
    }

    // Adds a row of the dataset to the selection, scrolling it into the grid's window first.
    void select(int row)
    {
        grid.RowScrollBar()->setValue(row);
        testing_support::waitUntil([&] { return grid.IndexOfDataRow(row, 0).isValid(); }, std::chrono::milliseconds(3000));
        const QModelIndex index = grid.IndexOfDataRow(row, 0);
        ASSERT_TRUE(index.isValid()) << row;
        grid.View()->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // A click on a row of the dataset, as a user makes it; Shift extends the selection.
    void click(int row, Qt::KeyboardModifiers modifiers) { clickGridRow(grid, row, modifiers); }

    QString count() { return db->GetStringValue(QStringLiteral("select count(*) from t")); }
    // Every row of t as SQLite stores it.
    QString rowsOfT() { return db->GetStringValue(QStringLiteral("select group_concat(quote(id) || ':' || quote(m), ',') from t")); }

    // Ctrl+A in the grid, as a user selects every row.
    void selectAllByKey()
    {
        grid.View()->setFocus();
        QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QApplication::sendEvent(grid.View(), &ctrlA);
    }

    testing_support::TempDir dir;
    taviro::TTaviroMainViewModel vm;
    vmx::TDLSQLiteDatabaseExt *db = nullptr;
    // A master for the table, declared before it so that it outlives it.
    vmx::TDLTable master;
    vmx::TDataSource masterSource;
    vmx::TDLTable table;
    vmx::TDataSource source;
    taviro::TSQLiteDBGrid grid;
};
