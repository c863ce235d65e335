#pragma once
// Worker threads that run task objects one after the other and report each finished task back
// on the thread that created the queue, and a pool that deals tasks to several of them in turn.
#include "Vmx.Containers.Deque.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vmx {

class TThreadQueue;

// One piece of work: Execute runs on the worker, OnTerminate afterwards on the thread that
// created the queue, and then the queue frees the task.
class TThreadTask
{
public:
    using TNotifyEvent = std::function<void(TThreadTask &sender)>;

    explicit TThreadTask(TNotifyEvent onTerminate = {});
    virtual ~TThreadTask();
    TThreadTask(const TThreadTask &) = delete;
    TThreadTask &operator=(const TThreadTask &) = delete;

    // The queue the task was last added to.
    TThreadQueue *Queue() const { return m_queue; }

    // The work, on the worker thread. An exception is logged and the task still finishes.
    virtual void Execute();
    // Calls OnTerminate; its exception goes to the process-wide handler.
    void DoTerminate();

private:
    friend class TThreadQueue;
    TNotifyEvent m_onTerminate;
    TThreadQueue *m_queue = nullptr;
};

// Tasks waiting in order, for any thread: every operation holds the list's own lock, and none
// holds two lists' locks. The list holds the tasks given to it and frees those still listed
// when it goes.
class TTaskList
{
public:
    TTaskList();
    ~TTaskList();
    TTaskList(const TTaskList &) = delete;
    TTaskList &operator=(const TTaskList &) = delete;

    // A high-priority task goes to the front, any other to the back.
    void Add(std::unique_ptr<TThreadTask> task, bool highPriority);
    // The front task, or nullptr when the list is empty.
    std::unique_ptr<TThreadTask> Get();
    int Count() const;
    bool IsEmpty() const { return Count() == 0; }

private:
    mutable std::mutex m_mutex;
    TDeque<TThreadTask> m_tasks{false};
};

// A worker thread with a queue of tasks. Created on the thread that will receive the finished
// tasks (which must run an event loop), and started by its owner.
//
// A subclass that overrides ThreadInit or ThreadDone calls Stop() in its own destructor, so
// that the worker has ended before the subclass part is gone.
class TThreadQueue
{
public:
    TThreadQueue();
    // On the creating thread. Ends the worker after its running task; tasks not yet reported
    // are freed without their OnTerminate.
    virtual ~TThreadQueue();
    TThreadQueue(const TThreadQueue &) = delete;
    TThreadQueue &operator=(const TThreadQueue &) = delete;

    void Start();
    // Asks the worker to end after its running task; returns at once.
    void Terminate();
    // Terminate, then wait for the worker to end.
    void Stop();

    // Any thread. A high-priority task runs before every task waiting, never interrupting the
    // one running.
    void AddTask(std::unique_ptr<TThreadTask> task, bool highPriority = false);
    // Tasks from AddTask until their OnTerminate has run, the running one included.
    int ActiveTasks() const;

protected:
    // On the worker, before the first task and after the last.
    virtual void ThreadInit();
    virtual void ThreadDone();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Several queues, given tasks in turn. Used from the creating thread only.
class TThreadPool
{
public:
    TThreadPool();
    // Asks every queue to end at once, then frees them one after the other.
    ~TThreadPool();
    TThreadPool(const TThreadPool &) = delete;
    TThreadPool &operator=(const TThreadPool &) = delete;

    // The pool owns the queue; its owner has started it or starts it.
    void AddQueue(std::unique_ptr<TThreadQueue> queue);
    // Gives the task to the next queue in turn. Without queues nothing happens and the task
    // comes back to the caller; otherwise the result is empty.
    [[nodiscard]] std::unique_ptr<TThreadTask> AddTask(std::unique_ptr<TThreadTask> task,
                                                       bool highPriority = false);

    int ThreadCount() const { return int(m_queues.size()); }
    TThreadQueue *Queue(int index) const { return m_queues.at(index).get(); }
    int ActiveTasks() const;

private:
    std::vector<std::unique_ptr<TThreadQueue>> m_queues;
    int m_next = 0;
};

} // namespace vmx
