#include "Vmx.SQLite3.ReadApart.h"

#include "Vmx.SQLite3.Database.h"
#include "Vmx.ServedEvents.h"

#include <sqlite3.h>

#include <limits>

namespace vmx {

TSQLiteReadApart::TSQLiteReadApart(TDLSQLiteDatabase &Database, std::unique_ptr<TSQLiteSQLHandle> Handle,
                                   QObject *Context, std::function<void(int)> Done, qint64 Skip, int Keep,
                                   TRowTest Test)
    : m_db(&Database), m_handle(std::move(Handle)), m_state(std::make_shared<TState>())
{
    m_steppedBefore = m_handle ? m_handle->SteppedRows() : 0;
    if (!TCopiedRow::Supported(*Database.SQLite3Driver()))
        Keep = 0;
    sqlite3_stmt *stmt = m_handle ? m_handle->Statement() : nullptr;
    m_text = m_handle ? m_handle->CurrentStatement() : QString();
    TSQLite3Driver *driver = Database.SQLite3Driver();
    // The interrupt would end every statement under way on the connection, and stays set until
    // none is: only a read alone on it is interrupted, another ends at its progress question.
    m_interruptible = stmt && Database.NoOtherStatementRuns(stmt);
    // Closing the connection ends the read first; a turn of the owning thread has it give way.
    m_user = Database.AddHandleUser([this] { giveWay(); }, [this] { Stop(); }, nullptr, [this] { giveWay(); });
    const std::shared_ptr<TState> state = m_state;
    QObject *context = Context;
    auto done = std::make_shared<std::function<void(int)>>(std::move(Done));
    if (m_handle && m_handle->CountsBySteps())
        Skip = std::numeric_limits<qint64>::max();
    m_thread = std::thread([state, stmt, driver, context, done, Skip, Keep, test = std::move(Test)] {
        int rc = SQLITE_MISUSE;
        if (stmt) {
            const TDLSQLiteDatabase::TThreadStop stop(state->stop);
            bool step = false;
            {
                const std::lock_guard lock(state->mutex);
                step = state->stepping = !state->stop.load();
            }
            if (step)
                rc = driver->sqlite3_step(stmt);
            qint64 skipped = 0;
            while (step && rc == SQLITE_ROW && !state->stop.load()) {
                if (skipped >= Skip) {
                    if (!test)
                        break;
                    bool ends = true;
                    try {
                        ends = test(stmt, skipped);
                    } catch (...) {
                        rc = SQLITE_ERROR;
                    }
                    if (ends)
                        break;
                }
                rc = driver->sqlite3_step(stmt);
                ++skipped;
            }
            state->skipped = skipped;
            // The statement is left standing on the last row kept: its next step is the row
            // after them.
            std::deque<TCopiedRow> kept;
            while (step && rc == SQLITE_ROW && int(kept.size()) < Keep && !state->stop.load()) {
                kept.emplace_back(*driver, stmt);
                if (int(kept.size()) < Keep)
                    rc = driver->sqlite3_step(stmt);
            }
            state->kept = std::move(kept);
            const std::lock_guard lock(state->mutex);
            state->stepping = false;
            // A stopped statement left standing (a wait for a lock ends as busy, not interrupted,
            // and stays under way) keeps SQLite's interrupt mark set for the connection's next
            // statements.
            if (state->stop.load() || (rc != SQLITE_ROW && rc != SQLITE_DONE))
                driver->sqlite3_reset(stmt);
        }
        // A read stopped shows nothing of what it got to after all.
        if (state->stop.load())
            rc = SQLITE_INTERRUPT;
        state->rc = rc;
        {
            const std::lock_guard lock(state->mutex);
            state->over = true;
        }
        state->ended.notify_all();
        // Context outlives the read (see the header), whose end waits for this thread. The end
        // is held while the owning thread serves its window from inside work of its own (that
        // work holds the connection the end reads on with), and comes after it.
        PostAfterServing(context, [state, done, rc] {
            // The queued call may come after the read was destroyed: its state tells.
            if (!state->abandoned && *done)
                (*done)(rc);
        });
    });
}

TSQLiteReadApart::~TSQLiteReadApart()
{
    m_state->abandoned = true;
    giveWay();
    // The queued end may outlive the read, and the library with it: the copies go now.
    m_state->kept.clear();
    if (m_db)
        m_db->RemoveHandleUser(m_user);
    m_handle.reset();
}

std::optional<int> TSQLiteReadApart::WaitEnded(std::chrono::microseconds Budget)
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->ended.wait_for(lock, Budget, [this] { return m_state->over; }))
        return std::nullopt;
    return m_state->rc.load();
}

void TSQLiteReadApart::Stop()
{
    // The flag ends the step at its next progress question, also one that has not begun yet.
    // The interrupt ends it inside a long phase that asks none (the last merge of a sort), and
    // comes only while the step runs: one given before it began would be forgotten by SQLite,
    // and one given after it ended would end the next statement of the connection instead.
    // A turn of the handle held here keeps the step from running: the interrupt would come
    // before it, and the flag ends it once it runs.
    const std::lock_guard lock(m_state->mutex);
    if (m_state->stop.exchange(true) || !m_state->stepping)
        return;
    if (m_interruptible && m_db && !m_db->TurnHeldHere())
        m_db->Interrupt();
}

void TSQLiteReadApart::giveWay()
{
    Stop();
    join();
}

void TSQLiteReadApart::join()
{
    const std::lock_guard lock(m_joinMutex);
    if (!m_thread.joinable())
        return;
    // Between two of its steps (a count, rows skipped) the read holds no handle, and a turn of
    // the owning thread may be taken then: its next step waits for that turn, which the read's
    // end (a dataset closed inside the turn) would wait for in turn, for good.
    if (m_db)
        m_db->WaitWithTurnsGivenBack([this] { m_thread.join(); });
    else
        m_thread.join();
}

std::unique_ptr<TSQLiteSQLHandle> TSQLiteReadApart::TakeHandle()
{
    join();
    if (m_db)
        m_db->RemoveHandleUser(std::exchange(m_user, 0));
    if (m_handle) {
        const int rc = m_state->rc.load();
        m_handle->SetSteppedRows(m_steppedBefore + m_state->skipped.load());
        // A read that kept every row it was asked for leaves its statement standing on the
        // last: its next step is its reader's own.
        const bool standing = rc == SQLITE_ROW && !m_state->kept.empty();
        m_handle->SetPendingStep(standing ? -1 : rc);
        if (rc != SQLITE_INTERRUPT)
            m_handle->SetRowsAhead(std::move(m_state->kept));
    }
    return std::move(m_handle);
}

} // namespace vmx
