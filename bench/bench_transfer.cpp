// Copying a table of 1,000,000 rows with two indexes and a trigger into another database file
// through the transfer engine (the road the object copy of the main window takes), beside the
// sqlite3 shell doing the same copy: ATTACH, then inside one transaction the same CREATE
// statements and INSERT INTO dst.t SELECT * FROM t. Each side is timed by its processor time
// (the shell's as a child process), which a busy machine does not stretch, and by the wall's,
// which alone shows a copy that commits or syncs more often.
#include "BenchHome.h"
#include "BenchTransfer.h"

#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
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

bench::CpuAndWall engineCopy(vmx::TSQLite3Driver &driver, const QString &source, const QString &dest, qint64 &copied)
{
    vmx::TDLSQLiteDatabaseExt from(&driver), to(&driver);
    vmx::TDLSQLiteMetadata meta;
    meta.SetDatabase(&from);
    from.SetFileName(source);
    from.Open();
    to.SetFileName(dest);
    to.Open();
    meta.Refresh();
    vmx::TSQLiteToSQLiteDb transfer;
    transfer.InitGlobalOptions();
    transfer.Options().IncludeDBProperties = false;
    transfer.SetSourceMetadata(&meta);
    transfer.SetDestDatabase(&to);
    auto option = std::make_unique<vmx::TObjectOption>();
    option->SetSource(meta.FindTable(QStringLiteral("t")));
    transfer.Options().ObjectOptions().AddCreated(std::move(option));
    bench::ProcessCpuTimer timer;
    transfer.Execute();
    const bench::CpuAndWall seconds = bench::CpuAndWall::of(timer);
    copied = to.GetStringValue(QStringLiteral("select count(*) from t")).toLongLong();
    meta.SetDatabase(nullptr);
    return seconds;
}

bench::CpuAndWall shellCopy(const QString &shell, const QString &source, const QString &dest)
{
    QProcess p;
    bench::ProcessCpuTimer timer;
    p.start(shell, {source});
    p.write(QStringLiteral("attach '%1' as dst; begin; %2 insert into dst.t select * from t; commit;\n")
                .arg(dest, bench::transferSchemaScript(QStringLiteral("dst.")))
                .toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0 || !p.readAllStandardError().isEmpty())
        return {};
    return bench::CpuAndWall::of(timer, true);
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
            // Each way in turn, the best of the rounds counting, so that a burst of load on the
            // machine does not land on one side only.
            bench::CpuAndWall ours, reference;
            for (int round = 0; round < (quick ? 1 : 3); ++round) {
                qint64 copied = 0;
                const bench::CpuAndWall engine
                    = engineCopy(driver, source, bench::emptyDatabase(driver, dir.filePath("ours.db")), copied);
                const bench::CpuAndWall sh = shellCopy(shell, source, bench::emptyDatabase(driver, dir.filePath("shell.db")));
                if (copied != rows || sh.cpu < 0) {
                    std::fprintf(stderr, "a copy failed (engine rows %lld, shell %g)\n", (long long)copied, sh.cpu);
                    result = 1;
                    break;
                }
                ours.keepBest(engine);
                reference.keepBest(sh);
            }
            if (result == 0) {
                const std::string name = quick ? "transfer_10k" : "transfer_1m";
                const bool cpuMet = bench::reportJudged(name, ours.cpu, "s", reference.cpu, 1.5);
                const bool wallMet = bench::reportJudged(name + "_wall", ours.wall, "s", reference.wall, 1.5);
                // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
                if (!(cpuMet && wallMet) && !quick)
                    result = 1;
            }
        }
        return result;
    });
}
