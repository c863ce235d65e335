// File > Import and File > Export over the generated table of eight columns (1,000,000 rows,
// 2,000 with --quick), each beside the sqlite3 shell on the same file:
// - export_csv_1m: every row of the table written as CSV on a connection of its own, beside the
//   shell's ".once" of "select * from t" in ".mode csv";
// - import_csv_1m: that table's CSV read into an empty table as the import reads it (the whole
//   file scanned, then read again into the table inside one savepoint), beside the shell's
//   ".import --csv" of the same file into the same empty table.
// A file or a table that does not hold what it should fails the run, as does a ratio over 1.5.
#include "BenchPaste.h"

#include "Vmx.ClipData.h"
#include "Vmx.Data.RowsFile.h"
#include "Vmx.Data.ValueRows.h"
#include "Vmx.Exchange.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <QFile>
#include <QProcess>

#include <atomic>

using namespace vmx;

namespace {

constexpr double Goal = 1.5;

double shellExport(const QString &shell, const QString &database, const QString &csv)
{
    QProcess p;
    bench::Timer timer;
    p.start(shell, {database});
    p.write(QStringLiteral(".mode csv\n.headers on\n.once %1\nselect * from t;\n").arg(csv).toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "shell export: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return timer.seconds();
}

double ourExport(TSQLite3Driver &driver, const QString &database, const QString &csv, qint64 &rows)
{
    bench::Timer timer;
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(database);
    db.Open();
    TRowsToFile job;
    job.SQL = QStringLiteral("select * from t");
    job.TableName = QStringLiteral("t");
    job.FileName = csv;
    const std::atomic<bool> stop{false};
    rows = WriteRowsToFile(db, job, stop, {});
    return timer.seconds();
}

// Whether the shell reads from the CSV file every value of the table that text carries (the
// BLOBs aside: the shell writes their bytes, the program their literal).
bool exportHoldsTheTable(const QString &shell, const QString &folder, const QString &csv, const QString &database,
                         qint64 total)
{
    const QString judge = folder + QStringLiteral("/judge.db");
    QFile::remove(judge);
    QProcess p;
    p.start(shell, {judge});
    p.write(QStringLiteral("create table a(id, n, r, name, note, opt, data, ratio);\n"
                           ".import --csv --skip 1 %1 a\nattach '%2' as o;\n"
                           "select count(*) from a join o.t using(id) where a.n = cast(o.t.n as text) "
                           "and cast(a.r as real) = o.t.r and a.name = o.t.name and a.note = o.t.note "
                           "and a.opt = ifnull(o.t.opt, '') and cast(a.ratio as real) = o.t.ratio;\n")
                .arg(csv, database)
                .toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    const qint64 matching = p.readAllStandardOutput().trimmed().toLongLong();
    if (matching != total)
        std::fprintf(stderr, "export: %lld rows read back as the table holds them, not %lld\n", qlonglong(matching),
                     qlonglong(total));
    return matching == total;
}

double ourImport(TSQLite3Driver &driver, const QString &database, const QString &csv, qint64 &rows)
{
    bench::Timer timer;
    TDLSQLiteDatabase db(&driver);
    db.SetFileName(database);
    db.Open();
    TFileToTable plan;
    plan.FileName = csv;
    plan.TableName = QStringLiteral("t");
    TValueRows head;
    bool holdsEmpty = false;
    const std::atomic<bool> stop{false};
    {
        TDLSQLDataSet target;
        target.SetDatabase(&db);
        target.SetSQLStr(QStringLiteral("select * from t"));
        target.Open();
        PasteTargetFields(target, plan.TargetNames, plan.DestFields);
        ScanRowsFile(csv, plan.TargetNames, head, 6, holdsEmpty, stop, {});
        plan.Options.OfferEmptyCells = holdsEmpty;
        // The dialog's automatic pairing, answered with OK.
        MapPasteRows(head, target, {}, plan.SourceFields, plan.DestFields, plan.Options);
    }
    plan.Names = head.Names;
    plan.ColumnReadings = head.ColumnReadings;
    plan.FirstRowReadings = head.FirstRowReadings;
    rows = ReadRowsFileIntoTable(db, plan, stop, {});
    return timer.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        bench::ExchangeLibraries libraries;
        const qint64 total = quick ? 2000 : 1000000;
        const QString fixture = bench::rows8Fixture(driver, total);
        const QString shell = bench::referenceShell();
        if (fixture.isEmpty() || shell.isEmpty())
            return 1;
        int failed = 0;

        bench::PasteFiles files;
        bench::makePasteFiles(driver, fixture, QStringLiteral("rowsfile"), files);
        if (!files.Made)
            return 1;

        const QString theirsCsv = files.Folder + QStringLiteral("/theirs.csv");
        const QString oursCsv = files.Folder + QStringLiteral("/ours.csv");
        const double shellOut = shellExport(shell, fixture, theirsCsv);
        qint64 written = 0;
        const double oursOut = ourExport(driver, fixture, oursCsv, written);
        bench::report("export_csv_1m", oursOut, "s", shellOut, "<=1.5");
        if (shellOut <= 0 || oursOut / shellOut > Goal)
            failed = 1;
        if (written != total || !exportHoldsTheTable(shell, files.Folder, oursCsv, fixture, total)) {
            std::fprintf(stderr, "export: %lld rows written\n", qlonglong(written));
            failed = 1;
        }

        const double shellIn = bench::shellImport(files.ShellDb, files.CsvFile, nullptr, shell);
        qint64 inserted = 0;
        const double oursIn = ourImport(driver, files.OursDb, files.CsvFile, inserted);
        bench::report("import_csv_1m", oursIn, "s", shellIn, "<=1.5");
        if (shellIn <= 0 || oursIn / shellIn > Goal)
            failed = 1;
        // Every value the text carries arrives as it was in the table written.
        const QString expected = bench::pastedTableDigest(driver, fixture);
        const QString imported = bench::pastedTableDigest(driver, files.OursDb);
        if (inserted != total || imported != expected) {
            std::fprintf(stderr, "import: %lld rows; values %s against %s\n", qlonglong(inserted), qPrintable(imported),
                         qPrintable(expected));
            failed = 1;
        }
        return failed;
    });
}
