// Cost of the hand-offs between threads: a task through a worker queue and back to the thread
// that created the queue, and a deferred call to the user-interface thread. The references are
// the bare mechanisms they stand on: a worker thread with a locked deque that reports each item
// through a queued call, and a queued call alone.
#include "BenchSupport.h"

#include "Vmx.Async.h"
#include "Vmx.System.h"
#include "Vmx.ThreadQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// Microseconds per task, from the first AddTask to the last OnTerminate.
double queueRoundTrip(int n)
{
    vmx::TThreadQueue queue;
    queue.Start();
    int reported = 0;
    bench::Timer timer;
    for (int i = 0; i < n; ++i)
        queue.AddTask(std::make_unique<vmx::TThreadTask>([&](vmx::TThreadTask &) { ++reported; }));
    spinUntil([&] { return reported == n; });
    return timer.seconds() * 1e6 / n;
}

double bareRoundTrip(int n)
{
    QObject receiver;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<int> items;
    bool stop = false;
    int reported = 0;
    std::thread worker([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stop || !items.empty(); });
            if (stop)
                return;
            items.pop_front();
            lock.unlock();
            QMetaObject::invokeMethod(&receiver, [&] { ++reported; }, Qt::QueuedConnection);
        }
    });
    bench::Timer timer;
    for (int i = 0; i < n; ++i) {
        {
            std::lock_guard lock(mutex);
            items.push_back(i);
        }
        wake.notify_one();
    }
    spinUntil([&] { return reported == n; });
    const double result = timer.seconds() * 1e6 / n;
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
    return result;
}

double deferredCalls(int n)
{
    auto async = vmx::CreateAsync();
    int ran = 0;
    bench::Timer timer;
    for (int i = 0; i < n; ++i)
        async->DoLater([&] { ++ran; });
    spinUntil([&] { return ran == n; });
    return timer.seconds() * 1e6 / n;
}

double bareQueuedCalls(int n)
{
    QObject receiver;
    int ran = 0;
    bench::Timer timer;
    for (int i = 0; i < n; ++i)
        QMetaObject::invokeMethod(&receiver, [&] { ++ran; }, Qt::QueuedConnection);
    spinUntil([&] { return ran == n; });
    return timer.seconds() * 1e6 / n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    vmx::system::initialize();
    const int n = bench::quickMode(argc, argv) ? 2000 : 200000;
    queueRoundTrip(n / 10); // warm-up
    const double queue = queueRoundTrip(n);
    const double bare = bareRoundTrip(n);
    bench::report("worker_queue_round_trip", queue, "us/task", bare, "<=2");
    const double deferred = deferredCalls(n);
    const double queued = bareQueuedCalls(n);
    bench::report("deferred_call", deferred, "us/call", queued, "<=3");
    vmx::system::finalize();
    return 0;
}
