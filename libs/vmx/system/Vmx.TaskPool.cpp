/*
 * Runs procedures on pool workers that each drain their own queue, on detached threads counted
 * until they end, or on a detached thread whose caller polls a step while it waits. The last way
 * builds on the second and carries the work's exception back through shared state; otherwise
 * exceptions are logged on the thread where they occur. The process-wide pool is created by
 * initialize(), and finalize() takes it away after the detached threads have ended.
 */
#include "Vmx.TaskPool.h"

#include "Vmx.BackgroundFailure.h"
#include "Vmx.Exceptions.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vmx {

namespace {

thread_local int t_poolThreadIndex = -1;

// An exception leaving a thread's function would end the program, so everything is caught here. An
// empty function is skipped, as calling it would throw.
void runLogged(const std::function<void()> &func, const char *where) noexcept
{
    if (!func)
        return;
    try {
        func();
    } catch (...) {
        detail::LogCurrentException(QString::fromLatin1(where));
    }
}

} // namespace

// One pool thread: its queue, and a condition variable it sleeps on while the queue is empty.
struct TaskPool::Worker
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread thread;

    void add(std::function<void()> func)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(func));
        }
        wake.notify_one();
    }

    void loop(int index)
    {
        t_poolThreadIndex = index;
        for (;;) {
            std::function<void()> func;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // Tested before the queue is touched, so a stop leaves waiting procedures unrun
                // even when the queue is not empty.
                if (stopping)
                    return;
                func = std::move(queue.front());
                queue.pop_front();
            }
            // Runs with the mutex released, so the procedure may add work to its own worker
            // without blocking itself.
            runLogged(func, "Task pool procedure");
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
        queue.clear();
    }
};

TaskPool::TaskPool(int threadCount)
{
    // At least one worker keeps the modulus in Run from being zero.
    const int count = std::max(threadCount, 1);
    m_workers.reserve(count);
    for (int i = 0; i < count; ++i)
        m_workers.push_back(std::make_unique<Worker>());
    for (int i = 0; i < count; ++i)
        m_workers[i]->thread = std::thread([w = m_workers[i].get(), i] { w->loop(i); });
}

TaskPool::~TaskPool()
{
    for (auto &worker : m_workers)
        worker->stop();
}

int TaskPool::ThreadCount() const
{
    return int(m_workers.size());
}

int TaskPool::Run(std::function<void()> func)
{
    // With 8 workers, successive calls give 0 to 7 and then 0 again. Relaxed order is enough
    // because the counter only picks a worker; the worker's mutex passes the procedure across.
    const int index = int(m_next.fetch_add(1, std::memory_order_relaxed) % m_workers.size());
    m_workers[index]->add(std::move(func));
    return index;
}

int TaskPool::DefaultThreadCount(int processors)
{
    // 3 processors give 8 threads and 6 give 12; hardware_concurrency() may report 0, which also
    // gives 8.
    return std::max(2 * processors, 8);
}

int TaskPool::CurrentThreadIndex()
{
    return t_poolThreadIndex;
}

// ---- The process-wide pool -----------------------------------------------------------------

namespace {

std::mutex g_poolMutex;
std::unique_ptr<TaskPool> g_pool;

} // namespace

void TVmxTaskPool::Run(std::function<void()> func)
{
    // Held until the procedure is queued, so finalize() cannot take the pool away in between.
    std::lock_guard lock(g_poolMutex);
    if (!g_pool)
        throw Exception(QStringLiteral("The task pool is not running"));
    g_pool->Run(std::move(func));
}

int TVmxTaskPool::ThreadCount()
{
    std::lock_guard lock(g_poolMutex);
    return g_pool ? g_pool->ThreadCount() : 0;
}

// ---- Threads of their own ------------------------------------------------------------------

namespace {

std::mutex g_simpleMutex;
std::condition_variable g_simpleDone;
int g_simpleRunning = 0;

} // namespace

void TVmxSimpleTask::Run(std::function<void()> func)
{
    {
        // Counted before the thread exists, so a WaitForAll right after Run already waits for it.
        std::lock_guard lock(g_simpleMutex);
        ++g_simpleRunning;
    }
    std::thread([func = std::move(func)]() mutable {
        runLogged(func, "Simple task");
        func = nullptr; // whatever the procedure holds is released before the count drops
        std::lock_guard lock(g_simpleMutex);
        --g_simpleRunning;
        g_simpleDone.notify_all();
    }).detach();
}

void TVmxSimpleTask::WaitForAll()
{
    std::unique_lock lock(g_simpleMutex);
    g_simpleDone.wait(lock, [] { return g_simpleRunning == 0; });
}

// Shared by the caller and the work's thread; whichever lets go last frees it. The mutex guards
// the flags and the failure.
struct TApartWork::TState
{
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool committed = false;
    std::exception_ptr failure;
    TApartWork work{*this};
};

bool TApartWork::Commit()
{
    // The same mutex covers the caller's decision to give up, so either the commit or the giving
    // up comes first, and the other then sees it.
    std::lock_guard lock(m_state.mutex);
    if (m_givenUp)
        return false;
    m_state.committed = true;
    return true;
}

bool RunApart(const std::function<void(TApartWork &)> &work, const std::function<bool()> &step)
{
    auto state = std::make_shared<TApartWork::TState>();
    // Both captures are copies, so the work can go on after RunApart has returned.
    TVmxSimpleTask::Run([state, work] {
        std::exception_ptr failure;
        try {
            work(state->work);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->failure = failure;
        state->finished = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(state->mutex);
    try {
        bool goOn = true;
        while (!state->changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return state->finished; })) {
            // Step runs unlocked, so the work can commit or finish meanwhile.
            lock.unlock();
            goOn = step();
            lock.lock();
            // After a commit a false answer is ignored and the loop goes on until the work
            // finishes. Without one, false wins even if the work finished while step ran.
            if (!goOn && !state->committed) {
                state->work.m_givenUp = true;
                return false;
            }
        }
    } catch (...) {
        // Step raised: the work is not wanted any longer unless it has committed.
        if (!lock.owns_lock())
            lock.lock();
        if (!state->committed)
            state->work.m_givenUp = true;
        throw;
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    return !state->work.GivenUp();
}

namespace taskpool {

void initialize()
{
    std::lock_guard lock(g_poolMutex);
    if (!g_pool)
        g_pool = std::make_unique<TaskPool>(
            TaskPool::DefaultThreadCount(int(std::thread::hardware_concurrency())));
}

void finalize()
{
    // Waited for first, while the pool still accepts what these tasks hand to it.
    TVmxSimpleTask::WaitForAll();
    std::unique_ptr<TaskPool> pool;
    {
        std::lock_guard lock(g_poolMutex);
        // From here on TVmxTaskPool::Run throws and ThreadCount answers 0.
        pool = std::move(g_pool);
    }
    // Stopped outside the lock: a procedure still running may hand further work to the pool.
    pool.reset();
}

} // namespace taskpool

} // namespace vmx
