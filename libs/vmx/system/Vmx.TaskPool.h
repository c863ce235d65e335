#pragma once
// Two plain ways to run a procedure on another thread: a fixed pool of threads fed in turn, for
// many short jobs, and a thread of its own per procedure, for a job that keeps its thread.
// Neither returns a result or reports completion; a procedure that throws is logged and the
// thread goes on.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vmx {

// A pool of threads, each with its own queue. Procedures are dealt to the threads in turn,
// whatever their load; each thread runs its queue in order, one procedure at a time.
class TaskPool
{
public:
    explicit TaskPool(int threadCount);
    // Stops the threads one after the other; procedures still queued are not run.
    ~TaskPool();
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    int ThreadCount() const;
    // May be called from any thread. Returns the index of the thread that received func.
    int Run(std::function<void()> func);

    // max(2 x processors, 8).
    static int DefaultThreadCount(int processors);
    // The index of the calling thread within its pool, or -1 when it is not a pool thread.
    static int CurrentThreadIndex();

private:
    struct Worker;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<unsigned> m_next{0};
};

// The process-wide pool, started by vmx::system::initialize() with DefaultThreadCount threads.
class TVmxTaskPool
{
public:
    TVmxTaskPool() = delete;
    static void Run(std::function<void()> func);
    static int ThreadCount();
};

// Runs func once on a new thread that ends by itself; shut-down waits for the ones running.
class TVmxSimpleTask
{
public:
    TVmxSimpleTask() = delete;
    static void Run(std::function<void()> func);
    // Blocks until every thread started by Run has ended.
    static void WaitForAll();
};

// Work of a thread of its own that the calling thread waits for, calling Step every few
// milliseconds meanwhile (to serve its events and to ask whether to go on). When Step answers
// false the wait is given up: false is answered at once, and the work, left alone, sees
// GivenUp() and should end soon; whatever it holds must then be its own (captured by value or
// shared), as it may outlive the caller. An exception of the work is raised on the calling
// thread. Answers true once the work has ended without being given up.
class TApartWork
{
public:
    bool GivenUp() const { return m_givenUp.load(); }
    // The point of no return (replacing the user's file with what was written): after it the
    // wait is not given up any longer, whatever Step answers. False when it already was.
    bool Commit();

private:
    friend bool RunApart(const std::function<void(TApartWork &)> &, const std::function<bool()> &);
    struct TState;
    explicit TApartWork(TState &state) : m_state(state) {}
    TState &m_state;
    std::atomic<bool> m_givenUp{false};
};
bool RunApart(const std::function<void(TApartWork &)> &work, const std::function<bool()> &step);

namespace taskpool {
// Start-up creates the process-wide pool; shut-down waits for the simple tasks, then stops the
// pool's threads one after the other (procedures still queued are not run).
void initialize();
void finalize();
} // namespace taskpool

} // namespace vmx
