#pragma once
// A stopwatch over the monotonic high-resolution counter, owned by the caller.
#include <QString>

#include <functional>

namespace vmx {

struct THiresTimer
{
    qint64 Accumulated = 0; // milliseconds of the stopped stretches
    qint64 StartCount = 0;  // counter reading at the last start or resume
    qint64 CurrentCount = 0; // the latest counter reading
};

// Accumulated := 0, then StopwatchResume.
void StopwatchStart(THiresTimer &timer);
// Marks the start of a stretch.
void StopwatchResume(THiresTimer &timer);
// Adds the running stretch to the accumulated milliseconds.
void StopwatchStop(THiresTimer &timer);
// Accumulated + the running stretch; the stopwatch keeps running.
qint64 StopwatchElapsed(THiresTimer &timer);
// Milliseconds since the last start mark, truncated; 0 when the counter has no frequency.
qint64 StopwatchSinceStart(THiresTimer &timer);
// "<n> ms"
QString FormatMilliseconds(qint64 ms);

// The counter behind every stopwatch: readings and their frequency in ticks per second. The
// default is the monotonic clock in nanoseconds; tests install a counter they drive.
struct PerformanceCounter
{
    std::function<qint64()> read;
    qint64 frequency = 0;
};
// Installs a counter (an empty one restores the default) and returns the previous one.
PerformanceCounter SetPerformanceCounter(PerformanceCounter counter);
// The installed counter.
PerformanceCounter GetPerformanceCounter();

} // namespace vmx
