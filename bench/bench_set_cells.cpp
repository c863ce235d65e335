// Setting every cell of one column that the user selected in the grid to one value, as the
// set-cells command does (row by row through the dataset, inside its savepoint), beside one
// UPDATE of the same rows by their rowids in the sqlite3 shell, on copies of the same file.
#include "BenchGrid.h"

#include "Taviro.GridTools.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Exchange.h"
#include "Vmx.Data.Value.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"
#include "Vmx.Ui.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A click on the name cell of a row of the dataset; false when the row never showed.
bool clickRow(vmx::TVmxDBGridDX &grid, int row, Qt::KeyboardModifiers modifiers)
{
    grid.RowScrollBar()->setValue(row);
    QApplication::processEvents();
    for (int i = 0; i < 1000 && !grid.IndexOfDataRow(row, 2).isValid(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const QModelIndex index = grid.IndexOfDataRow(row, 2);
    if (!index.isValid())
        return false;
    QWidget *viewport = grid.View()->viewport();
    const QPoint at = grid.View()->visualRect(index).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(viewport, &release);
    return true;
}

// Seconds the grid's command takes for every row of t; negative when a cell was left unset.
double viaGrid(vmx::TSQLite3Driver &driver, const QString &file, int rows)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    vmx::TDLTable table;
    table.SetDatabase(&db);
    table.SetTableName(QStringLiteral("t"));
    // Counted, as the data tab counts its rows: the grid scrolls over rows not yet read.
    table.RecordCounting = true;
    table.Open();
    vmx::TDataSource source;
    source.SetDataSet(&table);
    vmx::TVmxDBGridDX grid;
    grid.resize(bench::GridWidth, bench::GridHeight);
    grid.SetCellSelect(false);
    grid.show();
    grid.SetDataSource(&source);
    bench::paint(grid);
    // As a user selects every row: a click on the first, a Shift+click on the last.
    if (!clickRow(grid, 0, Qt::NoModifier) || !clickRow(grid, rows - 1, Qt::ShiftModifier)
        || int(grid.GetSelectedRows().size()) != rows) {
        std::fprintf(stderr, "selected %d rows of %d\n", int(grid.GetSelectedRows().size()), rows);
        return -1;
    }
    bench::Timer timer;
    taviro::SetCells(&grid, &db, vmx::Value(QStringLiteral("same")));
    const double seconds = timer.seconds();
    grid.SetDataSource(nullptr);
    table.Close();
    const QString set = db.GetStringValue(QStringLiteral("select count(*) from t where name = 'same'"));
    return set.toInt() == rows ? seconds : -1;
}

// Seconds of the sqlite3 shell for one UPDATE naming the same rows by rowid.
double viaShell(const QString &shell, const QString &file, int rows)
{
    QString ids;
    ids.reserve(rows * 7);
    for (int i = 1; i <= rows; ++i) {
        if (i > 1)
            ids += u',';
        ids += QString::number(i);
    }
    const QString sql = QStringLiteral("UPDATE t SET name = 'same' WHERE rowid IN (%1);").arg(ids);
    QProcess p;
    bench::Timer timer;
    p.start(shell, {file});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return timer.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    return bench::runWithSQLite<QApplication>(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        vmx::exchange::initialize();
        vmx::ui::initialize();
        const int rows = quick ? 2000 : 100000;
        const QString shell = bench::sqliteShell();
        if (shell.isEmpty())
            return 1;
        const QString fixture = bench::rowsFixture(driver, rows);
        QTemporaryDir dir;
        double ours = 1e300, reference = 1e300;
        for (int run = 0; run < 3; ++run) {
            const QString oursFile = dir.filePath(QStringLiteral("ours.db"));
            const QString shellFile = dir.filePath(QStringLiteral("shell.db"));
            QFile::remove(oursFile);
            QFile::remove(shellFile);
            QFile::copy(fixture, oursFile);
            QFile::copy(fixture, shellFile);
            const double a = viaGrid(driver, oursFile, rows);
            const double b = viaShell(shell, shellFile, rows);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "a run failed (grid %g, shell %g)\n", a, b);
                return 1;
            }
            ours = std::min(ours, a);
            reference = std::min(reference, b);
        }
        const bool met = bench::reportJudged(quick ? "set_cells_2k" : "set_cells_100k", ours, "s", reference, 3);
        vmx::ui::finalize();
        vmx::exchange::finalize();
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
        return met || quick ? 0 : 1;
    });
}
