#pragma once
// Slow single-value queries (row counts above all) run on worker threads, each with its own
// read-only connection to the database file, and report back on the thread that asked.
#include "Vmx.Data.Value.h"
#include "Vmx.ThreadQueue.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>

struct sqlite3;

namespace vmx {

class TDLSQLiteDatabase;
class TSQLite3Driver;
class TThreadWindow;
class TQueryQueue;

// A task that holds one SQL text. Run by a TQueryQueue, it reaches the worker's connection
// through that queue.
class TBaseQueryTask : public TThreadTask
{
public:
    TBaseQueryTask(const QString &SQL, TNotifyEvent OnTerminate);
    const QString &SQL() const { return FSQL; }

protected:
    // The queue running the task; nullptr when it is not a query queue (or none at all).
    TQueryQueue *QueryQueue() const;

    QString FSQL;
};

// Keeps the first column of the first row. Every SQLite failure, a database that stays locked
// included, leaves the result unassigned; so do NULL and BLOB values.
class TQueryTask : public TBaseQueryTask
{
public:
    using TBaseQueryTask::TBaseQueryTask;

    // Read it in OnTerminate: it is written on the worker before the report.
    const Value &Result() const { return FResult; }
    // How many times the task waited for a lock to go; may be read from any thread.
    int BusyRetries() const { return FBusyRetries.load(); }

    void Execute() override;

    static constexpr int MaxBusyRetries = 100;
    static constexpr int BusyRetryIntervalMs = 100;

private:
    Value FResult;
    std::atomic<int> FBusyRetries{0};
};

// A worker with its own read-only connection, opened on the worker before its first task and
// closed there after its last. No extension, collation or hook is installed on it.
class TQueryQueue : public TThreadQueue
{
public:
    // The driver is not owned and must stay loaded while the queue lives. The key is the one
    // the file was opened with; empty for a plain file.
    TQueryQueue(TSQLite3Driver *SQLite3Driver, const QString &DBFileName, const QByteArray &EncryptionKey);
    // Cuts the running task short, then ends the worker.
    ~TQueryQueue() override;

    const QString &DBFileName() const { return FDBFileName; }
    TSQLite3Driver *SQLite3Driver() const { return FSQLite3Driver; }
    // The worker's connection; only the worker thread uses it. nullptr before ThreadInit, after
    // ThreadDone, or when the library could not even give a handle.
    sqlite3 *DB() const { return FDB; }

    // Any thread: the running statement is interrupted, a pause before a retry ends at once,
    // and no further task starts. Tasks cut short finish with an unassigned result.
    void Abort();
    // On the worker: pauses before the next attempt on a locked database; false when the
    // queue is being aborted and the task should give up.
    bool WaitBeforeRetry(int Milliseconds);

protected:
    void ThreadInit() override;
    void ThreadDone() override;

private:
    QString FDBFileName;
    QByteArray FEncryptionKey;
    sqlite3 *FDB = nullptr;
    TSQLite3Driver *FSQLite3Driver;

    // Guards FDB against Abort from another thread while the worker opens or closes it.
    struct AbortState;
    std::unique_ptr<AbortState> FAbort;
};

// The background query threads of one connection: four workers for a database file, none for
// ":memory:", a temporary database or a file that does not exist. Lives on the thread that
// receives the results, which must run an event loop.
class TQueryThreads
{
public:
    static constexpr int ThreadCount = 4;

    TQueryThreads();
    // Stops the workers; no task is reported after this, whether it ran or not.
    ~TQueryThreads();
    TQueryThreads(const TQueryThreads &) = delete;
    TQueryThreads &operator=(const TQueryThreads &) = delete;

    // Only when the connection is open: stops the old workers and starts new ones for its file
    // with the driver and the current key of "main". Tasks waiting on the old workers are freed
    // without their OnTerminate.
    void Initialize(const TDLSQLiteDatabase &Database);
    // Stops the workers; the pool is gone until the next Initialize.
    void Finalize();
    // Hands the task to the next worker in turn; HighPriority puts it at the front of that
    // worker's queue. Starts the workers when the connection is open and has none. Where no
    // worker can take the task (connection closed, ":memory:", missing file) it is not run:
    // its OnTerminate still comes, later from the event loop, with an unassigned result.
    void RunAsyncTask(const TDLSQLiteDatabase &Database, std::unique_ptr<TBaseQueryTask> Task,
                      bool HighPriority = false);

    // nullptr while stopped.
    TThreadPool *ThreadPool() const { return FThreadPool.get(); }
    // Tasks handed over whose OnTerminate has not run yet.
    int PendingTasks() const;

private:
    void ReportUnrunTasks();

    std::unique_ptr<TThreadPool> FThreadPool;
    std::deque<std::unique_ptr<TThreadTask>> FUnrunTasks;
    std::unique_ptr<TThreadWindow> FNotifyWindow;
    // Cleared by the destructor, so that a report loop learns that a handler destroyed us.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace vmx
