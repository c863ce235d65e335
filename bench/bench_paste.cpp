// The grid's paste of comma-separated rows into an empty table, over the generated table of eight
// columns written as CSV by the program's own writer:
// - paste_csv_1m: from reading the clipboard (detection, typing, loading) to the released
//   savepoint, beside the sqlite3 shell's ".import --csv" of the same file into the same empty
//   table;
// - paste_memory_1m: the peak memory the paste adds, beside the size of the CSV text.
#include "BenchHome.h"
#include "BenchSQLite.h"

#include "Vmx.ClipData.h"
#include "Vmx.ClipTools.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Exchange.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>

using namespace vmx;

namespace {

const char *const TableSQL = "create table t(id integer primary key, n integer, r real, name text, note text, "
                             "opt text, data blob, ratio real)";

// An empty database holding the table.
void makeEmpty(TSQLite3Driver &driver, const QString &file)
{
    QFile::remove(file);
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    db.Execute(QString::fromLatin1(TableSQL));
}

// The whole table as the program writes CSV: UTF-8, a header line, BLOBs as x'..' literals.
QByteArray tableAsCSV(TSQLite3Driver &driver, const QString &file)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("select * from t"));
    ds.Open();
    TCSVExporter csv;
    csv.DataSet = &ds;
    csv.Encoding = TEncoding::Default();
    csv.Delimiter = u',';
    csv.IncludeBlobs = true;
    QByteArray bytes;
    csv.Export(bytes);
    return bytes;
}

// Seconds the shell needs to import the file into the table; negative when it cannot run.
double shellImport(const QString &database, const QString &csvFile)
{
    const QString shell = bench::sqliteShell();
    if (shell.isEmpty())
        return -1;
    QProcess p;
    bench::Timer timer;
    p.start(shell, {database, QStringLiteral(".import --csv --skip 1 ") + csvFile + QStringLiteral(" t")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "shell import: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return timer.seconds();
}

struct PasteFigures
{
    double seconds = 0;
    qint64 addedKb = 0;
    qint64 rows = 0;
};

PasteFigures paste(TSQLite3Driver &driver, const QString &database, const QByteArray &csv)
{
    PasteFigures figures;
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(database);
    db.Open();
    TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("select * from t"));
    ds.Open();
    {
        auto *mime = new QMimeData;
        mime->setData(TextClipboardFormat, csv);
        QApplication::clipboard()->setMimeData(mime);
    }
    // The peak from here on, not since the process started.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = bench::statusKb("VmRSS");
    bench::Timer timer;
    PasteDataFromClipboard(&ds, QString(), false, {});
    figures.seconds = timer.seconds();
    figures.addedKb = bench::statusKb("VmHWM") - before;
    QApplication::clipboard()->clear();
    figures.rows = db.GetStringValue(QStringLiteral("select count(*) from t")).toLongLong();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::ExchangeLibraries libraries;
        const qint64 total = quick ? 2000 : 1000000;
        const QString fixture = bench::rows8Fixture(driver, total);
        const QString folder = QDir::tempPath() + QStringLiteral("/taviro-bench-paste-") + QString::number(getpid());
        QDir().mkpath(folder);
        const QString csvFile = folder + QStringLiteral("/rows.csv");
        const QByteArray csv = tableAsCSV(driver, fixture);
        {
            QFile out(csvFile);
            if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(csvFile));
                return 1;
            }
        }
        const QString shellDb = folder + QStringLiteral("/shell.db");
        const QString oursDb = folder + QStringLiteral("/ours.db");
        makeEmpty(driver, shellDb);
        const double shellSeconds = shellImport(shellDb, csvFile);
        makeEmpty(driver, oursDb);
        const PasteFigures ours = paste(driver, oursDb, csv);
        if (ours.rows != total)
            std::fprintf(stderr, "paste: %lld rows in the table, not %lld\n", qlonglong(ours.rows), qlonglong(total));
        bench::report("paste_csv_1m", ours.seconds, "s", shellSeconds, "<=2");
        bench::report("paste_memory_1m", double(ours.addedKb) / 1024, "MB",
                      double(csv.size()) / 1048576, "<=3");
        QDir(folder).removeRecursively();
        return 0;
    });
}
