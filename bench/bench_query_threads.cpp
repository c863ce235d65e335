// Four row counts handed to the background query threads at once, beside the same four counts
// run one after the other on the main connection: what the workers win for the row counter.
// The win depends on idle cores: the goal follows the cores this machine has, and the output
// says how many there were and how busy the machine was.
#include "BenchSQLite.h"

#include "Vmx.QueryQueue.h"
#include "Vmx.SQLite3.Database.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kTables = 4;

QString countSQL(int table)
{
    return QStringLiteral("select count(*) from t%1").arg(table);
}

// Seconds from handing over the four tasks to the last report; false in ok when a count was
// wrong.
double workerCounts(vmx::TDLSQLiteDatabase &db, vmx::TQueryThreads &threads, qint64 rows, bool &ok)
{
    int reported = 0;
    bench::Timer timer;
    for (int i = 0; i < kTables; ++i)
        threads.RunAsyncTask(db, std::make_unique<vmx::TQueryTask>(countSQL(i), [&](vmx::TThreadTask &task) {
            ++reported;
            if (static_cast<vmx::TQueryTask &>(task).Result().toInt64() != rows)
                ok = false;
        }));
    while (reported < kTables)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return timer.seconds();
}

double sequentialCounts(vmx::TDLSQLiteDatabase &db, qint64 rows, bool &ok)
{
    bench::Timer timer;
    for (int i = 0; i < kTables; ++i)
        if (db.GetStringValue(countSQL(i)).toLongLong() != rows)
            ok = false;
    return timer.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const qint64 rows = quick ? 5000 : 2000000;
        QTemporaryDir dir;
        vmx::TDLSQLiteDatabase db(&driver);
        db.SetFileName(dir.filePath(QStringLiteral("counts.db")));
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        for (int i = 0; i < kTables; ++i)
            db.Execute(QStringLiteral("create table t%1(id integer primary key, name text);"
                                      "with recursive c(x) as (select 1 union all select x + 1 from c where x < %2) "
                                      "insert into t%1 select x, 'row number ' || x from c")
                           .arg(i)
                           .arg(rows));
        vmx::TQueryThreads threads;
        threads.Initialize(db);
        bool ok = true;
        // Warm-up: the file in the system's cache, the schema read by every worker.
        workerCounts(db, threads, rows, ok);
        sequentialCounts(db, rows, ok);
        const double workers = workerCounts(db, threads, rows, ok);
        const double sequential = sequentialCounts(db, rows, ok);
        if (!ok) {
            std::fprintf(stderr, "a count was wrong\n");
            return 1;
        }
        // Four counts on four idle cores take a quarter of the time; fewer cores, less win.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        double load = -1;
        getloadavg(&load, 1);
        std::fprintf(stderr, "four_counts_on_workers: %u cores, load average %.1f while measured\n", cores, load);
        const char *goal = cores >= 4 ? "<=0.5" : cores >= 2 ? "<=0.75" : "<=1.1";
        bench::report("four_counts_on_workers_" + std::to_string(rows), workers * 1000, "ms", sequential * 1000, goal);
        return 0;
    });
}
