// The watchdog every test runs under: a test stuck for good ends with every thread's stack,
// the stuck thread's among them, instead of waiting for CTest to kill it without a word.
#include "HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

[[noreturn]] void stuckForGood()
{
    testsupport::HangWatchdog watchdog("a stuck piece", std::chrono::seconds(1));
    // Another thread that waits as well: its stack is written too.
    std::mutex mutex;
    std::condition_variable never;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        never.wait(lock, [] { return false; });
    });
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(HangWatchdogDeathTest, AStuckPieceEndsTheProgramWithEveryThreadsStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit's line, then one stack for each of at least two threads.
    EXPECT_DEATH(stuckForGood(), "a stuck piece: no end after 1 s(.|\n)*--- thread [0-9]+(.|\n)*--- thread [0-9]+");
}

// The processor used until Seconds of wall time have passed, as a test slowed by a busy machine
// uses it.
void workFor(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    volatile unsigned spin = 0;
    while (std::chrono::steady_clock::now() < end)
        spin = spin + 1;
}

[[noreturn]] void workingForEver()
{
    testsupport::HangWatchdog watchdog("a piece that never ends", std::chrono::seconds(1));
    for (;;)
        workFor(1);
}

TEST(HangWatchdogDeathTest, APieceWorkingForEverEndsAtTwiceTheLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(workingForEver(), "a piece that never ends: still working, no end after 2 s(.|\n)*--- thread [0-9]+");
}

// Past its limit but working: a slow test on a busy machine is not taken for a stuck one.
TEST(HangWatchdogTest, APieceStillWorkingAtItsLimitGoesOn)
{
    {
        testsupport::HangWatchdog watchdog("a slow piece", std::chrono::seconds(1));
        workFor(1.5);
    }
    SUCCEED();
}

TEST(HangWatchdogTest, APieceThatEndsInTimeEndsNothing)
{
    {
        testsupport::HangWatchdog watchdog("a quick piece", std::chrono::seconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Past the limit: a watchdog gone with its piece no longer fires.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    SUCCEED();
}

} // namespace
