#include "Vmx.QueryQueue.h"

#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.ThreadWindow.h"
#include "Vmx.Tokenizer.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vmx {

namespace {

constexpr unsigned kReportUnrunTasks = 1;

// A statement that owns nothing else: finalized on every way out of Execute.
struct StatementGuard
{
    TSQLite3Driver &driver;
    sqlite3_stmt *statement = nullptr;
    ~StatementGuard()
    {
        if (statement)
            driver.sqlite3_finalize(statement);
    }
};

bool IsBusy(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace

// ---- tasks ---------------------------------------------------------------------------------

TBaseQueryTask::TBaseQueryTask(const QString &SQL, TNotifyEvent OnTerminate)
    : TThreadTask(std::move(OnTerminate)), FSQL(SQL)
{
}

TQueryQueue *TBaseQueryTask::QueryQueue() const
{
    return dynamic_cast<TQueryQueue *>(Queue());
}

void TQueryTask::Execute()
{
    TQueryQueue *queue = QueryQueue();
    if (!queue || !queue->DB())
        return;
    sqlite3 *db = queue->DB();
    TSQLite3Driver &d = *queue->SQLite3Driver();

    // Another connection may hold a lock that keeps this reader out for a while; the wait is
    // bounded, and an abort of the queue ends it at once. A fresh connection has to read the
    // schema while preparing, so the lock can stop the prepare as well as the step.
    auto retry = [&](int rc) {
        if (!IsBusy(rc) || FBusyRetries.load() >= MaxBusyRetries || !queue->WaitBeforeRetry(BusyRetryIntervalMs))
            return false;
        ++FBusyRetries;
        return true;
    };

    // SQLite would read only what stands before a NUL: such a text gives no result.
    if (FirstNulPosition(FSQL) >= 0)
        return;
    StatementGuard stmt{d};
    int rc;
    do
        rc = d.sqlite3_prepare16_v2(db, FSQL.utf16(), -1, &stmt.statement, nullptr);
    while (rc != SQLITE_OK && retry(rc));
    if (rc != SQLITE_OK || !stmt.statement)
        return;

    do
        rc = d.sqlite3_step(stmt.statement);
    while (retry(rc));
    if (rc != SQLITE_ROW)
        return;

    switch (d.sqlite3_column_type(stmt.statement, 0)) {
    case SQLITE_INTEGER:
        FResult = Value(qint64(d.sqlite3_column_int64(stmt.statement, 0)));
        break;
    case SQLITE_FLOAT:
        FResult = Value(d.sqlite3_column_double(stmt.statement, 0));
        break;
    case SQLITE_TEXT: {
        // Every character, a leading U+FEFF too: no byte-order mark is looked for in a value.
        const auto *text = static_cast<const QChar *>(d.sqlite3_column_text16(stmt.statement, 0));
        const int bytes = d.sqlite3_column_bytes16(stmt.statement, 0);
        FResult = Value(QString(text, bytes / 2));
        break;
    }
    default: // NULL and BLOB carry no count
        break;
    }
    // Lets the statement run to its end, so that it gives its read lock back before finalizing.
    d.sqlite3_step(stmt.statement);
}

// ---- queue ---------------------------------------------------------------------------------

struct TQueryQueue::AbortState
{
    std::mutex mutex;
    std::condition_variable wake;
    bool aborted = false;
};

TQueryQueue::TQueryQueue(TSQLite3Driver *SQLite3Driver, const QString &DBFileName,
                         const QByteArray &EncryptionKey)
    : FDBFileName(DBFileName), FEncryptionKey(EncryptionKey), FSQLite3Driver(SQLite3Driver),
      FAbort(std::make_unique<AbortState>())
{
}

TQueryQueue::~TQueryQueue()
{
    Abort();
    // The worker calls ThreadDone, which is ours: it must have ended before this part goes.
    Stop();
}

void TQueryQueue::Abort()
{
    Terminate();
    {
        std::lock_guard lock(FAbort->mutex);
        FAbort->aborted = true;
        if (FDB)
            FSQLite3Driver->sqlite3_interrupt(FDB);
    }
    FAbort->wake.notify_all();
}

bool TQueryQueue::WaitBeforeRetry(int Milliseconds)
{
    std::unique_lock lock(FAbort->mutex);
    return !FAbort->wake.wait_for(lock, std::chrono::milliseconds(Milliseconds),
                                  [this] { return FAbort->aborted; });
}

void TQueryQueue::ThreadInit()
{
    TThreadQueue::ThreadInit();
    TSQLite3Driver &d = *FSQLite3Driver;
    if (!d.sqlite3_open_v2)
        return;
    sqlite3 *db = nullptr;
    // A failed open still hands out a handle in most cases; its tasks then fail to prepare.
    d.sqlite3_open_v2(FDBFileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                      nullptr);
    if (db && !FEncryptionKey.isEmpty()) {
        if (d.sqlite3_key)
            d.sqlite3_key(db, FEncryptionKey.constData(), int(FEncryptionKey.size()));
        else if (d.sqlite3_key_v2)
            d.sqlite3_key_v2(db, "main", FEncryptionKey.constData(), int(FEncryptionKey.size()));
    }
    std::lock_guard lock(FAbort->mutex);
    FDB = db;
    // An abort that came while the handle was being opened has found nothing to interrupt.
    if (FDB && FAbort->aborted)
        d.sqlite3_interrupt(FDB);
}

void TQueryQueue::ThreadDone()
{
    {
        std::lock_guard lock(FAbort->mutex);
        if (FDB) {
            FSQLite3Driver->sqlite3_close(FDB);
            FDB = nullptr;
        }
    }
    TThreadQueue::ThreadDone();
}

// ---- the threads of one connection ---------------------------------------------------------

TQueryThreads::TQueryThreads()
{
    FNotifyWindow = AllocateThreadWindow([this](TMessage &message) {
        if (message.Msg == kReportUnrunTasks)
            ReportUnrunTasks();
    });
}

TQueryThreads::~TQueryThreads()
{
    Finalize();
    // Tasks not reported yet are freed silently: whoever gave them may be gone already.
    FAlive.reset();
    FNotifyWindow.reset();
    FUnrunTasks.clear();
}

void TQueryThreads::Initialize(const TDLSQLiteDatabase &Database)
{
    if (!Database.Connected())
        return;
    Finalize();
    auto pool = std::make_unique<TThreadPool>();
    const QString fileName = Database.FileName();
    // ":memory:" and a temporary database have no file another connection could open.
    if (!fileName.isEmpty() && fileName != QLatin1String(":memory:") && QFileInfo(fileName).isFile()) {
        const QByteArray key = Database.EncryptionKeys(QStringLiteral("main"));
        for (int i = 0; i < ThreadCount; ++i) {
            auto queue = std::make_unique<TQueryQueue>(Database.SQLite3Driver(), fileName, key);
            queue->Start();
            pool->AddQueue(std::move(queue));
        }
    }
    FThreadPool = std::move(pool);
}

void TQueryThreads::Finalize()
{
    // Detached first, so that nothing reached from a worker's report sees a pool being freed.
    std::unique_ptr<TThreadPool> pool = std::move(FThreadPool);
    if (!pool)
        return;
    // Every worker is cut short before the first one is waited for.
    for (int i = 0; i < pool->ThreadCount(); ++i)
        if (auto *queue = dynamic_cast<TQueryQueue *>(pool->Queue(i)))
            queue->Abort();
    pool.reset();
}

void TQueryThreads::RunAsyncTask(const TDLSQLiteDatabase &Database, std::unique_ptr<TBaseQueryTask> Task,
                                 bool HighPriority)
{
    if (!Task)
        return;
    std::unique_ptr<TThreadTask> unrun = std::move(Task);
    if (Database.Connected()) {
        if (!FThreadPool)
            Initialize(Database);
        unrun = FThreadPool->AddTask(std::move(unrun), HighPriority);
    }
    if (!unrun)
        return;
    // The caller may be waiting for this answer; it comes from the event loop as a worker's
    // would, never from inside this call.
    FUnrunTasks.push_back(std::move(unrun));
    FNotifyWindow->Post(kReportUnrunTasks);
}

void TQueryThreads::ReportUnrunTasks()
{
    const std::weak_ptr<bool> alive = FAlive;
    while (!FUnrunTasks.empty()) {
        std::unique_ptr<TThreadTask> task = std::move(FUnrunTasks.front());
        FUnrunTasks.pop_front();
        task->DoTerminate();
        task.reset();
        // The handler may have freed the connection, and this object with it: the tasks left
        // went with it, unreported.
        if (alive.expired())
            return;
    }
}

int TQueryThreads::PendingTasks() const
{
    return (FThreadPool ? FThreadPool->ActiveTasks() : 0) + int(FUnrunTasks.size());
}

} // namespace vmx
