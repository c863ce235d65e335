#include "Vmx.ThreadQueue.h"

#include "Vmx.BackgroundFailure.h"
#include "Vmx.Exceptions.h"
#include "Vmx.ThreadWindow.h"

#include <atomic>
#include <condition_variable>
#include <deque>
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

struct TThreadQueue::Private
{
    // New tasks and the worker's wake-up share one lock; finished tasks have their own, and no
    // code path holds both.
    std::mutex newMutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<TThreadTask>> newTasks;
    bool terminated = false;

    std::mutex finishedMutex;
    std::deque<std::unique_ptr<TThreadTask>> finishedTasks;

    std::atomic<int> activeTasks{0};
    std::unique_ptr<TThreadWindow> notifyWindow;
    std::thread worker;
    // Cleared by the destructor, so that a report loop learns its queue was destroyed by one
    // of the handlers it called.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    std::unique_ptr<TThreadTask> takeNew()
    {
        std::unique_lock lock(newMutex);
        if (terminated || newTasks.empty())
            return nullptr;
        auto task = std::move(newTasks.front());
        newTasks.pop_front();
        return task;
    }

    std::unique_ptr<TThreadTask> takeFinished()
    {
        std::lock_guard lock(finishedMutex);
        if (finishedTasks.empty())
            return nullptr;
        auto task = std::move(finishedTasks.front());
        finishedTasks.pop_front();
        return task;
    }
};

TThreadQueue::TThreadQueue() : d(std::make_unique<Private>())
{
    d->notifyWindow = AllocateThreadWindow([this](TMessage &message) {
        if (message.Msg != kTasksFinished)
            return;
        const std::weak_ptr<bool> alive = d->alive;
        while (auto task = d->takeFinished()) {
            task->DoTerminate();
            task.reset();
            if (alive.expired())
                return;
            --d->activeTasks;
        }
    });
}

TThreadQueue::~TThreadQueue()
{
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
        for (;;) {
            {
                std::unique_lock lock(d->newMutex);
                d->wake.wait(lock, [this] { return d->terminated || !d->newTasks.empty(); });
                if (d->terminated)
                    break;
            }
            while (auto task = d->takeNew()) {
                try {
                    task->Execute();
                } catch (...) {
                    detail::LogCurrentException(QStringLiteral("Worker task"));
                }
                {
                    std::lock_guard lock(d->finishedMutex);
                    d->finishedTasks.push_back(std::move(task));
                }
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
    {
        std::lock_guard lock(d->newMutex);
        d->terminated = true;
    }
    d->wake.notify_one();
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
    ++d->activeTasks;
    {
        std::lock_guard lock(d->newMutex);
        if (highPriority)
            d->newTasks.push_front(std::move(task));
        else
            d->newTasks.push_back(std::move(task));
    }
    d->wake.notify_one();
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
    m_next = (m_next + 1) % int(m_queues.size());
    queue->AddTask(std::move(task), highPriority);
    return nullptr;
}

int TThreadPool::ActiveTasks() const
{
    int sum = 0;
    for (const auto &queue : m_queues)
        sum += queue->ActiveTasks();
    return sum;
}

} // namespace vmx
