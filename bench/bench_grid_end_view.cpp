// Ctrl+End in the Data tab over the shared 5,000,000-row file: from the key press to the last
// row current and painted, beside SQLite's own `select count(*)` of the same table on the same
// file (what a user who asks for the end waits for at least); and the longest a call posted to
// the window every 5 ms waited while it jumped, in the window thread's own time, beside the same
// while idle. The count may run on a worker while the window is served, so the processor time
// is the whole process's (every thread's), and the time the user waits is printed beside it.
#include "BenchDataTab.h"
#include "BenchGrid.h"
#include "BenchSQLite.h"
#include "BenchWindowRun.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Vmx.DataSet.Fields.h"
#include "Vmx.SQLite3.Driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

using namespace vmx;

namespace {

// SQLite's own count of the table: open, prepare, one step, finalize. Processor time, or with
// wall set the time it took; -1 when it does not count Rows.
double rawCount(TSQLite3Driver &d, const QString &file, qint64 rows, bool wall = false)
{
    return bench::rawStatement(d, file, "select count(*) from t", wall, [&](sqlite3_stmt *stmt) {
        return d.sqlite3_step(stmt) == SQLITE_ROW && d.sqlite3_column_int64(stmt, 0) == rows;
    });
}

// Ctrl+End pressed in the Data tab's grid over table t; the jump counts only when the cursor
// ends on the table's last row (id = Rows) and the grid shows it.
bench::WindowFigures dataTabEnd(TSQLite3Driver &driver, const QString &file, qint64 rows)
{
    bench::WindowFigures figures;
    bench::withDataTab(driver, file, QStringLiteral("t"), [&](const auto &open, auto &vm, taviro::TTaviroDataView &view) {
        open();
        taviro::TSQLiteDBGrid &grid = *view.Grid();
        QTableView *rowsView = grid.View();
        rowsView->setFocus();
        TField *id = vm.DataSet().FindField(QStringLiteral("id"));
        if (!id)
            return -1.0;
        testsupport::TPingingUser user(nullptr);
        const double idleMs = bench::idlePingMs(user);
        figures = bench::pokedWhile(user, [&](const auto &) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(rowsView, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(rowsView, &release);
            bench::paint(grid);
        });
        figures.idlePingMs = idleMs;
        // The cursor on the last row, the grid's current row showing it, or the figure is none.
        const QModelIndex current = rowsView->currentIndex();
        const bool shown = current.isValid() && current.row() == rowsView->model()->rowCount() - 1
                           && rowsView->viewport()->rect().intersects(rowsView->visualRect(current));
        if (id->AsLargeInt() != rows || vm.DataSet().RecNo() != rows || !shown) {
            std::fprintf(stderr, "Ctrl+End left the cursor on id %lld, row %d (shown: %d)\n", id->AsLargeInt(),
                         vm.DataSet().RecNo(), int(shown));
            figures.cpu = -1;
        }
        return figures.cpu;
    });
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBench(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        const qint64 rows = quick ? 100000 : 5000000;
        const QString file = bench::rowsFixture(driver, rows);
        bench::WindowRun run(std::string("grid_ctrl_end_") + (quick ? "100k" : "5m"), bench::WindowRun::Scale::Milliseconds,
                             bench::WindowRun::PingGoal::BesideIdle);
        // The best of a few turns, the first warming the library and the file.
        for (int turn = 0; turn < (quick ? 2 : 4); ++turn) {
            const bench::WindowFigures ours = dataTabEnd(driver, file, rows);
            if (!run.add(ours, {rawCount(driver, file, rows), rawCount(driver, file, rows, true)}))
                return 1;
        }
        // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
        return run.report() || quick ? 0 : 1;
    });
}
