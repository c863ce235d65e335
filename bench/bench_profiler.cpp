// The cost of one profiled call (open, close, record under its title), against the plain way:
// two counter reads and an update of a QHash entry under the same title.
#include "BenchSupport.h"

#include "Vmx.HiresTimer.h"
#include "Vmx.Profiler.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

namespace {

struct Stats
{
    int calls = 0;
    qint64 time = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int calls = quick ? 20000 : 2000000;
    // A program profiles a few hundred distinct operations.
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("TMainViewModel.Operation%1").arg(i);
    const QString params = QStringLiteral("main.db");
    QTemporaryDir dir;

    double profiled = 0;
    {
        vmx::TProfiler profiler(dir.path() + u'/', QStringLiteral("bench.csv"));
        bench::Timer timer;
        for (int i = 0; i < calls; ++i) {
            auto outer = profiler.BeginProc(names[i % names.size()], params);
            auto inner = profiler.BeginProc(names[(i * 7) % names.size()], params);
        }
        profiled = timer.seconds() * 1e9 / (2.0 * calls);
    }

    double plain = 0;
    {
        const vmx::PerformanceCounter counter = vmx::GetPerformanceCounter();
        QHash<QString, Stats> stats;
        bench::Timer timer;
        for (int i = 0; i < calls; ++i) {
            for (const QString &name : {names[i % names.size()], names[(i * 7) % names.size()]}) {
                const qint64 start = counter.read();
                Stats &entry = stats[name + u' ' + params];
                entry.calls += 1;
                entry.time += counter.read() - start;
            }
        }
        plain = timer.seconds() * 1e9 / (2.0 * calls);
        if (stats.size() != names.size())
            return 2;
    }
    bench::report(quick ? "profiler_call_quick" : "profiler_call", profiled, "ns", plain, "<=3.0");
    return 0;
}
