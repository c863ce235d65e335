/*
 * Checks how procedures are dealt to the pool's threads, in what order a thread works through its
 * queue and what becomes of an exception, then turns to tasks with a thread of their own and to
 * work the caller may stop waiting for. Procedures write into locals of the test or into a shared
 * record, and a latch, a bounded poll or RunApart itself holds the test back until those writes
 * are done.
 */
#include "ThreadTestSupport.h"
#include "Vmx.TaskPool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vmx;

TEST(TaskPool, SizeIsTwicePerProcessorButAtLeastEight)
{
    // Twice 4 is 8, the minimum itself, so 6 is the first case above it, with 12. Zero matters
    // because hardware_concurrency() may return 0 when the number is unknown.
    const std::vector<std::pair<int, int>> cases{{0, 8}, {1, 8}, {2, 8}, {4, 8}, {6, 12}, {16, 32}};
    for (const auto &[processors, threads] : cases)
        EXPECT_EQ(TaskPool::DefaultThreadCount(processors), threads) << processors;
    EXPECT_EQ(TVmxTaskPool::ThreadCount(),
              TaskPool::DefaultThreadCount(int(std::thread::hardware_concurrency())));
}

TEST(TaskPool, DealsInTurnWhateverTheLoad)
{
    TaskPool pool(8);
    std::mutex mutex;
    // -2 is neither a thread index nor the -1 given outside the pool, so a slot nobody wrote
    // stands out.
    std::vector<int> ranOn(9, -2);
    std::vector<int> given;
    std::latch done(9);
    for (int i = 0; i < 9; ++i) {
        given.push_back(pool.Run([&, i] {
            {
                std::lock_guard lock(mutex);
                ranOn[i] = TaskPool::CurrentThreadIndex();
            }
            // Has to be the last use of the captured locals: the pool is declared before them and
            // so destroyed after them.
            done.count_down();
        }));
    }
    done.wait();
    const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 0};
    EXPECT_EQ(given, expected);
    EXPECT_EQ(ranOn, expected);
    EXPECT_EQ(TaskPool::CurrentThreadIndex(), -1);
}

TEST(TaskPool, EachThreadRunsItsQueueInOrderOneAtATime)
{
    TaskPool pool(3);
    Gate gate;
    constexpr int kCount = 60;
    std::latch done(kCount);
    std::mutex mutex;
    std::map<int, std::vector<int>> orderPerThread;
    std::atomic<int> running[3] = {};
    std::atomic<bool> overlapped{false};
    // The first procedure of every thread waits, so each queue fills up before anything runs.
    for (int i = 0; i < kCount; ++i) {
        pool.Run([&, i] {
            const int thread = TaskPool::CurrentThreadIndex();
            // fetch_add returns the value before the increment, so anything but 0 means a second
            // procedure is running under the same thread index.
            if (running[thread].fetch_add(1) != 0)
                overlapped = true;
            if (i < 3)
                gate.wait();
            {
                std::lock_guard lock(mutex);
                orderPerThread[thread].push_back(i);
            }
            running[thread].fetch_sub(1);
            done.count_down();
        });
    }
    gate.open();
    done.wait();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(orderPerThread.size(), 3u);
    for (const auto &[thread, order] : orderPerThread) {
        ASSERT_EQ(order.size(), size_t(kCount / 3));
        // Dealt in turn, procedure i lands on thread i % 3: thread 1 gets 1, 4, 7 and so on up to
        // 58, twenty in all.
        for (size_t k = 0; k < order.size(); ++k)
            EXPECT_EQ(order[k], thread + 3 * int(k));
    }
}

TEST(TaskPool, AThrowingProcedureIsLoggedAndTheThreadGoesOn)
{
    CapturedExceptions shown;
    CapturedLog log;
    TaskPool pool(1);
    std::latch done(1);
    pool.Run([] { throw Exception(QStringLiteral("procedure failed")); });
    pool.Run([] { throw 42; });
    // With one thread this runs after both failures, so the latch shows that the thread outlived
    // them.
    pool.Run([&] { done.count_down(); });
    done.wait();
    EXPECT_EQ(log.linesWith(QStringLiteral("Task pool procedure: ")).size(), 2);
    EXPECT_EQ(log.linesWith(QStringLiteral("procedure failed")).size(), 1);
    EXPECT_TRUE(shown.messages().isEmpty()); // logged, not shown
}

TEST(TaskPool, SimpleTaskRunsOnAThreadOfItsOwn)
{
    CapturedLog log;
    std::latch done(2);
    std::atomic<bool> onOtherThread{false};
    TVmxSimpleTask::Run([&] {
        onOtherThread = QThread::currentThread() != QCoreApplication::instance()->thread()
                        && TaskPool::CurrentThreadIndex() == -1;
        done.count_down();
    });
    TVmxSimpleTask::Run([&] {
        // Counted down before the throw, so the latch may open while the exception is still on its
        // way to the log; WaitForAll() closes that gap.
        done.count_down();
        throw Exception(QStringLiteral("simple failed"));
    });
    TVmxSimpleTask::Run(nullptr);
    done.wait();
    TVmxSimpleTask::WaitForAll();
    EXPECT_TRUE(onOtherThread);
    EXPECT_EQ(log.linesWith(QStringLiteral("simple failed")).size(), 1);
}

// Work apart is given up the moment Step says so, and then never reaches its point of no
// return; once it has reached it, a Stop no longer gives it up and its end is waited for. Its
// failure comes back to the caller.
TEST(TaskPool, WorkApartGivenUpNeverCommitsAndCommittedWorkIsWaitedFor)
{
    // Held by shared_ptr and copied into the work, because work given up can still be running
    // after RunApart has returned.
    struct Seen
    {
        std::atomic<bool> started{false}, committed{false}, ended{false};
    };
    {
        auto seen = std::make_shared<Seen>();
        const bool done = RunApart(
            [seen](TApartWork &work) {
                seen->started = true;
                while (!work.GivenUp())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                seen->committed = work.Commit();
                seen->ended = true;
            },
            [seen] { return !seen->started; });
        EXPECT_FALSE(done);
        // Gives the abandoned work up to 2000 sleeps to end, so work that goes on for good fails
        // the test instead of hanging it.
        for (int i = 0; i < 2000 && !seen->ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(seen->ended);
        EXPECT_FALSE(seen->committed);
    }
    {
        auto seen = std::make_shared<Seen>();
        const bool done = RunApart(
            [seen](TApartWork &work) {
                seen->committed = work.Commit();
                // Stop is pressed from here on: the work goes on to its end all the same.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                seen->ended = true;
            },
            [seen] { return !seen->committed; });
        // Step answers false from Commit() on, yet RunApart returns true, and ended is already set
        // without any polling.
        EXPECT_TRUE(done);
        EXPECT_TRUE(seen->committed);
        EXPECT_TRUE(seen->ended);
    }
    EXPECT_THROW(RunApart([](TApartWork &) { throw std::runtime_error("failed apart"); }, [] { return true; }),
                 std::runtime_error);
}
