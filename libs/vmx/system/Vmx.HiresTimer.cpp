/*
 * Keeps stopwatches in caller-owned THiresTimer records: Start or Resume marks a counter reading,
 * and Stop adds the milliseconds since that mark to the accumulated total. The readings come from
 * one process-wide counter, kept under a mutex and replaceable at run time.
 */
#include "Vmx.HiresTimer.h"

#include <chrono>
#include <mutex>

namespace vmx {

namespace {

PerformanceCounter defaultCounter()
{
    return {[] { return qint64(std::chrono::steady_clock::now().time_since_epoch().count()); },
            qint64(std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num)};
}

std::mutex g_counterMutex;
PerformanceCounter g_counter = defaultCounter();

PerformanceCounter currentCounter()
{
    // Returns a copy, so read() is called without the lock held.
    std::lock_guard lock(g_counterMutex);
    return g_counter;
}

} // namespace

PerformanceCounter SetPerformanceCounter(PerformanceCounter counter)
{
    std::lock_guard lock(g_counterMutex);
    PerformanceCounter previous = std::move(g_counter);
    g_counter = counter.read ? std::move(counter) : defaultCounter();
    return previous;
}

PerformanceCounter GetPerformanceCounter()
{
    return currentCounter();
}

void StopwatchStart(THiresTimer &timer)
{
    timer.Accumulated = 0;
    StopwatchResume(timer);
}

void StopwatchResume(THiresTimer &timer)
{
    timer.StartCount = currentCounter().read();
}

void StopwatchStop(THiresTimer &timer)
{
    // StartCount stays as it was, so a second Stop without a Resume between would count the
    // stretch again.
    timer.Accumulated += StopwatchSinceStart(timer);
}

qint64 StopwatchElapsed(THiresTimer &timer)
{
    return timer.Accumulated + StopwatchSinceStart(timer);
}

qint64 StopwatchSinceStart(THiresTimer &timer)
{
    const PerformanceCounter counter = currentCounter();
    timer.CurrentCount = counter.read();
    if (counter.frequency <= 0)
        return 0;
    // Split to keep ticks x 1000 from overflowing on long runs.
    const qint64 ticks = timer.CurrentCount - timer.StartCount;
    // At 1000000000 ticks a second, 2500000000 ticks give 2 x 1000 + 500 = 2500.
    return ticks / counter.frequency * 1000 + ticks % counter.frequency * 1000 / counter.frequency;
}

QString FormatMilliseconds(qint64 ms)
{
    return QStringLiteral("%1 ms").arg(ms);
}

} // namespace vmx
