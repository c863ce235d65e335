// The grid's paste of comma-separated rows into an empty table, over the generated table of eight
// columns written as CSV by the program's own writer, put on the clipboard as another program's
// text:
// - paste_csv_1m: the grid's own paste, from reading the clipboard (detection, reading every
//   row) through the field-mapping dialog, answered with OK, to the released savepoint,
//   beside the sqlite3 shell's ".import --csv" of the same file into the same empty table;
// - paste_memory_1m: the peak memory the paste adds, beside the size of the CSV text.
// A paste that leaves any other number of rows in the table, or rows that differ from the
// shell's, fails the run.
#include "BenchHome.h"
#include "BenchSQLite.h"

#include "Vmx.Button.h"
#include "Vmx.ClipData.h"
#include "Vmx.ClipTools.h"
#include "Vmx.DBGrid.DX.h"
#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.Exchange.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.Schema.h"
#include "Vmx.UI.MapFields.h"
#include "Vmx.UI.MapFields.Intf.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTimer>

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
    TDataSource source;
    source.SetDataSet(&ds);
    TVmxDBGridDX grid;
    grid.SetDataSource(&source);
    ds.Open();
    grid.show();
    QApplication::processEvents();
    // The grid's paste asks for the pairing as the program's grid command does; the dialog is
    // answered with OK as soon as it shows.
    grid.SetOnMapFields([](TDataSet &from, TDataSet &to, QStringList &sourceFields, QStringList &destFields,
                           const QString &prompt, TPasteOptions &options) {
        GetMapFields()->DataMapFields(&from, &to, prompt, destFields, sourceFields, &options);
    });
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        if (auto *form = qobject_cast<TfrmFieldMapping *>(QApplication::activeModalWidget()); form && form->isVisible()) {
            answer.stop();
            form->FOKButton->click();
        }
    });
    answer.start(1);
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
    grid.PasteData(QString(), true);
    figures.seconds = timer.seconds();
    figures.addedKb = bench::statusKb("VmHWM") - before;
    QApplication::clipboard()->clear();
    figures.rows = db.GetStringValue(QStringLiteral("select count(*) from t")).toLongLong();
    return figures;
}

// A digest of the values as SQLite holds them, to compare two files' tables with: every column
// that text carries exactly (the BLOBs arrive as the text of their literals, as in the shell).
QString tableDigest(TSQLite3Driver &driver, const QString &file)
{
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    return db.GetStringValue(QStringLiteral(
        "select count(*) || ':' || sum(length(quote(id) || quote(n) || quote(r) || quote(name) || quote(note) "
        "|| quote(opt) || quote(ratio))) || ':' || total(n) || ':' || total(r) || ':' || total(ratio) || ':' "
        "|| sum(typeof(n) = 'integer') || ':' || sum(typeof(r) = 'real') || ':' || sum(opt is null) from t"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::ExchangeLibraries libraries;
        bench::Libraries ui{{vmx::ui::initialize, vmx::ui::finalize}};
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
        bench::report("paste_csv_1m", ours.seconds, "s", shellSeconds, "<=2");
        bench::report("paste_memory_1m", double(ours.addedKb) / 1024, "MB",
                      double(csv.size()) / 1048576, "<=3");
        int failed = 0;
        if (ours.rows != total) {
            std::fprintf(stderr, "paste: %lld rows in the table, not %lld\n", qlonglong(ours.rows), qlonglong(total));
            failed = 1;
        }
        // Every value the text carries arrives as it was in the table copied.
        const QString expected = tableDigest(driver, fixture);
        const QString pasted = tableDigest(driver, oursDb);
        if (pasted != expected) {
            std::fprintf(stderr, "paste: the values differ from the table copied: %s against %s\n", qPrintable(pasted),
                         qPrintable(expected));
            failed = 1;
        }
        QDir(folder).removeRecursively();
        return failed;
    });
}
