// The copy benchmark's table of 1,000,000 rows written as an SQL script file by the script
// writer, beside "sqlite3 x.db .dump t" into a file; then that script run by the script reader
// into a new database file, beside "sqlite3 new.db < script.sql".
#include "BenchHome.h"
#include "BenchTransfer.h"

#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"
#include "Taviro.DataMigration.SQLiteToSQLiteScript.h"
#include "Vmx.Exchange.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.Schema.h"
#include "Vmx.UiModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Seconds to write the table as the script File, with the writer's default options.
double writeScript(vmx::TSQLite3Driver &driver, const QString &source, const QString &file)
{
    vmx::TDLSQLiteDatabaseExt from(&driver);
    vmx::TDLSQLiteMetadata meta;
    meta.SetDatabase(&from);
    from.SetFileName(source);
    from.Open();
    meta.Refresh();
    vmx::TSQLiteToSQLiteScript writer;
    writer.InitGlobalOptions();
    writer.Options().Encoding = vmx::TEncoding::UTF8();
    writer.SetSourceMetadata(&meta);
    auto option = std::make_unique<vmx::TObjectOption>();
    option->SetSource(meta.FindTable(QStringLiteral("t")));
    writer.Options().ObjectOptions().AddCreated(std::move(option));
    bench::Timer timer;
    writer.ExecuteToFile(file);
    const double seconds = timer.seconds();
    meta.SetDatabase(nullptr);
    return seconds;
}

// Seconds to run the script into the new database Dest; Rows receives the rows that arrived,
// Cpu the processor seconds of all the program's threads.
double readScript(vmx::TSQLite3Driver &driver, const QString &script, const QString &dest, qint64 &rows, double &cpu)
{
    vmx::TDLSQLiteDatabase to(&driver);
    to.SetFileName(dest);
    to.Open();
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    vmx::TSQLiteScriptToSQLite reader;
    reader.InitGlobalOptions();
    // The script brings its own transaction.
    reader.Options().UseTransaction = false;
    reader.Options().Encoding = vmx::TEncoding::UTF8();
    reader.SetSourceStream(&file);
    reader.SetDestDatabase(&to);
    bench::ProcessCpuTimer cpuTimer;
    bench::Timer timer;
    reader.Execute();
    const double seconds = timer.seconds();
    cpu = cpuTimer.seconds();
    rows = to.GetStringValue(QStringLiteral("select count(*) from t")).toLongLong();
    return seconds;
}

// Seconds the shell takes for Arguments, its standard input and output from and to the files
// named (none when empty); negative when it fails. Cpu receives the processor seconds it used.
double shellRun(const QString &shell, const QStringList &arguments, const QString &input, const QString &output,
                double *cpu = nullptr)
{
    QProcess p;
    if (!input.isEmpty())
        p.setStandardInputFile(input);
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    bench::ProcessCpuTimer cpuTimer;
    bench::Timer timer;
    p.start(shell, arguments);
    if (!p.waitForFinished(-1) || p.exitCode() != 0 || !p.readAllStandardError().isEmpty())
        return -1;
    const double seconds = timer.seconds();
    if (cpu)
        *cpu = cpuTimer.childSeconds();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        bench::ExchangeLibraries libraries;
        int result = 0;
        {
            const QString shell = bench::sqliteShell();
            if (shell.isEmpty())
                return 1;
            const qint64 rows = quick ? 10000 : 1000000;
            const QString source = bench::transferFixture(driver, rows);
            QTemporaryDir dir;
            const QString ours = dir.filePath(QStringLiteral("ours.sql"));
            const QString dump = dir.filePath(QStringLiteral("dump.sql"));
            // Each way in turn, the best of the rounds counting, so that a burst of load on the
            // machine does not land on one side only.
            double write = 1e300, dumpRef = 1e300, read = 1e300, loadRef = 1e300, readCpu = 1e300, loadCpu = 1e300;
            for (int round = 0; round < (quick ? 1 : 3) && result == 0; ++round) {
                write = std::min(write, writeScript(driver, source, ours));
                const double d = shellRun(shell, {source, QStringLiteral(".dump t")}, QString(), dump);
                qint64 arrived = 0;
                double rc = 0, lc = 0;
                const double r =
                    readScript(driver, ours, bench::emptyDatabase(driver, dir.filePath("ours.db")), arrived, rc);
                const QString loaded = bench::emptyDatabase(driver, dir.filePath("shell.db"));
                const double l = shellRun(shell, {loaded}, ours, QString(), &lc);
                if (d < 0 || r < 0 || l < 0 || arrived != rows) {
                    std::fprintf(stderr, "a run failed (dump %g, read %g with %lld rows, shell load %g)\n", d, r,
                                 (long long)arrived, l);
                    result = 1;
                    break;
                }
                dumpRef = std::min(dumpRef, d);
                read = std::min(read, r);
                loadRef = std::min(loadRef, l);
                readCpu = std::min(readCpu, rc);
                loadCpu = std::min(loadCpu, lc);
            }
            if (result == 0) {
                bench::report(quick ? "script_write_10k" : "script_write_1m", write, "s", dumpRef, "<=1.5");
                const std::string name = quick ? "script_read_10k" : "script_read_1m";
                bench::report(name, read, "s", loadRef, "<=1.3");
                // What each side asked of the processors, which a loaded machine's waiting does not blur.
                bench::report(name + "_cpu", readCpu, "cpu_s", loadCpu, "info");
            }
        }
        return result;
    });
}
