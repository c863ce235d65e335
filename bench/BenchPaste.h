#pragma once
// What the paste benchmarks share: the generated table of eight columns written as CSV by the
// program's own writer, the sqlite3 shell's ".import --csv" of it as the reference, and judges
// of what a paste left in the table.
#include "BenchHome.h"
#include "BenchSQLite.h"

#include "Vmx.Data.ExportToCSV.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace bench {

inline const char *const PasteTableSQL = "create table t(id integer primary key, n integer, r real, name text, "
                                         "note text, opt text, data blob, ratio real)";

// An empty database holding the table.
inline void makeEmptyPasteTable(vmx::TSQLite3Driver &driver, const QString &file)
{
    QFile::remove(file);
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    db.Execute(QString::fromLatin1(PasteTableSQL));
}

// The whole table as the program writes CSV: UTF-8, a header line, BLOBs as x'..' literals.
inline QByteArray tableAsCSV(vmx::TSQLite3Driver &driver, const QString &file)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    vmx::TDLSQLDataSet ds;
    ds.SetDatabase(&db);
    ds.SetSQLStr(QStringLiteral("select * from t"));
    ds.Open();
    vmx::TCSVExporter csv;
    csv.DataSet = &ds;
    csv.Encoding = vmx::TEncoding::Default();
    csv.Delimiter = u',';
    csv.IncludeBlobs = true;
    QByteArray bytes;
    csv.Export(bytes);
    return bytes;
}

// What a paste benchmark works on, in a folder of its own: the table copied as CSV, in memory and
// in a file, and the empty tables the shell and the program fill.
struct PasteFiles
{
    QString Folder;
    QString CsvFile;
    QString ShellDb;
    QString OursDb;
    QByteArray Csv;
    bool Made = false;
    ~PasteFiles()
    {
        if (!Folder.isEmpty())
            QDir(Folder).removeRecursively();
    }
};

// The files for a paste of the fixture's table; Made is false when the CSV file cannot be written.
inline void makePasteFiles(vmx::TSQLite3Driver &driver, const QString &fixture, const QString &name, PasteFiles &files)
{
    files.Folder = QDir::tempPath() + QStringLiteral("/taviro-bench-") + name + u'-' + QString::number(getpid());
    QDir().mkpath(files.Folder);
    files.CsvFile = files.Folder + QStringLiteral("/rows.csv");
    files.Csv = tableAsCSV(driver, fixture);
    QFile out(files.CsvFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(files.Csv) != files.Csv.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(files.CsvFile));
        return;
    }
    files.ShellDb = files.Folder + QStringLiteral("/shell.db");
    files.OursDb = files.Folder + QStringLiteral("/ours.db");
    makeEmptyPasteTable(driver, files.ShellDb);
    makeEmptyPasteTable(driver, files.OursDb);
    files.Made = true;
}

// The shell's import of the file into the table: its wall seconds, and with Cpu the processor
// seconds the shell's process took. Negative when it cannot run. Shell: the program to run, by
// default the sqlite3 found on the path.
inline double shellImport(const QString &database, const QString &csvFile, double *cpu = nullptr,
                          QString shell = QString())
{
    if (shell.isEmpty())
        shell = sqliteShell();
    if (shell.isEmpty())
        return -1;
    QProcess p;
    ProcessCpuTimer processor;
    Timer timer;
    p.start(shell, {database, QStringLiteral(".import --csv --skip 1 ") + csvFile + QStringLiteral(" t")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "shell import: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    const double seconds = timer.seconds();
    if (cpu)
        *cpu = processor.childSeconds();
    return seconds;
}

// A digest of the values as SQLite holds them, to compare two files' tables with: every column
// that text carries exactly (the BLOBs arrive as the text of their literals, as in the shell).
inline QString pastedTableDigest(vmx::TSQLite3Driver &driver, const QString &file)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    return db.GetStringValue(QStringLiteral(
        "select count(*) || ':' || sum(length(quote(id) || quote(n) || quote(r) || quote(name) || quote(note) "
        "|| quote(opt) || quote(ratio))) || ':' || total(n) || ':' || total(r) || ':' || total(ratio) || ':' "
        "|| sum(typeof(n) = 'integer') || ':' || sum(typeof(r) = 'real') || ':' || sum(opt is null) from t"));
}

} // namespace bench

namespace bench {

// quote() and typeof() of the columns on which a paste and the shell's import agree (an empty
// cell is NULL to the paste and empty text to the shell; a BLOB's literal is a BLOB to the
// paste and text to the shell), over about a thousand rows spread through the table and its
// last row.
inline QString pastedSample(vmx::TSQLite3Driver &driver, const QString &file)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.Open();
    QStringList columns;
    for (const char *name : {"id", "n", "r", "name", "note", "ratio"})
        columns << QStringLiteral("quote(%1) || typeof(%1)").arg(QLatin1String(name));
    return db.GetStringValue(
        QStringLiteral("select count(*) || ':' || group_concat(v, '|') from (select %1 as v from t where id % 997 = 1 "
                       "or id = (select max(id) from t) order by id)")
            .arg(columns.join(QStringLiteral(" || ','  || "))));
}

} // namespace bench
