#include "TestSupport.h"
#include "ThreadTestSupport.h"
#include "Vmx.Async.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>

using namespace vmx;
using testing_support::processPendingEvents;
using testing_support::waitUntil;

namespace {

// An object that schedules its own methods, as the connection and the view models do.
class Counter
{
public:
    void Tick() { ++ticks; }
    void Other() { ++others; }
    bool Repeat()
    {
        ++repeats;
        return repeats < stopAfter;
    }
    int ticks = 0;
    int others = 0;
    int repeats = 0;
    int stopAfter = 1000000;
};

} // namespace

TEST(Async, CallsScheduledInOnePassRunInThatOrder)
{
    auto async = CreateAsync();
    QStringList order;
    for (int i = 0; i < 5; ++i)
        async->DoLater([&, i] { order << QString::number(i); });
    EXPECT_TRUE(order.isEmpty()); // never at once, not even on the user-interface thread
    async->DoLater([&] { order << QStringLiteral("last"); });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order.join(u','), QStringLiteral("0,1,2,3,4,last"));
}

TEST(Async, CallsRunInTheOrderTheyFallDueEvenWhenTheLoopWasBusy)
{
    auto async = CreateAsync();
    QStringList order;
    // The delays lie far apart, so that a slow machine scheduling the calls one after another
    // cannot reorder when they fall due.
    async->DoAfter([&] { order << QStringLiteral("due at 200"); }, 200);
    // Keeps the user-interface thread busy past all delays: the first call has already
    // arrived and waits for its timer, the others arrive overdue.
    async->DoLater([] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
    async->DoAfter([&] { order << QStringLiteral("due at 400"); }, 400);
    async->DoAfter([&] { order << QStringLiteral("due at 300"); }, 300);
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{"due at 200", "due at 300", "due at 400"}));
}

TEST(Async, CallFromAWorkerRunsOnTheUserInterfaceThread)
{
    auto async = CreateAsync();
    QThread *ranOn = nullptr;
    std::thread worker([&] { async->DoLater([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(Async, IfNotQueuedDropsAMethodAlreadyWaiting)
{
    auto async = CreateAsync();
    Counter counter;
    bool marker = false;
    async->DoLater(&counter, &Counter::Tick, toIfNotQueued);
    async->DoLater(&counter, &Counter::Tick, toIfNotQueued);
    async->DoLater(&counter, &Counter::Other, toIfNotQueued); // another method is not equal
    async->DoLater(&counter, &Counter::Tick, toAlways);
    async->DoLater([&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(counter.ticks, 2);
    EXPECT_EQ(counter.others, 1);

    // Once it has run it may be queued again, also with a delay.
    async->DoAfter(&counter, &Counter::Tick, 20, toIfNotQueued);
    async->DoAfter(&counter, &Counter::Tick, 20, toIfNotQueued);
    marker = false;
    async->DoAfter([&] { marker = true; }, 40); // due after anything scheduled above
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(counter.ticks, 3);
}

TEST(Async, ClosuresAreEqualOnlyToCopiesOfThemselves)
{
    auto async = CreateAsync();
    int runs = 0;
    const AsyncProc proc([&] { ++runs; });
    async->DoLater(proc, toIfNotQueued);
    async->DoLater(proc, toIfNotQueued);
    async->DoLater([&] { ++runs; }, toIfNotQueued); // a closure of its own
    bool marker = false;
    async->DoLater([&] { marker = true; });
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(runs, 2);
}

TEST(Async, ReleaseWithALongDelayPendingReturnsAndNothingRuns)
{
    bool ran = false;
    auto async = CreateAsync();
    async->DoAfter([&] { ran = true; }, 10000);
    async->DoLater([&] { ran = true; });
    async.reset();
    processPendingEvents();
    EXPECT_FALSE(ran);

    // Released while the call is already posted from another thread.
    async = CreateAsync();
    std::thread([&] { async->DoLater([&] { ran = true; }); }).join();
    async.reset();
    processPendingEvents();
    EXPECT_FALSE(ran);
}

TEST(Async, StopAllTasksCancelsEverythingUntilSwitchedOnAgain)
{
    auto async = CreateAsync();
    Counter counter;
    async->DoAfter(&counter, &Counter::Tick, 5);
    async->DoLater(&counter, &Counter::Tick);
    async->DoEvery(&counter, &Counter::Repeat, 1);
    async->StopAllTasks();
    EXPECT_FALSE(async->GetActive());
    async->DoLater(&counter, &Counter::Tick); // ignored while switched off

    async->SetActive(true);
    EXPECT_TRUE(async->GetActive());
    // The calls of before the stop stay cancelled; a new one runs, and toIfNotQueued does not
    // see the cancelled ones as waiting.
    async->DoLater(&counter, &Counter::Other, toIfNotQueued);
    bool marker = false;
    async->DoAfter([&] { marker = true; }, 30);
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(counter.ticks, 0);
    EXPECT_EQ(counter.repeats, 0);
    EXPECT_EQ(counter.others, 1);
}

TEST(Async, DoEveryStopsWhenTheCallbackSaysSoOrThrows)
{
    CapturedExceptions captured;
    auto async = CreateAsync();
    Counter counter;
    counter.stopAfter = 3;
    int throwing = 0;
    int endless = 0;
    async->DoEvery(&counter, &Counter::Repeat, 1);
    async->DoEvery(
        [&]() -> bool {
            ++throwing;
            throw Exception(QStringLiteral("repeat failed"));
        },
        1);
    async->DoEvery([&] { return ++endless > 0; }, 0);
    // The endless one keeps going while the others finish, so whatever they might still do
    // would have happened by the time it has run many more times.
    ASSERT_TRUE(waitUntil([&] { return counter.repeats == 3 && throwing == 1 && endless > 200; }));
    const int repeatsSeen = counter.repeats;
    const int endlessSeen = endless;
    ASSERT_TRUE(waitUntil([&] { return endless > endlessSeen + 200; }));
    EXPECT_EQ(counter.repeats, repeatsSeen);
    EXPECT_EQ(throwing, 1);
    EXPECT_EQ(captured.messages(), QStringList{QStringLiteral("repeat failed")});

    async->StopAllTasks();
    const int stoppedAt = endless;
    bool marker = false;
    auto other = CreateAsync();
    other->DoAfter([&] { marker = true; }, 20);
    ASSERT_TRUE(waitUntil([&] { return marker; }));
    EXPECT_EQ(endless, stoppedAt);
}

TEST(Async, ACallbackThatThrowsIsReportedAndTheNextOneRuns)
{
    CapturedExceptions captured;
    auto async = CreateAsync();
    bool next = false;
    async->DoLater([] { throw Exception(QStringLiteral("later failed")); });
    async->DoLater([&] { next = true; });
    ASSERT_TRUE(waitUntil([&] { return next; }));
    EXPECT_EQ(captured.messages(), QStringList{QStringLiteral("later failed")});
}

TEST(Async, CallbacksHoldNoLockAWorkerNeeds)
{
    auto async = CreateAsync();
    bool inner = false;
    bool outer = false;
    async->DoLater([&] {
        // A worker that schedules on the same object while the callback waits for it.
        std::thread([&] { async->DoLater([&] { inner = true; }); }).join();
        outer = true;
    });
    ASSERT_TRUE(waitUntil([&] { return inner; }));
    EXPECT_TRUE(outer);
}

TEST(Async, ReleasingFromInsideItsOwnCallbackIsSafe)
{
    auto async = CreateAsync();
    bool after = false;
    bool released = false;
    async->DoLater([&] {
        async.reset();
        released = true;
    });
    async->DoLater([&] { after = true; }); // queued behind the release
    async->DoAfter([&] { after = true; }, 10000);
    ASSERT_TRUE(waitUntil([&] { return released; }));
    testing_support::processPendingEvents();
    EXPECT_FALSE(after);

    // The same from a repetition, whose own timer is the sender of the running call.
    async = CreateAsync();
    int repeats = 0;
    async->DoEvery([&] {
        ++repeats;
        async.reset();
        return true;
    }, 1);
    ASSERT_TRUE(waitUntil([&] { return !async; }));
    testing_support::processPendingEvents();
    EXPECT_EQ(repeats, 1);
}

TEST(Async, AfterShutDownNothingIsScheduled)
{
    auto async = CreateAsync();
    bool ran = false;
    async->DoLater([&] { ran = true; }); // waiting when the module stops
    async::finalize();
    async->DoLater([&] { ran = true; });
    processPendingEvents();
    async::initialize();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(async->GetActive());
}
