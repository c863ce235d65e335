#pragma once
// A read whose first row costs about as much as all of its rows (a sort of every row, a count)
// has that first step taken on a thread of its own while the owning thread's loop turns as
// usual. Its end comes back as a queued call; the statement then stands on its first row and
// the owning thread reads on from there, each further row costing little.
//
// The connection's handle belongs to the step while it runs: a turn the owning thread takes
// meanwhile (THandleTurn) has the read give way: it is stopped, and the turn waits for the
// step to return, which SQLite does at its next progress question, without an event loop
// turning inside the wait. The read then ends as stopped.
#include "Vmx.SQLite3.Database.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3_stmt;

namespace vmx {


class TSQLiteReadApart
{
public:
    // Starts the first step of Handle's prepared statement. Done is called later, queued on
    // Context's thread as PostAfterServing queues (never inside work of that thread that serves
    // its events; not after the read was destroyed; Context must outlive the read), with
    // SQLite's result code: SQLITE_INTERRUPT when the read was stopped, whatever the step got to.
    // Skip: rows stepped past after the first, on the same thread, so that the statement stands
    // on the row of that number (0-based) when Done comes; the handle then counts the rows
    // stepped past (TSQLiteSQLHandle::SteppedRows), counted on from the rows Handle had stepped
    // already (a statement that goes on where it stood). A handle that counts by steps
    // (TSQLiteSQLHandle::CountsBySteps) is stepped to its end instead: Done then gets SQLITE_DONE
    // and SteppedRows is its number of rows.
    // Keep: rows copied from the one it stands on, Keep of them at most, which its reader then
    // takes without stepping (TSQLiteSQLHandle::SetRowsAhead): where the rows that pass lie far
    // apart, finding each costs as much as the steps past the rows before them.
    // Test, where given, is asked on the read's thread of each row from Skip on, the statement
    // standing on it (its number 0-based), whether the read ends there; it touches nothing the
    // owning thread holds. Asked of none, the read ends at the end of the rows (SQLITE_DONE).
    using TRowTest = std::function<bool(sqlite3_stmt *Statement, qint64 Row)>;
    TSQLiteReadApart(TDLSQLiteDatabase &Database, std::unique_ptr<TSQLiteSQLHandle> Handle, QObject *Context,
                     std::function<void(int)> Done, qint64 Skip = 0, int Keep = 0, TRowTest Test = {});
    // Stops the step, waits for its end and finalizes the statement.
    ~TSQLiteReadApart();
    TSQLiteReadApart(const TSQLiteReadApart &) = delete;
    TSQLiteReadApart &operator=(const TSQLiteReadApart &) = delete;

    // Waits at most Budget for the step (and the rows skipped) to end: SQLite's result code
    // when it has, the statement then ready for TakeHandle. Done still comes later unless the
    // read is destroyed first. A read whose first row is at hand ends within a blink, and the
    // owner then need not show that it waits.
    std::optional<int> WaitEnded(std::chrono::microseconds Budget);
    // Asks the step to end; returns at once.
    void Stop();
    bool Stopped() const { return m_state->stop.load(); }
    // The statement after Done: it stands on its first row (Done's SQLITE_ROW), which the
    // handle's pending step (TSQLiteSQLHandle::SetPendingStep) tells the one who reads it.
    std::unique_ptr<TSQLiteSQLHandle> TakeHandle();
    // The text the statement was prepared from.
    const QString &Text() const { return m_text; }

private:
    struct TState
    {
        std::atomic<bool> stop{false};
        // Inside sqlite3_step; changed and read under the mutex alone.
        std::mutex mutex;
        bool stepping = false;
        std::atomic<int> rc{0};
        // The step and the skips have returned; told by ended.
        bool over = false;
        std::condition_variable ended;
        // Rows stepped past before the one the statement stands on.
        std::atomic<qint64> skipped{0};
        // The rows kept, read once the thread has ended.
        std::deque<TCopiedRow> kept;
        // Set on the owning thread once the read is destroyed; its queued end then does nothing.
        bool abandoned = false;
    };
    // Stops the step and waits for it to return; the handle is free afterwards.
    void giveWay();
    void join();

    QPointer<TDLSQLiteDatabase> m_db;
    std::unique_ptr<TSQLiteSQLHandle> m_handle;
    QString m_text;
    // The rows the handle had stepped before the read.
    qint64 m_steppedBefore = 0;
    std::shared_ptr<TState> m_state;
    // Whether no other statement of the connection was under way when the step began, so that
    // SQLite's interrupt ends this one alone.
    bool m_interruptible = false;
    int m_user = 0;
    std::thread m_thread;
    std::mutex m_joinMutex;
};

} // namespace vmx
