// A step of the window's thread that serves its events while SQLite works (a grid's sort, its
// first read) and the calls that arrive meanwhile: what would use a connection waits for the
// step's end, a turn taken inside it anyway is reported instead of waited for, and the handle
// is free for other threads once the work is over.
#include "InterruptWatchdog.h"
#include "TestSupport.h"
#include "Vmx.RunApart.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.ServedEvents.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace vmx;

namespace {

// Rows enough that sorting them takes SQLite a while in one step.
constexpr int kSortedRows = 400000;

class ServedStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        db = std::make_unique<TDLSQLiteDatabase>(nullptr);
        db->SetFileName(dir.file(QStringLiteral("served.db")));
        db->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db->Execute(QStringLiteral("create table t(a integer primary key, b text)"));
        db->Execute(QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c limit 1000) "
                                   "insert into t select n, 'row ' || n from c"));
    }
    void TearDown() override
    {
        db->OnProgress = nullptr;
        SetServedTurnHandler(nullptr);
    }

    sqlite3_stmt *prepare(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        EXPECT_EQ(d().sqlite3_prepare_v2(db->Handle(), text.constData(), int(text.size()), &stmt, nullptr), SQLITE_OK);
        return stmt;
    }

    // Steps Statement once as a grid's read steps its first step: under a turn of the handle,
    // stepped apart, with this thread's events served from the progress question as the grid's
    // pump serves them. Stop ends it.
    int servedStep(sqlite3_stmt *stmt, const QString &sql)
    {
        db->OnProgress = [this](TDLSQLiteDatabase *, bool &goOn) {
            {
                const TServingEvents serving;
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
            if (stop)
                goOn = false;
        };
        const auto restore = qScopeGuard([this] { db->OnProgress = nullptr; });
        const TDLSQLiteDatabase::THandleTurn turn(*db);
        stepping = true;
        const int rc = db->StepServed(stmt, sql);
        stepping = false;
        return rc;
    }

    // A user's Stop, posted from a thread of its own After into the step, as a click would come.
    std::thread stopAfter(std::chrono::milliseconds after)
    {
        return std::thread([this, after] {
            std::this_thread::sleep_for(after);
            QMetaObject::invokeMethod(
                &context, [this] { stop = true; }, Qt::QueuedConnection);
        });
    }

    // Whether another thread can take the connection's handle now.
    bool handleFreeForOthers()
    {
        sqlite3_mutex *mutex = d().sqlite3_db_mutex(db->Handle());
        bool free = false;
        std::thread other([&] {
            if (d().sqlite3_mutex_try(mutex) == SQLITE_OK) {
                free = true;
                d().sqlite3_mutex_leave(mutex);
            }
        });
        other.join();
        return free;
    }

    TSQLite3Driver &d() { return *db->SQLite3Driver(); }

    // A sort that never ends until stopped: in an optimised build the sort above may be over
    // before a Stop given after a fixed time reaches it.
    static QString endlessSortedSQL()
    {
        return QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c) select n from c order by -n");
    }
    QString sortedSQL() const
    {
        return QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c limit %1) "
                              "select n from c order by -n")
            .arg(kSortedRows);
    }

    testing_support::TempDir dir;
    std::unique_ptr<TDLSQLiteDatabase> db;
    QObject context;
    bool stop = false;
    bool stepping = false;
};

// The program's roads post their reads of a connection (a dataset's refresh, the end of a SQL
// tab's run) through PostAfterServing: inside a served step they are held, the step is stopped
// as soon as the user asks, the calls then run in the order they came, each its own read, and
// the handle is free again.
TEST_F(ServedStepTest, ReadsQueuedInsideAServedStepRunAfterItInOrder)
{
    std::vector<QString> ran;
    bool ranInsideStep = false;
    for (const char *sql : {"select count(*) from t", "select max(b) from t where a < 500"})
        PostAfterServing(&context, [&, sql = QString::fromUtf8(sql)] {
            ranInsideStep = ranInsideStep || stepping;
            ran.push_back(db->GetStringValue(sql));
        });
    // One of them reads with a served first step of its own, as the grid's next read would.
    PostAfterServing(&context, [&] {
        ranInsideStep = ranInsideStep || stepping;
        sqlite3_stmt *inner = prepare(QStringLiteral("select b from t order by b desc"));
        const int rc = servedStep(inner, QStringLiteral("select b from t order by b desc"));
        ran.push_back(rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char *>(d().sqlite3_column_text(inner, 0)))
                                       : QStringLiteral("rc %1").arg(rc));
        d().sqlite3_finalize(inner);
    });

    const QString sql = endlessSortedSQL();
    sqlite3_stmt *stmt = prepare(sql);
    std::thread user = stopAfter(std::chrono::milliseconds(300));
    int rc = 0;
    bool cutShort = false;
    {
        testsupport::InterruptWatchdog watchdog(d(), db->Handle(), std::chrono::seconds(20));
        rc = servedStep(stmt, sql);
        cutShort = watchdog.fired();
    }
    user.join();
    d().sqlite3_finalize(stmt);
    EXPECT_FALSE(cutShort) << "the Stop did not end the step";
    EXPECT_EQ(rc, SQLITE_INTERRUPT);
    EXPECT_TRUE(ran.empty()) << "a read ran inside the step";

    stop = false;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranInsideStep);
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("1000"), QStringLiteral("row 99"), QStringLiteral("row 999")}));
    EXPECT_TRUE(handleFreeForOthers());
}

// A call that takes the handle from inside the served step anyway (a road that did not go
// through PostAfterServing) is reported with its stack and fails at once, never waited for; and
// the turns the step gave back are given back once only, so that the handle is free afterwards.
TEST_F(ServedStepTest, ATurnTakenInsideAServedStepIsReportedFailsAtOnceAndLeavesTheHandleFree)
{
    std::vector<QString> reports;
    SetServedTurnHandler([&](const QString &message) { reports.push_back(message); });
    QString innerRead;
    // Guarded, as every call from the event loop is.
    const auto read = [&] {
        sqlite3_stmt *inner = prepare(QStringLiteral("select b from t where a = 7"));
        try {
            const TDLSQLiteDatabase::THandleTurn turn(*db);
            const int rc = db->StepServed(inner, QStringLiteral("select b from t where a = 7"));
            innerRead = rc == SQLITE_ROW
                            ? QString::fromUtf8(reinterpret_cast<const char *>(d().sqlite3_column_text(inner, 0)))
                            : QStringLiteral("rc %1").arg(rc);
        } catch (const Exception &e) {
            innerRead = e.message();
        }
        d().sqlite3_finalize(inner);
    };
    // Posted while SQLite sorts on the step's thread, as a call from another thread comes.
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QMetaObject::invokeMethod(&context, read, Qt::QueuedConnection);
    });

    const QString sql = sortedSQL();
    sqlite3_stmt *stmt = prepare(sql);
    int rc = 0;
    {
        testsupport::InterruptWatchdog watchdog(d(), db->Handle(), std::chrono::seconds(20));
        rc = servedStep(stmt, sql);
        EXPECT_FALSE(watchdog.fired());
    }
    caller.join();
    QCoreApplication::processEvents();
    d().sqlite3_finalize(stmt);
    EXPECT_EQ(rc, SQLITE_ROW);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("inside a step"))) << reports[0].toStdString();
    EXPECT_TRUE(innerRead.contains(QStringLiteral("busy"))) << innerRead.toStdString();
    EXPECT_TRUE(handleFreeForOthers()) << "the window's thread kept the connection's mutex";
}

// Outside a test's own handler, a turn taken from inside a served step ends the process with
// the message and the stack, so that any test or random-use run that reaches one fails there.
TEST_F(ServedStepTest, ATurnTakenInsideAServedStepEndsTheProcess)
{
#ifdef NDEBUG
    GTEST_SKIP() << "an optimised build logs the report and goes on";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QMetaObject::invokeMethod(
                &context, [this] { db->GetStringValue(QStringLiteral("select count(*) from t")); },
                Qt::QueuedConnection);
            const QString sql = sortedSQL();
            sqlite3_stmt *stmt = prepare(sql);
            servedStep(stmt, sql);
        },
        "A turn of a connection's handle taken inside a step of this thread");
}

// Outside served events a call is made at once, and a held one keeps its place behind the
// calls held before it.
TEST_F(ServedStepTest, CallsAfterServingKeepTheirOrder)
{
    std::vector<int> made;
    CallAfterServing(&context, [&] { made.push_back(1); });
    EXPECT_EQ(made, std::vector<int>{1});
    {
        const TServingEvents serving;
        CallAfterServing(&context, [&] { made.push_back(2); });
        PostAfterServing(&context, [&] { made.push_back(3); });
        QCoreApplication::processEvents();
        EXPECT_EQ(made, std::vector<int>{1});
    }
    PostAfterServing(&context, [&] { made.push_back(4); });
    {
        // A context gone takes its held calls with it.
        QObject gone;
        const TServingEvents serving;
        CallAfterServing(&gone, [&] { made.push_back(99); });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(made, (std::vector<int>{1, 2, 3, 4}));
}

// Work run apart (a repair's index build and commit, a served step) fails on its own thread:
// the failure comes back to the caller, on the caller's thread, once the work is over, while the
// caller was called back meanwhile on its own.
TEST_F(ServedStepTest, WorkRunApartGivesItsFailureBackToTheCaller)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id worker;
    int polls = 0;
    bool polledElsewhere = false;
    int code = SQLITE_OK;
    try {
        // Many rows inserted first, then one whose key is taken: it fails at its end.
        RunApart(
            [&] {
                worker = std::this_thread::get_id();
                db->Execute(QStringLiteral("insert into t(a, b) with recursive c(n) as (select 2000 union all "
                                           "select n + 1 from c limit 300000) select n, 'new' from c "
                                           "union all select 7, 'taken'"));
            },
            [&] {
                ++polls;
                polledElsewhere = polledElsewhere || std::this_thread::get_id() != caller;
            });
    } catch (const ESQLiteException &e) {
        code = e.ErrorCode() & 0xff;
    }
    EXPECT_EQ(code, SQLITE_CONSTRAINT);
    EXPECT_NE(worker, caller);
    EXPECT_GT(polls, 0);
    EXPECT_FALSE(polledElsewhere);
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) || ' ' || max(a) from t")), QStringLiteral("1000 1000"));
}

// A call back that fails (the window's serving) must not leave the work running on a frame
// that goes: it is ended through the caller's own Stop, waited for, and the call back's
// failure goes on. The connection is usable afterwards.
TEST_F(ServedStepTest, AFailedCallBackEndsTheWorkRunApartBeforeItsFailureGoesOn)
{
    std::atomic<bool> workEnded{false};
    bool endedBeforeFailureArrived = false;
    bool abandoned = false;
    int polls = 0;
    bool cutShort = false;
    // An interrupt alone is forgotten when it comes before the statement starts (a loaded
    // machine starts the worker late): the flag stops it at its first progress check instead.
    std::atomic<bool> stop{false};
    db->SetStopFlag(&stop);
    const auto unflag = qScopeGuard([&] { db->ClearStopFlag(&stop); });
    {
        testsupport::InterruptWatchdog watchdog(d(), db->Handle(), std::chrono::seconds(20));
        try {
            RunApart(
                [&] {
                    const auto ended = qScopeGuard([&] { workEnded = true; });
                    db->Execute(QStringLiteral("with recursive c(n) as (select 1 union all select n + 1 from c) "
                                               "select count(*) from c"));
                },
                [&] {
                    if (++polls == 3)
                        throw std::runtime_error("the window went away");
                },
                [&] {
                    abandoned = true;
                    stop = true;
                    db->Interrupt();
                });
        } catch (const std::runtime_error &) {
            endedBeforeFailureArrived = workEnded;
        }
        cutShort = watchdog.fired();
    }
    EXPECT_TRUE(endedBeforeFailureArrived);
    EXPECT_TRUE(abandoned);
    EXPECT_FALSE(cutShort) << "the failed call back did not end the work";
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1000"));
}

} // namespace

namespace {

// Answers the waits of the application's thread, noting what each said it waits for.
class TRecordedWaits : public IWaitServer
{
public:
    TRecordedWaits() { SetWaitServer(this); }
    ~TRecordedWaits() override { SetWaitServer(nullptr); }
    int Begin(const TWaitInfo &Info) override
    {
        begun.push_back(Info);
        return int(begun.size()) - 1;
    }
    bool Serve(int, int) override { return true; }
    bool Stopped(int) const override { return false; }
    void End(int) override {}
    std::vector<TWaitInfo> begun;
};

} // namespace

// The data library knows no words of the window: the undoing of a transaction left open as the
// connection closes is a wait it names, for its waiter to word, and the transaction is undone.
TEST_F(ServedStepTest, TheLibrarysOwnWaitIsNamedNotWorded)
{
    {
        const TRecordedWaits waits;
        db->BeginTransaction();
        db->Execute(QStringLiteral("delete from t"));
        db->SetConnected(false);
        ASSERT_FALSE(waits.begun.empty());
        EXPECT_EQ(waits.begun.front().What, TWaitFor::Rollback);
        EXPECT_EQ(waits.begun.front().Caption, QString());
    }
    db->SetConnected(true);
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1000"));
}

// A Stop given while the window waits for the connection stops the write that runs through its
// stop flag. Beside a read that stands part-way through its rows, an interrupt would stay in
// force after the write ended and fail every statement that comes next (the undo of a stopped
// change among them), until that read ends.
TEST_F(ServedStepTest, AStoppedWriteBesideAStandingReadLeavesTheNextStatementsWorking)
{
    sqlite3_stmt *standing = prepare(QStringLiteral("select a from t"));
    ASSERT_EQ(d().sqlite3_step(standing), SQLITE_ROW);
    const auto finalize = qScopeGuard([&] { d().sqlite3_finalize(standing); });
    // Asked first before the step starts, then while it runs on its own thread.
    int asked = 0;
    db->OnProgress = [&](TDLSQLiteDatabase *, bool &) {
        if (++asked == 3)
            db->StopHandleHolders();
    };
    {
        const TDLSQLiteDatabase::TStepsApart apart(*db);
        EXPECT_THROW(db->Execute(QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c) "
                                                "insert into t(b) select 'more' from c")),
                     std::exception);
    }
    db->OnProgress = nullptr;
    ASSERT_GE(asked, 3);
    EXPECT_NO_THROW(db->Execute(QStringLiteral("savepoint after")));
    EXPECT_NO_THROW(db->Execute(QStringLiteral("rollback to after")));
    EXPECT_NO_THROW(db->Execute(QStringLiteral("release after")));
    EXPECT_NE(d().sqlite3_get_autocommit(db->Handle()), 0) << "a transaction was left open";
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1000"));
}
