// The wait the tests and the benchmarks run the window's events in while they wait for
// something those events bring: it sleeps as an event loop does, and it ends with what it waits
// for.
#include "TestSupport.h"
#include "WaitForEvents.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

using testing_support::waitUntil;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Waiting for what never comes costs the waiting thread next to no processor time: a loop that
// spun instead would spend about all of it, and a busy machine can only make that less, never
// more, so the bound holds there too.
TEST(EventWait, AWaitForWhatNeverComesSleeps)
{
    const double cpuBefore = threadCpuMs(), wallBefore = nowMs();
    EXPECT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(400)));
    const double cpuMs = threadCpuMs() - cpuBefore, wallMs = nowMs() - wallBefore;
    EXPECT_GE(wallMs, 400);
    EXPECT_LT(cpuMs, 0.2 * wallMs) << "the waiting thread spent " << cpuMs << " ms of " << wallMs << " ms";
}

// What the wait is for ends it: an event posted from another thread is served at once, however
// long the turn may last; a change that no event tells (a flag another thread sets) is seen
// within a turn.
TEST(EventWait, ItEndsWithWhatItWaitsFor)
{
    QObject receiver;
    bool served = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QMetaObject::invokeMethod(&receiver, [&] { served = true; }, Qt::QueuedConnection);
    });
    const double before = nowMs();
    while (!served && nowMs() - before < 60000)
        testsupport::waitForEvents(60000);
    poster.join();
    EXPECT_TRUE(served);
    EXPECT_LT(nowMs() - before, 30000);

    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag = true;
    });
    EXPECT_TRUE(waitUntil([&] { return flag.load(); }, std::chrono::seconds(30)));
    setter.join();
}
