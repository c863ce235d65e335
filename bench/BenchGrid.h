#pragma once
// What the grid benchmarks share: the grid's first screen of a table painted, as the reference
// the views over the grid are measured against.
#include "BenchSQLite.h"

#include "Vmx.DBGrid.DX.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <cstdio>

namespace bench {

constexpr int GridWidth = 900, GridHeight = 600;

// A connection to the file and a query of its table t, not yet open.
struct Screen
{
    vmx::TDLSQLiteDatabase db;
    vmx::TDLSQLDataSet ds;
    vmx::TDataSource source;
    explicit Screen(vmx::TSQLite3Driver &driver, const QString &file) : db(&driver)
    {
        db.SetFileName(file);
        db.Open();
        ds.SetDatabase(&db);
        ds.SetSQLStr(QStringLiteral("select * from t"));
        source.SetDataSet(&ds);
    }
};

// Counts the paints of the grid's rows.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the queued work, in which the window paints what changed, as it does on a screen; the
// rows are painted here only when that left them unpainted, so each screen is painted once.
inline void paint(QAbstractItemView &view)
{
    PaintCounter counter;
    QWidget *rows = view.viewport();
    rows->installEventFilter(&counter);
    QApplication::processEvents();
    if (counter.paints == 0)
        rows->repaint();
    rows->removeEventFilter(&counter);
}

inline void paint(vmx::TVmxDBGridDX &grid)
{
    paint(*grid.View());
}

inline int rowsShown(vmx::TVmxDBGridDX &grid)
{
    return std::max(1, grid.VisibleRowCount());
}

// The grid given the query of the table: from opening it to its first screen painted. The
// processor time of the whole process, since Qt hands parts of the painting to pooled threads
// (idle helpers' ticks count as well, against the grid); with Wall, the time it took.
inline double gridFirstPaint(vmx::TSQLite3Driver &driver, const QString &file, int &rows, double *wall = nullptr)
{
    Screen s(driver, file);
    vmx::TVmxDBGridDX grid;
    grid.resize(GridWidth, GridHeight);
    grid.show();
    bench::ProcessCpuTimer timer;
    bench::Timer clock;
    s.ds.Open();
    grid.SetDataSource(&s.source);
    paint(grid);
    const double seconds = timer.seconds();
    if (wall)
        *wall = clock.seconds();
    rows = rowsShown(grid);
    if (grid.View()->model()->columnCount() != 5)
        std::fprintf(stderr, "grid shows %d columns\n", grid.View()->model()->columnCount());
    return seconds;
}

} // namespace bench
