#pragma once
// What the data-tab benchmarks share: a file's table shown in a data tab of its own, from the
// tab's view model being given the table, as a click in the schema tree gives it, to the first
// screen painted in the data view.
#include "BenchGrid.h"
#include "BenchSchemaList.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ViewModels.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace bench {

// The table shown in a data tab of its own: Use is called with the work that opens it, from
// the tab's view model being given the table to the first screen painted, the view model and
// the view, and answers its figure. Answers -1 when the tab shows no row.
template <class Use>
double withDataTab(vmx::TSQLite3Driver &driver, const QString &file, const QString &tableName, Use use)
{
    vmx::TDLSQLiteDatabaseExt database(&driver);
    database.SetFileName(file);
    database.Open();
    taviro::TMetadataList list;
    double schema = 0;
    vmx::TDLSQLiteMetadata *metadata = loadSchema<CpuTimer>(list, database, schema);
    QObject *table = metadata->FindTable(tableName);
    if (!table)
        metadata->FindObject(tableName, table);
    double measured = -1;
    {
        taviro::TTaviroDataViewModel vm;
        QWidget sheet;
        sheet.resize(GridWidth, GridHeight);
        vmx::TViewFactory::InitializeView(&vm, &sheet);
        auto *view = sheet.findChild<taviro::TTaviroDataView *>();
        sheet.show();
        QApplication::processEvents();
        const auto open = [&] {
            vm.SetCurrentObject(table);
            while (vm.RefreshPending())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            paint(*view->Grid());
        };
        measured = use(open, vm, *view);
        if (!vm.DataSet().Active() || view->Grid()->View()->model()->rowCount() == 0) {
            std::fprintf(stderr, "the data tab shows no rows\n");
            measured = -1;
        }
        vm.SetCurrentObject(nullptr);
    }
    metadata->SetDatabase(nullptr);
    return measured;
}

// Measure is called with the work from the click to the first screen and answers what it
// measured of it (time, a count); Rows gets the rows on the screen. Answers -1 when the tab
// shows no row.
template <class Measure>
double dataTabFirstPaint(vmx::TSQLite3Driver &driver, const QString &file, const QString &tableName, int &rows,
                         Measure measure)
{
    return withDataTab(driver, file, tableName, [&](const auto &open, auto &, taviro::TTaviroDataView &view) {
        const double measured = measure(open);
        rows = rowsShown(*view.Grid());
        return measured;
    });
}

} // namespace bench
