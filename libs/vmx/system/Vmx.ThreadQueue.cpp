/*
 * Passes task objects to a worker thread and back. AddTask lists a task and signals; the worker
 * executes it, moves it to the finished list and posts a notice, whose handler calls the task's
 * OnTerminate and frees it. Ownership travels with the task through both lists. Tasks added before
 * Start simply wait, and the pool only chooses which queue receives a task.
 */
#include "Vmx.ThreadQueue.h"

#include "Vmx.BackgroundFailure.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ThreadWindow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vmx {

namespace {

// The notice the worker posts after each finished task; one may report several.
constexpr unsigned kTasksFinished = 1044;

} // namespace

TThreadTask::TThreadTask(TNotifyEvent onTerminate) : m_onTerminate(std::move(onTerminate)) {}

TThreadTask::~TThreadTask() = default;

void TThreadTask::Execute() {}

void TThreadTask::DoTerminate()
{
    if (m_onTerminate)
        GuardedCall([this] { m_onTerminate(*this); });
}

// ---- Task list -----------------------------------------------------------------------------

TTaskList::TTaskList() = default;

TTaskList::~TTaskList()
{
    // Each turn frees one task, as the returned pointer is dropped at once.
    while (Get()) {
    }
}

void TTaskList::Add(std::unique_ptr<TThreadTask> task, bool highPriority)
{
    std::lock_guard lock(m_mutex);
    // Of two waiting high-priority tasks, the one added later is taken first.
    if (highPriority)
        m_tasks.PushFront(task.get());
    else
        m_tasks.PushBack(task.get());
    // Let go only after the push, so an exception from the push still leaves the task with an
    // owner.
    task.release();
}

std::unique_ptr<TThreadTask> TTaskList::Get()
{
    std::lock_guard lock(m_mutex);
    return std::unique_ptr<TThreadTask>(m_tasks.ExtractFront());
}

int TTaskList::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.Count();
}

// ---- Queue ---------------------------------------------------------------------------------

struct TThreadQueue::Private
{
    TTaskList newTasks;
    TTaskList finishedTasks;

    // The wake-up event: set by AddTask and Terminate, reset by the worker before it drains
    // the new tasks, so that a task added while it drains is taken in the same pass or leaves
    // the event set for the next one.
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool wakeSignalled = false;
    std::atomic<bool> terminated{false};

    std::atomic<int> activeTasks{0};
    std::unique_ptr<TThreadWindow> notifyWindow;
    std::thread worker;
    // Cleared by the destructor, so that a report loop learns its queue was destroyed by one
    // of the handlers it called.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void signal()
    {
        {
            std::lock_guard lock(wakeMutex);
            wakeSignalled = true;
        }
        wake.notify_one();
    }
};

TThreadQueue::TThreadQueue() : d(std::make_unique<Private>())
{
    d->notifyWindow = AllocateThreadWindow([this](TMessage &message) {
        if (message.Msg != kTasksFinished)
            return;
        // Kept on the stack because a handler may destroy the queue, after which neither this nor
        // d may be touched.
        const std::weak_ptr<bool> alive = d->alive;
        // One notice drains the whole list, so later notices may find it empty.
        while (auto task = d->finishedTasks.Get()) {
            task->DoTerminate();
            // Freed before the check below, so a queue destroyed from the task's destructor is
            // noticed too.
            task.reset();
            if (alive.expired())
                return;
            // Lowered last, so a handler asking ActiveTasks() still counts its own task.
            --d->activeTasks;
        }
    });
}

TThreadQueue::~TThreadQueue()
{
    // The worker posts to the window, so it must have ended before the window goes.
    Stop();
    d->alive.reset();
    d->notifyWindow.reset();
}

void TThreadQueue::Start()
{
    if (d->worker.joinable())
        return;
    d->worker = std::thread([this] {
        try {
            ThreadInit();
        } catch (...) {
            detail::LogCurrentException(QStringLiteral("Worker start"));
        }
        while (!d->terminated) {
            {
                std::unique_lock lock(d->wakeMutex);
                d->wake.wait(lock, [this] { return d->wakeSignalled; });
                d->wakeSignalled = false;
            }
            // Tested between tasks: a running task is finished, while those waiting stay listed
            // and are freed with the queue.
            while (!d->terminated) {
                auto task = d->newTasks.Get();
                if (!task)
                    break;
                try {
                    task->Execute();
                } catch (...) {
                    detail::LogCurrentException(QStringLiteral("Worker task"));
                }
                // Listed before the notice is posted, so the handler finds it. A task whose
                // Execute threw comes this way as well and is still reported.
                d->finishedTasks.Add(std::move(task), false);
                d->notifyWindow->Post(kTasksFinished);
            }
        }
        try {
            ThreadDone();
        } catch (...) {
            detail::LogCurrentException(QStringLiteral("Worker end"));
        }
    });
}

void TThreadQueue::Terminate()
{
    // Set before the signal, so the woken worker sees it and leaves its loop. It is not cleared
    // again: a queue serves one run of its worker.
    d->terminated = true;
    d->signal();
}

void TThreadQueue::Stop()
{
    Terminate();
    if (d->worker.joinable())
        d->worker.join();
}

void TThreadQueue::AddTask(std::unique_ptr<TThreadTask> task, bool highPriority)
{
    if (!task)
        return;
    task->m_queue = this;
    // Raised before the task is handed over; otherwise a quick worker could have it reported, and
    // the count lowered, first.
    ++d->activeTasks;
    d->newTasks.Add(std::move(task), highPriority);
    d->signal();
}

int TThreadQueue::ActiveTasks() const
{
    return d->activeTasks.load();
}

void TThreadQueue::ThreadInit() {}

void TThreadQueue::ThreadDone() {}

// ---- Pool ----------------------------------------------------------------------------------

TThreadPool::TThreadPool() = default;

TThreadPool::~TThreadPool()
{
    // All workers are told to end before the first is joined, so the running tasks finish side by
    // side rather than one wait after another.
    for (auto &queue : m_queues)
        queue->Terminate();
    m_queues.clear();
}

void TThreadPool::AddQueue(std::unique_ptr<TThreadQueue> queue)
{
    if (queue)
        m_queues.push_back(std::move(queue));
}

std::unique_ptr<TThreadTask> TThreadPool::AddTask(std::unique_ptr<TThreadTask> task, bool highPriority)
{
    if (m_queues.empty())
        return task;
    auto &queue = m_queues[m_next];
    // With three queues the turns go 0, 1, 2, 0. Queues are only ever added, so the index stays in
    // range.
    m_next = (m_next + 1) % int(m_queues.size());
    queue->AddTask(std::move(task), highPriority);
    return nullptr;
}

int TThreadPool::ActiveTasks() const
{
    // The queues are read one after the other while their workers go on, so the sum is a passing
    // figure.
    int sum = 0;
    for (const auto &queue : m_queues)
        sum += queue->ActiveTasks();
    return sum;
}

} // namespace vmx
