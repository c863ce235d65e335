// Data exchange over the generated table of eight columns:
// - csv_write_1m / json_write_1m: the CSV and JSON writers over the table's query into a file,
//   beside the sqlite3 shell writing the same values in the same forms in its -csv and -json
//   modes;
// - grid_copy_100k: the grid's copy of 100,000 selected rows into every clipboard form, beside
//   the CSV writer over the same rows;
// - grid_copy_memory: the peak memory that copy adds, beside the bytes it puts on the clipboard.
#include "BenchGrid.h"

#include "Vmx.ClipTools.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Data.ExportToJSON.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "WaitForEvents.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>

using namespace vmx;

namespace {

// Seconds the shell needs to write the query in Mode into Out; negative when it cannot run.
double shellExport(const QString &file, const char *mode, const QString &select, const QString &out)
{
    const QString shell = bench::sqliteShell();
    if (shell.isEmpty())
        return -1;
    QProcess p;
    p.setStandardOutputFile(out);
    bench::Timer timer;
    // The CSV writer puts the field names first and ends lines with CR LF, as RFC 4180 asks:
    // the shell is asked for the same.
    QStringList args{QString::fromLatin1(mode)};
    if (QLatin1String(mode) == QLatin1String("-csv"))
        args << QStringLiteral("-header") << QStringLiteral("-newline") << QStringLiteral("\r\n");
    args << file << select;
    p.start(shell, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return timer.seconds();
}

// Seconds from opening the query to the file written by the writer.
double writerExport(TSQLite3Driver &driver, const QString &file, TDataSetExporter &writer, const QString &select,
                    const QString &out)
{
    bench::Timer timer;
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(select);
    ds.Open();
    writer.DataSet = &ds;
    writer.ExportToFile(out);
    writer.DataSet = nullptr;
    return timer.seconds();
}

qint64 fileSize(const QString &file)
{
    return QFileInfo(file).size();
}

// A click on the row of the grid, with Shift extending the selection.
void clickRow(TVmxDBGridDX &grid, int row, Qt::KeyboardModifiers modifiers)
{
    grid.RowScrollBar()->setValue(row);
    for (int i = 0; i < 1000 && !grid.IndexOfDataRow(row, 1).isValid(); ++i)
        QApplication::processEvents();
    QWidget *viewport = grid.View()->viewport();
    const QPoint at = grid.View()->visualRect(grid.IndexOfDataRow(row, 1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &release);
}

struct CopyFigures
{
    double copySeconds = 0, csvSeconds = 0;
    bool failed = false;
    qint64 addedKb = 0, clipboardBytes = 0;
};

// The grid's copy of the first Rows rows of the table, selected as a user does, and the CSV
// writer over the same rows.
CopyFigures gridCopy(TSQLite3Driver &driver, const QString &file, int rows)
{
    CopyFigures figures;
    bench::Screen s(driver, file);
    TVmxDBGridDX grid;
    grid.resize(bench::GridWidth, bench::GridHeight);
    grid.SetDataSource(&s.source);
    // Counted, as the data tab counts: the grid scrolls to rows it has not read.
    s.ds.RecordCounting = true;
    s.ds.Open();
    grid.show();
    QApplication::processEvents();
    // The count runs apart once the rows show; the scroll bar reaches the last rows when it
    // has come, as a user waits for it.
    QElapsedTimer counting;
    counting.start();
    while (!s.ds.ValidRecordCount() && counting.elapsed() < 30000)
        testsupport::waitForEvents(10);
    clickRow(grid, 0, Qt::NoModifier);
    clickRow(grid, rows - 1, Qt::ShiftModifier);
    if (grid.GetSelectedRows().size() != rows) {
        std::fprintf(stderr, "grid copy: %lld rows selected, not %d\n", qlonglong(grid.GetSelectedRows().size()), rows);
        figures.failed = true;
    }

    QApplication::clipboard()->clear();
    // The peak from here on, not since the process started.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = bench::statusKb("VmRSS");
    bench::Timer copy;
    grid.CopySelection();
    figures.copySeconds = copy.seconds();
    figures.addedKb = bench::statusKb("VmHWM") - before;
    if (const QMimeData *mime = QApplication::clipboard()->mimeData())
        for (const QString &format : mime->formats())
            figures.clipboardBytes += mime->data(format).size();
    // The copy counts only when every row reached the clipboard: a header line and one line
    // per row of the tab-separated text (the table's texts hold no line break).
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    const qsizetype lines = mime ? mime->data(TextClipboardFormat).count("\r\n") : 0;
    if (lines != rows + 1) {
        std::fprintf(stderr, "grid copy: %lld lines of text on the clipboard, not %d\n", qlonglong(lines), rows + 1);
        figures.failed = true;
    }

    TCSVExporter csv;
    csv.DataSet = &s.ds;
    csv.Bookmarks = grid.GetSelectedBookmarks();
    csv.Encoding = TEncoding::Default();
    csv.Delimiter = u',';
    QByteArray bytes;
    bench::Timer writer;
    csv.Export(bytes);
    figures.csvSeconds = writer.seconds();
    QApplication::clipboard()->clear();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        uimodel::initialize();
        schema::initialize();
        exchange::initialize();
        ui::initialize();
        const qint64 total = quick ? 20000 : 1000000;
        const int copied = quick ? 2000 : 100000;
        const QString file = bench::rows8Fixture(driver, total);
        const QString folder = QDir::tempPath() + QStringLiteral("/taviro-bench-exchange-") + QString::number(getpid());
        QDir().mkpath(folder);
        const QString ours = folder + QStringLiteral("/ours.out"), theirs = folder + QStringLiteral("/shell.out");

        // Both sides write the same values in the same forms, so that they do the same work; the
        // sizes of their files are compared, and a difference fails the run. The CSV writer
        // writes a BLOB as the literal x'...', which the shell writes from the same bytes.
        const QString all = QStringLiteral("select * from t");
        const QString csvShellSelect =
            QStringLiteral("select id, n, r, name, note, opt, 'x''' || hex(data) || '''' as data, ratio from t");
        // The JSON writer writes a BLOB as Base64, which the shell cannot: it writes as many hex
        // digits (those of the first 12 of the 16 bytes) instead. The shell writes reals in 20
        // digits, most of them noise (99.0 as 98.999999999999999996), the writer in the fewest
        // that read back: the reals here are eighths below one, which both write alike. NULL, a
        // key the writer leaves out, is given a value on both sides.
        const QString jsonColumns = QStringLiteral(
            "select id, n, (id % 8) / 8.0 as r, name, note, coalesce(opt, 'odd ' || id) as opt, %1 as data, "
            "(n % 8) / 8.0 as ratio from t");
        const QString jsonOursSelect = jsonColumns.arg(QStringLiteral("data"));
        const QString jsonShellSelect = jsonColumns.arg(QStringLiteral("hex(substr(data, 1, 12))"));
        // Warm the file into the page cache once, so neither side pays for the first read.
        shellExport(file, "-csv", all, theirs);

        bool sameSizes = true;
        const auto compareSizes = [&](const char *what) {
            const qint64 a = fileSize(ours), b = fileSize(theirs);
            std::fprintf(stderr, "%s: %lld bytes, shell %lld bytes\n", what, qlonglong(a), qlonglong(b));
            // The shell quotes every field holding a blank or a quote, the CSV literal of a BLOB
            // too, and ends JSON rows with a line break: a few bytes a row at most.
            if (std::abs(a - b) > std::max(a, b) / 50) {
                std::fprintf(stderr, "%s: the two files differ by more than 2%%\n", what);
                sameSizes = false;
            }
        };
        TCSVExporter csv;
        csv.Encoding = TEncoding::Default();
        csv.Delimiter = u',';
        csv.IncludeBlobs = true;
        const double csvOurs = writerExport(driver, file, csv, all, ours);
        const double csvShell = shellExport(file, "-csv", csvShellSelect, theirs);
        compareSizes("csv");
        bench::report("csv_write_1m", csvOurs, "s", csvShell, "<=1.5");

        TJSONExporter json;
        json.IncludeBlobs = true;
        // The sizes are compared over the values both write alike; the figure is the writer's
        // time over the table as it is (reals of every length, NULLs, BLOBs), the work a user's
        // export does, against the shell over the easier forms: a slower writer cannot hide.
        writerExport(driver, file, json, jsonOursSelect, ours);
        const double jsonShell = shellExport(file, "-json", jsonShellSelect, theirs);
        compareSizes("json");
        const double jsonOurs = writerExport(driver, file, json, all, ours);
        bench::report("json_write_1m", jsonOurs, "s", jsonShell, "<=1.5");
        QDir(folder).removeRecursively();

        const CopyFigures copy = gridCopy(driver, file, copied);
        bench::report("grid_copy_100k", copy.copySeconds, "s", copy.csvSeconds, "<=6");
        bench::report("grid_copy_memory", double(copy.addedKb) / 1024, "MB", double(copy.clipboardBytes) / 1048576, "<=2");

        ui::finalize();
        exchange::finalize();
        schema::finalize();
        uimodel::finalize();
        return copy.failed || !sameSizes ? 1 : 0;
    });
}
