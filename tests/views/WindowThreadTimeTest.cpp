// The judge of the window tests: a user's calls wait, in the window thread's own time, as long
// as the thread works without returning to its loop or is held by another thread, and not for
// the time a busy machine gives the processor to others.
#include "PingingUser.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <functional>
#include <iostream>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>

namespace {

double threadCpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

// Works on the calling thread, without a sleep or a return to its loop, until it has had Ms of
// the processor.
void busyFor(double ms)
{
    const double until = threadCpuMs() + ms;
    volatile unsigned spin = 0;
    while (threadCpuMs() < until)
        for (int i = 0; i < 1000; ++i)
            spin = spin + 1;
}

// One processor this process may run on.
int oneAllowedCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

} // namespace

// A stuck window is one whose thread works or is held: either keeps the user's calls waiting
// as long as it lasts. An idle one serves them at once.
TEST(WindowThreadTime, CallsWaitAsLongAsTheThreadWorksOrIsHeldAndNotWhileItIdles)
{
    const struct
    {
        const char *name;
        std::function<void()> action;
        double atLeastMs, belowMs;
    } roads[] = {
        {"work that does not return to the loop", [] { busyFor(600); }, 450, 1500},
        {"a wait for a lock another thread holds",
         [] {
             std::mutex lock;
             std::promise<void> taken;
             std::thread holder([&] {
                 const std::lock_guard held(lock);
                 taken.set_value();
                 std::this_thread::sleep_for(std::chrono::milliseconds(600));
             });
             taken.get_future().wait();
             { const std::lock_guard waited(lock); }
             holder.join();
         },
         450, 1500},
        {"an idle loop", [] { QTest::qWait(600); }, 0, 250},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        testsupport::TPingingUser user(nullptr);
        user.during(road.action);
        std::cout << road.name << ": longest wait " << user.worstMs << " ms of the window thread's own time, "
                  << user.actionMs << " ms on the wall" << std::endl;
        EXPECT_GE(user.worstMs, road.atLeastMs) << user.actionMs << " ms on the wall";
        EXPECT_LT(user.worstMs, road.belowMs) << user.actionMs << " ms on the wall";
    }
}

// The window's thread shares one processor with another thread that never rests, as on a
// machine busy with other work: its work of 300 ms lasts about twice as long on the wall, and
// is judged as the 300 ms it is.
TEST(WindowThreadTime, TimeTheProcessorGaveToOthersIsNotTheWindows)
{
    const int cpu = oneAllowedCpu();
    ASSERT_GE(cpu, 0);
    cpu_set_t one, all;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(::pthread_getaffinity_np(::pthread_self(), sizeof all, &all), 0);
    std::atomic<bool> stop{false};
    std::thread hog([&] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        volatile unsigned spin = 0;
        while (!stop)
            spin = spin + 1;
    });
    testsupport::TPingingUser user(nullptr);
    ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof one, &one), 0);
    user.during([] { busyFor(300); });
    ::pthread_setaffinity_np(::pthread_self(), sizeof all, &all);
    stop = true;
    hog.join();
    std::cout << "longest wait " << user.worstMs << " ms of the window thread's own time, " << user.actionMs
              << " ms on the wall" << std::endl;
    EXPECT_GE(user.actionMs, 500.0) << "the processor was not shared";
    EXPECT_GE(user.worstMs, 250.0);
    EXPECT_LT(user.worstMs, user.actionMs - 150) << user.actionMs << " ms on the wall";
}
