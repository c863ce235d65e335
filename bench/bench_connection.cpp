// A generated script of INSERT statements run through the connection's Execute, beside the
// sqlite3 shell reading the same script into a file of its own, once without a transaction
// and once inside one. Without a transaction every row is a commit of its own, so that case
// runs a fiftieth of the rows; its script starts with PRAGMA synchronous = OFF, on both sides,
// or the figure would be the disk's sync latency rather than the work of either program.
// Each side is timed by its processor time (the shell's as a child process), which a busy
// machine does not stretch, and by the wall's, which alone shows a run that syncs more often.
#include "BenchSQLite.h"

#include "Vmx.SQLite3.Database.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString makeScript(int rows, bool transaction)
{
    QString sql;
    sql.reserve(rows * 64);
    if (transaction)
        sql += QStringLiteral("BEGIN;\n");
    else
        sql += QStringLiteral("PRAGMA synchronous = OFF;\n");
    for (int i = 0; i < rows; ++i)
        sql += QStringLiteral("INSERT INTO t(id, name, score) VALUES(%1, 'name %1', %2);\n").arg(i).arg(i * 0.5);
    if (transaction)
        sql += QStringLiteral("COMMIT;\n");
    return sql;
}

const char *kCreate = "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);\n";

// The seconds the shell needs for the script, negative when it cannot run.
bench::CpuAndWall runShell(const QString &shell, const QString &dbFile, const QString &scriptFile)
{
    QProcess p;
    p.setStandardInputFile(scriptFile);
    bench::ProcessCpuTimer timer;
    p.start(shell, {dbFile});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    return bench::CpuAndWall::of(timer, true);
}

bench::CpuAndWall runConnection(vmx::TSQLite3Driver &driver, const QString &dbFile, const QString &script)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(dbFile);
    db.Open();
    bench::ProcessCpuTimer timer;
    db.Execute(script);
    return bench::CpuAndWall::of(timer);
}

int rowsIn(vmx::TSQLite3Driver &driver, const QString &dbFile)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(dbFile);
    db.Open();
    return db.GetStringValue(QStringLiteral("select count(*) from t")).toInt();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [argc, argv](vmx::TSQLite3Driver &driver, bool quick) {
        int txRows = quick ? 300 : 100000;
        int autocommitRows = quick ? 50 : 2000;
        // --rows N and --only tx|autocommit: one case at another size.
        QString only;
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--rows") == 0)
                txRows = autocommitRows = std::max(1, std::atoi(argv[i + 1]));
            else if (std::strcmp(argv[i], "--only") == 0)
                only = QString::fromLatin1(argv[i + 1]);
        }
        const QString shell = bench::sqliteShell();
        if (shell.isEmpty())
            return 1;
        QTemporaryDir dir;
        int failed = 0;
        for (bool transaction : {false, true}) {
            const int rows = transaction ? txRows : autocommitRows;
            const QString script = makeScript(rows, transaction);
            const QString scriptFile = dir.filePath(QStringLiteral("script.sql"));
            {
                QFile f(scriptFile);
                f.open(QIODevice::WriteOnly | QIODevice::Truncate);
                f.write(script.toUtf8());
            }
            const QString tag = transaction ? QStringLiteral("tx") : QStringLiteral("autocommit");
            if (!only.isEmpty() && only != tag)
                continue;
            const QString ours = dir.filePath(QStringLiteral("ours_%1.db").arg(tag));
            const QString theirs = dir.filePath(QStringLiteral("shell_%1.db").arg(tag));
            for (const QString &file : {ours, theirs}) {
                QFile::remove(file);
                vmx::TDLSQLiteDatabase db(&driver);
                db.SetFileName(file);
                db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
                db.Execute(QString::fromLatin1(kCreate));
            }
            const bench::CpuAndWall shellSeconds = runShell(shell, theirs, scriptFile);
            const bench::CpuAndWall ourSeconds = runConnection(driver, ours, script);
            if (shellSeconds.cpu < 0) {
                std::fprintf(stderr, "sqlite3 shell failed\n");
                return 1;
            }
            if (rowsIn(driver, ours) != rows || rowsIn(driver, theirs) != rows) {
                std::fprintf(stderr, "%s: %d and %d rows written of %d\n", qPrintable(tag), rowsIn(driver, ours),
                             rowsIn(driver, theirs), rows);
                return 1;
            }
            const std::string name = ("execute_inserts_" + tag).toStdString() + "_" + std::to_string(rows);
            const bool cpuMet = bench::reportJudged(name, ourSeconds.cpu, "s", shellSeconds.cpu, 1.3);
            const bool wallMet = bench::reportJudged(name + "_wall", ourSeconds.wall, "s", shellSeconds.wall, 1.3);
            // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
            if (!(cpuMet && wallMet) && !quick)
                failed = 1;
        }
        return failed;
    });
}
