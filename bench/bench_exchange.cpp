// Data exchange over the generated table of eight columns:
// - csv_write_1m / json_write_1m: the CSV and JSON writers over the table's query into a file,
//   beside the sqlite3 shell writing the same SELECT in its -csv and -json modes (the CSV case
//   without the BLOB column, which the two write in different forms);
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

#include <QClipboard>
#include <QDir>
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

        const QString all = QStringLiteral("select * from t");
        // The CSV writer and the shell write a BLOB in different forms (the file sizes differed
        // by its bytes): both sides write every other column, so that they do the same work.
        const QString noBlob = QStringLiteral("select id, n, r, name, note, opt, ratio from t");
        // Warm the file into the page cache once, so neither side pays for the first read.
        shellExport(file, "-csv", all, theirs);

        TCSVExporter csv;
        csv.Encoding = TEncoding::Default();
        csv.Delimiter = u',';
        const double csvOurs = writerExport(driver, file, csv, noBlob, ours);
        const double csvShell = shellExport(file, "-csv", noBlob, theirs);
        std::fprintf(stderr, "csv: %lld bytes, shell %lld bytes\n", qlonglong(fileSize(ours)), qlonglong(fileSize(theirs)));
        bench::report("csv_write_1m", csvOurs, "s", csvShell, "<=1.5");

        TJSONExporter json;
        const double jsonOurs = writerExport(driver, file, json, all, ours);
        const double jsonShell = shellExport(file, "-json", all, theirs);
        std::fprintf(stderr, "json: %lld bytes, shell %lld bytes\n", qlonglong(fileSize(ours)), qlonglong(fileSize(theirs)));
        bench::report("json_write_1m", jsonOurs, "s", jsonShell, "<=1.5");
        QDir(folder).removeRecursively();

        const CopyFigures copy = gridCopy(driver, file, copied);
        bench::report("grid_copy_100k", copy.copySeconds, "s", copy.csvSeconds, "<=6");
        bench::report("grid_copy_memory", double(copy.addedKb) / 1024, "MB", double(copy.clipboardBytes) / 1048576, "<=2");

        ui::finalize();
        exchange::finalize();
        schema::finalize();
        uimodel::finalize();
        return copy.failed ? 1 : 0;
    });
}
