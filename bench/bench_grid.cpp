// The data grid over the shared 10,000,000-row file of five columns (integers, texts, a small
// blob):
// - the first screen of the table painted, beside the dataset alone opening and reading the
//   same rows by position, and, for scale, beside Qt's stock table view painting those rows;
// - a jump to the last row and to row 5,000,000, each painted, beside the dataset counting its
//   rows and reading those windows by position;
// - the resident memory after scrolling through 1,000,000 rows, beside after the first screen.
#include "BenchGrid.h"
#include "BenchSQLite.h"

#include "Vmx.DBGrid.DX.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>

using namespace vmx;
using bench::GridHeight;
using bench::GridWidth;
using bench::Screen;
using bench::gridFirstPaint;
using bench::paint;
using bench::rowsShown;

namespace {

// What a grid shows of a row, read from the store as the grid reads it.
qint64 readRows(TDLSQLDataSet &ds, int first, int count)
{
    qint64 sum = 0;
    for (int row = first; row < first + count; ++row) {
        TDLRecData *record = ds.RecordStore()->GetItems(row);
        if (!record)
            break;
        TDLDataSet::TRecordReadScope scope(ds, record);
        for (const auto &field : ds.Fields())
            sum += field->IsNull() ? 0 : ds.GetActualDisplayValue(field.get()).size();
    }
    return sum;
}

// The open table in a grid that has painted its first screen.
struct GridScreen : Screen
{
    TVmxDBGridDX grid;
    GridScreen(TSQLite3Driver &driver, const QString &file) : Screen(driver, file)
    {
        ds.Open();
        grid.resize(GridWidth, GridHeight);
        grid.show();
        grid.SetDataSource(&source);
        paint(grid);
    }
};

double dataSetFirstWindow(TSQLite3Driver &driver, const QString &file, int rows)
{
    Screen s(driver, file);
    bench::CpuTimer timer;
    s.ds.Open();
    readRows(s.ds, 0, rows);
    return timer.seconds();
}

double gridJump(TSQLite3Driver &driver, const QString &file, qint64 total, qint64 middle, int &rows)
{
    GridScreen s(driver, file);
    TVmxDBGridDX &grid = s.grid;
    rows = rowsShown(grid);
    QTableView *view = grid.View();
    bench::CpuTimer timer;
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view, &end);
    paint(grid);
    QScrollBar *bar = grid.RowScrollBar();
    bar->setValue(int(middle - 1));
    paint(grid);
    const double seconds = timer.seconds();
    const qint64 reachable = qint64(bar->maximum()) + bar->pageStep();
    if (reachable != total || s.ds.RecNo() != total || grid.DataRow(view->indexAt(QPoint(1, 1))) != middle - 1)
        std::fprintf(stderr, "jump: %lld rows, cursor on %d, top row %d\n", reachable, s.ds.RecNo(),
                     grid.DataRow(view->indexAt(QPoint(1, 1))));
    return seconds;
}

double dataSetJump(TSQLite3Driver &driver, const QString &file, qint64 total, qint64 middle, int rows)
{
    Screen s(driver, file);
    s.ds.Open();
    readRows(s.ds, 0, rows);
    bench::CpuTimer timer;
    s.ds.CalcRecordCount();
    readRows(s.ds, int(total - rows), rows);
    readRows(s.ds, int(middle - 1), rows);
    return timer.seconds();
}

// For scale: Qt's stock table view showing the same first screen, from opening the dataset,
// through copying its rows into a standard item model, to the view's first screen painted.
double stockViewFirstPaint(TSQLite3Driver &driver, const QString &file, int rows)
{
    Screen s(driver, file);
    QTableView view;
    view.resize(GridWidth, GridHeight);
    view.show();
    bench::CpuTimer timer;
    s.ds.Open();
    const int columns = s.ds.Fields().Count();
    QStandardItemModel model(rows, columns);
    for (int row = 0; row < rows; ++row) {
        TDLRecData *record = s.ds.RecordStore()->GetItems(row);
        if (!record)
            break;
        TDLDataSet::TRecordReadScope scope(s.ds, record);
        for (int column = 0; column < columns; ++column) {
            TField *field = s.ds.Fields()[column];
            model.setItem(row, column, new QStandardItem(field->IsNull() ? QString() : s.ds.GetActualDisplayValue(field)));
        }
    }
    view.setModel(&model);
    paint(view);
    return timer.seconds();
}

// Resident kilobytes after the first screen and after scrolling a screen at a time through
// the given number of rows.
void gridMemory(TSQLite3Driver &driver, const QString &file, qint64 scrolled, qint64 &first, qint64 &after)
{
    GridScreen s(driver, file);
    TVmxDBGridDX &grid = s.grid;
    first = bench::statusKb("VmRSS");
    QScrollBar *bar = grid.RowScrollBar();
    const int page = rowsShown(grid);
    for (qint64 top = page; top < scrolled; top += page) {
        bar->setValue(int(top));
        paint(grid);
    }
    after = bench::statusKb("VmRSS");
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        uimodel::initialize();
        schema::initialize();
        ui::initialize();
        const qint64 total = quick ? 100000 : 10000000;
        const qint64 middle = total / 2;
        const qint64 scrolled = quick ? 10000 : 1000000;
        const QString file = bench::rowsFixture(driver, total);

        // The best of a few runs: one takes milliseconds, so a single one mostly measures what
        // else the machine was doing. The first round warms the library and the file.
        int rows = 0;
        double grid = gridFirstPaint(driver, file, rows), reference = dataSetFirstWindow(driver, file, rows);
        for (int i = 0; i < 5; ++i) {
            grid = std::min(grid, gridFirstPaint(driver, file, rows));
            reference = std::min(reference, dataSetFirstWindow(driver, file, rows));
        }
        bench::report("grid_first_paint", grid * 1000, "cpu_ms", reference * 1000, "<=1.5");
        double stock = stockViewFirstPaint(driver, file, rows);
        for (int i = 0; i < 5; ++i)
            stock = std::min(stock, stockViewFirstPaint(driver, file, rows));
        bench::report("grid_first_paint_stock_view", grid * 1000, "cpu_ms", stock * 1000, "info");

        double jump = gridJump(driver, file, total, middle, rows), byPosition = dataSetJump(driver, file, total, middle, rows);
        for (int i = 0; i < 2; ++i) {
            jump = std::min(jump, gridJump(driver, file, total, middle, rows));
            byPosition = std::min(byPosition, dataSetJump(driver, file, total, middle, rows));
        }
        bench::report("grid_jump", jump * 1000, "cpu_ms", byPosition * 1000, "<=1.5");

        qint64 first = 0, after = 0;
        gridMemory(driver, file, scrolled, first, after);
        bench::report("grid_memory", double(after) / 1024, "MB", double(first) / 1024, "<=1.2");

        ui::finalize();
        schema::finalize();
        uimodel::finalize();
        return 0;
    });
}
