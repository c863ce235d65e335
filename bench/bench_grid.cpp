// The data grid over the shared 10,000,000-row file of five columns (integers, texts, a small
// blob):
// - the first screen of the table painted, beside Qt's stock table view painting the same rows
//   from a standard item model (and, for information, beside the dataset alone reading them);
// - the same first screen over 10,000,000 rows beside over 10,000;
// - a "starts with" typed into the filter row of the table (as the data tab shows it) until the
//   first screen of matching rows (none) is painted, beside the sqlite3 shell answering the same
//   condition with a LIMIT;
// - the first screen of a table whose text cells hold 1 MB each, beside the same grid over the
//   same table with short texts (and, for information, beside SQLite stepping its rows and
//   beside SQLite reading only the start of each text);
// - a jump to the last row and to row 5,000,000, each painted, beside the dataset counting its
//   rows and reading those windows by position;
// - the resident memory after scrolling through 1,000,000 rows, beside after the first screen.
// The grid's figures are the whole process's processor time (every thread's, idle helpers
// included): Qt paints partly on pooled threads, and the grid counts the rows for the jump as
// served work, whose step runs on a thread of its own. The jump also prints the time the user
// waits beside the dataset's. The references that run on one thread keep that thread's time.
#include "BenchGrid.h"
#include "BenchSQLite.h"

#include "Vmx.DBGrid.DX.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLibrary>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// Processor seconds of the jumps; Wall receives the seconds they took.
double gridJump(TSQLite3Driver &driver, const QString &file, qint64 total, qint64 middle, int &rows, double &wall)
{
    GridScreen s(driver, file);
    TVmxDBGridDX &grid = s.grid;
    rows = rowsShown(grid);
    QTableView *view = grid.View();
    bench::ProcessCpuTimer timer;
    bench::Timer clock;
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view, &end);
    paint(grid);
    QScrollBar *bar = grid.RowScrollBar();
    bar->setValue(int(middle - 1));
    paint(grid);
    const double seconds = timer.seconds();
    wall = clock.seconds();
    const qint64 reachable = qint64(bar->maximum()) + bar->pageStep();
    if (reachable != total || s.ds.RecNo() != total || grid.DataRow(view->indexAt(QPoint(1, 1))) != middle - 1)
        std::fprintf(stderr, "jump: %lld rows, cursor on %d, top row %d\n", reachable, s.ds.RecNo(),
                     grid.DataRow(view->indexAt(QPoint(1, 1))));
    return seconds;
}

// Outside a grid's served work the dataset counts and reads on this thread alone. Processor
// seconds; Wall receives the seconds it took.
double dataSetJump(TSQLite3Driver &driver, const QString &file, qint64 total, qint64 middle, int rows, double &wall)
{
    Screen s(driver, file);
    s.ds.Open();
    readRows(s.ds, 0, rows);
    bench::CpuTimer timer;
    bench::Timer clock;
    s.ds.CalcRecordCount();
    readRows(s.ds, int(total - rows), rows);
    readRows(s.ds, int(middle - 1), rows);
    wall = clock.seconds();
    return timer.seconds();
}

// For scale: Qt's stock table view showing the same first screen, from opening the dataset,
// through copying its rows into a standard item model, to the view's first screen painted.
// Timed as the grid is, the whole process: its painting uses the same pooled threads.
double stockViewFirstPaint(TSQLite3Driver &driver, const QString &file, int rows)
{
    Screen s(driver, file);
    QTableView view;
    view.resize(GridWidth, GridHeight);
    view.show();
    bench::ProcessCpuTimer timer;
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

// Resident kilobytes after the first screen, and the peak while scrolling a screen at a time
// through the given number of rows.
void gridMemory(TSQLite3Driver &driver, const QString &file, qint64 scrolled, qint64 &first, qint64 &peak)
{
    GridScreen s(driver, file);
    TVmxDBGridDX &grid = s.grid;
    first = bench::resetPeakKb();
    QScrollBar *bar = grid.RowScrollBar();
    const int page = rowsShown(grid);
    for (qint64 top = page; top < scrolled; top += page) {
        bar->setValue(int(top));
        paint(grid);
    }
    peak = bench::statusKb("VmHWM");
}

// Rows whose four text columns each hold Size characters (short ones when Size is small): the
// first screen of the grid, no more.
QString textFixture(TSQLite3Driver &driver, int rows, int size)
{
    const QString file = QString::fromStdString(
        (bench::cacheFolder() / ("texts_v1_" + std::to_string(rows) + "_" + std::to_string(size) + ".db")).string());
    if (QFile::exists(file))
        return file;
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    {
        TDLSQLiteDatabase db(&driver);
        db.SetFileName(part);
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db.Execute(QStringLiteral("create table t(id integer primary key, a text, b text, c text, d text)"));
        // Prose in lines (a, c) and in one line of words (b, d): the cut at the first blank or
        // line break does not save the grid from either.
        const QString prose = QStringLiteral(
            "(with recursive w(i, s) as (select 1, 'lorem ipsum dolor sit amet 1' union all "
            "select i + 1, 'lorem ipsum dolor sit amet ' || (i + 1) from w where i < %1) "
            "select substr(group_concat(s, char(10)), 1, %2) from w)").arg(size / 20 + 1).arg(size);
        db.Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                                  "insert into t(id) select x from c").arg(rows));
        db.Execute(QStringLiteral("update t set a = %1").arg(prose));
        db.Execute(QStringLiteral("update t set b = replace(a, char(10), ' '), c = a, d = replace(a, char(10), ' ')"));
    }
    QFile::rename(part, file);
    return file;
}

// The table as the data tab shows it, its filter row given a "starts with" on the name column,
// until the grid has painted what matches: wall time, as the user waits for it.
double gridFilter(TSQLite3Driver &driver, const QString &file)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    TDLTable table;
    table.SetDatabase(&db);
    table.SetTableName(QStringLiteral("t"));
    table.RecordCounting = true;
    TDataSource source;
    source.SetDataSet(&table);
    TVmxDBGridDX grid;
    grid.resize(GridWidth, GridHeight);
    grid.show();
    table.Open();
    grid.SetDataSource(&source);
    grid.SetShowFilter(true);
    paint(grid);
    bench::Timer timer;
    grid.SetFilterText(2, QStringLiteral("zzz"));
    paint(grid);
    const double seconds = timer.seconds();
    if (table.RecordCount() != 0)
        std::fprintf(stderr, "filter: %d rows\n", table.RecordCount());
    return seconds;
}

double shellFilter(const QString &file)
{
    QProcess p;
    bench::Timer timer;
    p.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT * FROM t WHERE name LIKE 'zzz%' LIMIT 100")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return timer.seconds();
}

// The rows of the table read by a raw loop, as SQLite hands them out: prepare, step every row,
// take each column's text as stored, finalize.
double rawReadAll(TSQLite3Driver &d, const QString &file)
{
    sqlite3 *db = nullptr;
    if (d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    bench::CpuTimer timer;
    sqlite3_stmt *stmt = nullptr;
    d.sqlite3_prepare_v2(db, "select * from t", -1, &stmt, nullptr);
    while (d.sqlite3_step(stmt) == SQLITE_ROW)
        for (int c = 0; c < d.sqlite3_column_count(stmt); ++c)
            d.sqlite3_column_text(stmt, c);
    d.sqlite3_finalize(stmt);
    const double seconds = timer.seconds();
    d.sqlite3_close(db);
    return seconds;
}

// The least SQLite itself reads to give the start of each long text of the first screen: the
// keys stepped, and the first bytes of every text column read through incremental blob I/O,
// which reads only the overflow pages it needs. A row's values lie in one chain of overflow
// pages, each page naming the next, so the start of the row's second, third and fourth text
// still lies behind the pages of the texts before it. -1 when the library lacks blob I/O.
double rawReadStarts(TSQLite3Driver &d, const QString &file, int startBytes)
{
    QLibrary library(QString::fromLatin1(DefaultSQLiteLibrary));
    const auto open = reinterpret_cast<decltype(&::sqlite3_blob_open)>(library.resolve("sqlite3_blob_open"));
    const auto reopen = reinterpret_cast<decltype(&::sqlite3_blob_reopen)>(library.resolve("sqlite3_blob_reopen"));
    const auto bytes = reinterpret_cast<decltype(&::sqlite3_blob_bytes)>(library.resolve("sqlite3_blob_bytes"));
    const auto read = reinterpret_cast<decltype(&::sqlite3_blob_read)>(library.resolve("sqlite3_blob_read"));
    const auto close = reinterpret_cast<decltype(&::sqlite3_blob_close)>(library.resolve("sqlite3_blob_close"));
    sqlite3 *db = nullptr;
    if (!open || !reopen || !bytes || !read || !close
        || d.sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    bench::CpuTimer timer;
    const char *const columns[] = {"a", "b", "c", "d"};
    sqlite3_blob *blobs[4] = {};
    std::vector<char> start(static_cast<size_t>(startBytes));
    bool ok = true;
    sqlite3_stmt *stmt = nullptr;
    d.sqlite3_prepare_v2(db, "select id from t", -1, &stmt, nullptr);
    while (ok && d.sqlite3_step(stmt) == SQLITE_ROW) {
        const sqlite3_int64 id = d.sqlite3_column_int64(stmt, 0);
        for (int c = 0; c < 4 && ok; ++c) {
            ok = (blobs[c] ? reopen(blobs[c], id) : open(db, "main", "t", columns[c], id, 0, &blobs[c])) == SQLITE_OK;
            ok = ok && read(blobs[c], start.data(), std::min(startBytes, bytes(blobs[c])), 0) == SQLITE_OK;
        }
    }
    d.sqlite3_finalize(stmt);
    const double seconds = timer.seconds();
    for (sqlite3_blob *blob : blobs)
        if (blob)
            close(blob);
    d.sqlite3_close(db);
    return ok ? seconds : -1;
}

// The first screen of a table whose text cells hold long texts, beside the least SQLite reads
// to give each text's start; and, for information, beside the same over short texts and beside
// SQLite alone stepping the same rows, which reads each row's values whole. The best of a few
// runs.
void longTextFirstPaint(TSQLite3Driver &driver, bool quick)
{
    int rows = 0;
    const int textRows = 30, longText = quick ? 64 * 1024 : 1024 * 1024;
    const QString longFile = textFixture(driver, textRows, longText), shortFile = textFixture(driver, textRows, 16);
    double onLong = gridFirstPaint(driver, longFile, rows), onShort = gridFirstPaint(driver, shortFile, rows);
    // As many bytes as the cell keeps of a text's start: up to three a character.
    const int startBytes = 3 * 4096;
    double raw = rawReadAll(driver, longFile), starts = rawReadStarts(driver, longFile, startBytes);
    for (int i = 0; i < 3; ++i) {
        onLong = std::min(onLong, gridFirstPaint(driver, longFile, rows));
        onShort = std::min(onShort, gridFirstPaint(driver, shortFile, rows));
        raw = std::min(raw, rawReadAll(driver, longFile));
        starts = std::min(starts, rawReadStarts(driver, longFile, startBytes));
    }
    // No program reads a row's later texts without the overflow pages of the texts before them:
    // the short texts' screen is out of reach, and the least SQLite reads for each text's start
    // is the floor a regression shows against.
    bench::report("grid_long_text", onLong * 1000, "cpu_ms", onShort * 1000, "info");
    bench::report("grid_long_text_sqlite_read", onLong * 1000, "cpu_ms", raw * 1000, "info");
    if (starts > 0)
        bench::report("grid_long_text_sqlite_starts", onLong * 1000, "cpu_ms", starts * 1000, "<=1.2");
}

} // namespace

// --case grid_memory or --case grid_long_text runs that figure alone.
int main(int argc, char **argv)
{
    const std::string only = bench::argumentAfter(argc, argv, "--case");
    const bool memoryOnly = only == "grid_memory";
    return bench::runWithSQLite<QApplication>(argc, argv, [memoryOnly, only](TSQLite3Driver &driver, bool quick) {
        uimodel::initialize();
        schema::initialize();
        ui::initialize();
        if (only == "grid_long_text") {
            longTextFirstPaint(driver, quick);
            ui::finalize();
            schema::finalize();
            uimodel::finalize();
            return 0;
        }
        const qint64 total = quick ? 100000 : 10000000;
        const qint64 middle = total / 2;
        const qint64 scrolled = quick ? 10000 : 1000000;
        const QString file = bench::rowsFixture(driver, total);
        // The grid's memory is measured in a process of its own, from the grid's first screen
        // to its peak while scrolling: the cases before it would leave memory it reuses unseen.
        if (memoryOnly) {
            qint64 first = 0, peak = 0;
            gridMemory(driver, file, scrolled, first, peak);
            bench::report("grid_memory", double(peak) / 1024, "MB", double(first) / 1024, "<=1.2");
            ui::finalize();
            schema::finalize();
            uimodel::finalize();
            return first > 0 ? 0 : 1;
        }

        // The best of a few runs: one takes milliseconds, so a single one mostly measures what
        // else the machine was doing. The first round warms the library and the file.
        int rows = 0;
        double grid = gridFirstPaint(driver, file, rows), reference = dataSetFirstWindow(driver, file, rows);
        for (int i = 0; i < 5; ++i) {
            grid = std::min(grid, gridFirstPaint(driver, file, rows));
            reference = std::min(reference, dataSetFirstWindow(driver, file, rows));
        }
        double stock = stockViewFirstPaint(driver, file, rows);
        for (int i = 0; i < 5; ++i)
            stock = std::min(stock, stockViewFirstPaint(driver, file, rows));
        bench::report("grid_first_paint", grid * 1000, "cpu_ms", stock * 1000, "<=1.0");
        bench::report("grid_first_paint_dataset", grid * 1000, "cpu_ms", reference * 1000, "info");

        const QString small = bench::rowsFixture(driver, 10000);
        double onSmall = gridFirstPaint(driver, small, rows);
        for (int i = 0; i < 5; ++i) {
            onSmall = std::min(onSmall, gridFirstPaint(driver, small, rows));
            grid = std::min(grid, gridFirstPaint(driver, file, rows));
        }
        bench::report("grid_first_paint_scale", grid * 1000, "cpu_ms", onSmall * 1000, "<=1.2");

        double filter = gridFilter(driver, file), shell = shellFilter(file);
        shell = std::min(shell, shellFilter(file));
        bench::report(quick ? "grid_filter_100k" : "grid_filter_10m", filter * 1000, "ms", shell * 1000, "<=1.5");

        longTextFirstPaint(driver, quick);

        double jumpWait = 0, byPositionWait = 0;
        double jump = gridJump(driver, file, total, middle, rows, jumpWait);
        double byPosition = dataSetJump(driver, file, total, middle, rows, byPositionWait);
        for (int i = 0; i < 2; ++i) {
            double wait = 0;
            jump = std::min(jump, gridJump(driver, file, total, middle, rows, wait));
            jumpWait = std::min(jumpWait, wait);
            byPosition = std::min(byPosition, dataSetJump(driver, file, total, middle, rows, wait));
            byPositionWait = std::min(byPositionWait, wait);
        }
        bench::report("grid_jump", jump * 1000, "cpu_ms", byPosition * 1000, "<=1.5");
        bench::report("grid_jump_wait", jumpWait * 1000, "ms", byPositionWait * 1000, "<=1.5");

        std::vector<std::string> child{"--case", "grid_memory"};
        if (quick)
            child.push_back("--quick");
        bool ok = false;
        std::fputs(bench::runSelf(child, &ok).c_str(), stdout);

        ui::finalize();
        schema::finalize();
        uimodel::finalize();
        return ok ? 0 : 1;
    });
}
