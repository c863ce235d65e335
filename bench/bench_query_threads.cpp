// Four row counts handed to the background query threads at once, beside the same four counts
// run one after the other on the main connection: what the workers win for the row counter.
// The win in time depends on idle cores, so the cores the rest of the machine left idle while
// the workers ran are counted (from /proc/stat, less this process's own CPU time), and that
// figure's goal is set by them.
// Whether the counts ran at once at all does not depend on the machine: a thread waiting for a
// processor is still ready to run, while one waiting for another count (one worker for all of
// them, or a lock they share) sleeps. So the workers' states are sampled while they count, and
// the time with a count under way is judged beside the counts' own time under way.
#include "BenchSQLite.h"

#include "Vmx.QueryQueue.h"
#include "Vmx.SQLite3.Database.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
        testsupport::waitForEvents(10);
    return timer.seconds();
}

// ---- the workers' states while they count ---------------------------------------------------

// The kernel ids of this process's threads.
std::set<int> threadIds()
{
    std::set<int> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::atoi(entry.path().filename().c_str()));
    return ids;
}

// True when the thread is running, ready to run, or waiting for the disk: under way, whatever
// the rest of the machine leaves it. False when it sleeps (waits for a task or for a lock) or
// has ended.
bool underWay(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "tid (name) S ...": the name may hold blanks and parentheses, the state follows the last.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state == 'R' || state == 'D';
}

// Samples the given threads' states about every millisecond on a thread of its own until
// stopped; each sample's state stands for the time until the next one.
class StateSampler
{
public:
    explicit StateSampler(std::vector<int> threads) : m_threads(std::move(threads))
    {
        m_thread = std::thread([this] { sample(); });
    }
    ~StateSampler() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Seconds during which at least one thread was under way.
    double spanSeconds() const { return m_span; }
    // The threads' seconds under way, added up.
    double workSeconds() const { return m_work; }

private:
    void sample()
    {
        bench::Timer clock;
        double last = clock.seconds();
        int before = 0;
        while (!m_stop) {
            int now = 0;
            for (int tid : m_threads)
                now += underWay(tid) ? 1 : 0;
            const double at = clock.seconds();
            if (before > 0) {
                m_span += at - last;
                m_work += (at - last) * before;
            }
            last = at;
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<int> m_threads;
    std::atomic<bool> m_stop{false};
    double m_span = 0, m_work = 0;
    std::thread m_thread;
};

// Seconds of CPU time of the whole machine (every core) spent busy and in all, since boot.
struct MachineTimes
{
    double busy = 0, total = 0;
};

MachineTimes machineTimes()
{
    std::ifstream stat("/proc/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line);
    std::string cpu;
    fields >> cpu;
    // user nice system idle iowait irq softirq steal
    double ticks[8] = {};
    for (double &t : ticks)
        fields >> t;
    MachineTimes times;
    for (double t : ticks)
        times.total += t;
    times.busy = times.total - ticks[3] - ticks[4];
    const double perSecond = double(sysconf(_SC_CLK_TCK));
    times.busy /= perSecond;
    times.total /= perSecond;
    return times;
}

double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The workers' run and the cores the other programs left idle meanwhile.
struct WorkerRun
{
    double seconds = 0;
    double idleCores = 0;
    // Of the workers' states while they counted (StateSampler).
    double spanSeconds = 0, workSeconds = 0;
};

WorkerRun measuredWorkerCounts(vmx::TDLSQLiteDatabase &db, vmx::TQueryThreads &threads, qint64 rows, bool &ok,
                               unsigned cores, const std::vector<int> &workers)
{
    // The clock ticks of /proc/stat count hundredths of a second: the others' share is read
    // over a window of half a second at least, the run at its start.
    constexpr double kWindow = 0.5;
    const bench::Timer window;
    const MachineTimes machineBefore = machineTimes();
    const double ownBefore = processSeconds();
    WorkerRun run;
    StateSampler states(workers);
    run.seconds = workerCounts(db, threads, rows, ok);
    states.stop();
    run.spanSeconds = states.spanSeconds();
    run.workSeconds = states.workSeconds();
    if (const double rest = kWindow - window.seconds(); rest > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    const MachineTimes machineAfter = machineTimes();
    const double own = processSeconds() - ownBefore;
    const double others = std::max(0.0, (machineAfter.busy - machineBefore.busy) - own);
    run.idleCores = double(cores) - others / window.seconds();
    return run;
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
        const std::set<int> before = threadIds();
        vmx::TQueryThreads threads;
        threads.Initialize(db);
        std::vector<int> workers;
        for (int tid : threadIds())
            if (!before.count(tid))
                workers.push_back(tid);
        if (workers.empty()) {
            std::fprintf(stderr, "no worker thread started\n");
            return 1;
        }
        bool ok = true;
        // Warm-up: the file in the system's cache, the schema read by every worker.
        workerCounts(db, threads, rows, ok);
        sequentialCounts(db, rows, ok);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::string name = "four_counts_on_workers_" + std::to_string(rows);
        // The fastest of five rounds counts, judged by the cores the other programs left idle
        // while it ran (less a tenth of one, for the ticks' coarseness): four counts on four idle
        // cores take a quarter of the time at best, on two half of it, and on a machine that
        // left no core to spare they must still not take longer than one after the other.
        // The workers' states of all five rounds add up.
        double onWorkers = -1, sequential = -1, idle = 0, span = 0, work = 0;
        for (int round = 0; round < 5; ++round) {
            const WorkerRun run = measuredWorkerCounts(db, threads, rows, ok, cores, workers);
            const double alone = sequentialCounts(db, rows, ok);
            span += run.spanSeconds;
            work += run.workSeconds;
            if (onWorkers < 0 || run.seconds < onWorkers) {
                onWorkers = run.seconds;
                sequential = alone;
                idle = run.idleCores;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "a count was wrong\n");
            return 1;
        }
        const double usable = std::min(double(std::min(cores, unsigned(kTables))), idle + 0.1);
        std::fprintf(stderr, "four_counts_on_workers: %u cores, %.1f idle while measured, %zu workers\n", cores, idle,
                     workers.size());
        const char *goal = usable >= 4 ? "<=0.5" : usable >= 2 ? "<=0.75" : "<=1.1";
        bench::report(name, onWorkers * 1000, "ms", sequential * 1000, goal);
        // Four counts under way together give a quarter, one after the other the whole: two at
        // once on average at the least, however busy the machine. The small run's counts end
        // within a sample or two, too soon to be judged so.
        if (!quick)
            bench::report("four_counts_at_once_" + std::to_string(rows), span * 1000, "ms", work * 1000, "<=0.5");
        return 0;
    });
}
