/*
 * Queues SQL tasks on a pool of background threads and checks where each one ran, what it reported
 * and when it was freed. A ProbeTask logs its run in the shared Journal from the worker; its
 * finish callback then adds a report from the main thread's event loop. The fixture fills a file
 * database, and its helpers queue tasks and turn the event loop until the expected reports are in.
 * Latches hold a worker or the test at a chosen point, so an order of events can be forced instead
 * of hoped for. Other cases cover locks held by a second connection, databases no worker can open,
 * shutdown with work outstanding, and an encrypted file.
 */
#include "TestSupport.h"
#include "TestPaths.h"
#include "Vmx.QueryQueue.h"
#include "Vmx.SQLite3.DatabaseExt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <set>

using namespace vmx;
using testing_support::waitUntil;

namespace {

// Must equal the 100000 written out in SetUp's SQL, since expected counts are worked out from this
// constant.
constexpr int kRows = 100000;

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Takes the application object's thread as the main one, so a QCoreApplication has to exist before
// this is called.
bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What the tasks did: where each one ran (written by the workers) and what each reported
// (written on the main thread), in order.
struct Journal
{
    // Copied out of the task inside its callback, because the task is freed afterwards and can't
    // be asked later.
    struct Report
    {
        QString name;
        Value result;
        bool onMainThread = false;
        // Null when no worker took the task; otherwise compared by address with the pool's queues.
        TThreadQueue *queue = nullptr;
        int busyRetries = 0;
    };

    // Guards runs alone. The reports are written and read on the main thread and need no lock, and
    // freed is atomic.
    std::mutex mutex;
    std::vector<std::pair<QString, QThread *>> runs;
    std::vector<Report> reports;
    std::atomic<int> freed{0};

    // Copies under the lock, so a test can walk the list while workers may still be adding to it.
    std::vector<std::pair<QString, QThread *>> runsCopy()
    {
        std::lock_guard lock(mutex);
        return runs;
    }
    // Gives the first report of that name, or null if there is none. The pointer goes stale when
    // another report is appended, so use it only once the expected reports are in.
    const Report *report(const QString &name) const
    {
        for (const Report &r : reports)
            if (r.name == name)
                return &r;
        return nullptr;
    }
};

// The pointers are borrowed from the test and must outlive the task, up to and including its
// destructor.
struct ProbeOptions
{
    std::latch *started = nullptr; // counted down when the worker picks the task up
    std::latch *gate = nullptr;    // waited for before the work
    std::latch *ran = nullptr;     // counted down after the work
    // Filled by the destructor, for a task that is dropped without ever reporting.
    int *retriesWhenFreed = nullptr;
};

// A count task that writes to the journal, and can be held on its worker until the test opens
// its gate or tell the test when it has run.
class ProbeTask : public TQueryTask
{
public:
    // The base class is initialised before m_name, so the callback takes its own copy of name
    // before the parameter is moved from.
    ProbeTask(Journal &journal, QString name, const QString &SQL, ProbeOptions options = {})
        : TQueryTask(SQL,
                     [&journal, name](TThreadTask &sender) {
                         // The cast holds because this callback is attached only here, to a
                         // ProbeTask.
                         auto &task = static_cast<ProbeTask &>(sender);
                         journal.reports.push_back(
                             {name, task.Result(), onMainThread(), task.Queue(), task.BusyRetries()});
                     }),
          m_journal(journal), m_name(std::move(name)), m_options(options)
    {
    }
    ~ProbeTask() override
    {
        // Written before freed goes up, so a test that has seen the new count can read the number.
        // BusyRetries() still works here, as the base part is destroyed after this body.
        if (m_options.retriesWhenFreed)
            *m_options.retriesWhenFreed = BusyRetries();
        ++m_journal.freed;
    }

    // The run is logged after the gate opens and before the SQL starts, so a task whose statement
    // fails still counts as run. The ran latch says only that the work is over, not that its
    // report has been delivered.
    void Execute() override
    {
        if (m_options.started)
            m_options.started->count_down();
        if (m_options.gate)
            m_options.gate->wait();
        {
            // The inner scope drops the lock before the query, so a slow statement doesn't hold up
            // the logging of other workers.
            std::lock_guard lock(m_journal.mutex);
            m_journal.runs.emplace_back(m_name, QThread::currentThread());
        }
        TQueryTask::Execute();
        if (m_options.ran)
            m_options.ran->count_down();
    }

private:
    Journal &m_journal;
    QString m_name;
    ProbeOptions m_options;
};

class QueryQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The library has to be loaded before the first connection is opened through the shared
        // driver.
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(q("libsqlite3.so.0")));
        file = dir.file(q("rows.db"));
        db = std::make_unique<TDLSQLiteDatabase>();
        db->SetFileName(file);
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        // The recursion adds 1 while x is below 100000, so ids run from 1 to 100000 without gaps
        // and id 7 is named 'row 7'. Later tests count on both.
        db->Execute(q("create table t(id integer primary key, name text);"
                      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000) "
                      "insert into t select x, 'row ' || x from c"));
    }

    // Builds a task without queueing it, for tests that keep a pointer to it or hand it to other
    // threads than the fixture's.
    std::unique_ptr<ProbeTask> task(const QString &name, const QString &SQL, ProbeOptions options = {})
    {
        return std::make_unique<ProbeTask>(journal, name, SQL, options);
    }
    void run(const QString &name, const QString &SQL, ProbeOptions options = {}, bool high = false)
    {
        threads->RunAsyncTask(*db, task(name, SQL, options), high);
    }
    // Waits for at least count reports, then requires exactly that many, so a surplus report fails
    // the test just as a timeout does.
    bool reported(std::size_t count)
    {
        return waitUntil([&] { return journal.reports.size() >= count; }) && journal.reports.size() == count;
    }

    testing_support::TempDir dir;
    QString file;
    // Declared before the threads: tasks refer to it until they are freed.
    Journal journal;
    // Members are destroyed in reverse order: the threads go first, then the connection, the
    // journal and the directory, so nothing a worker uses disappears under it.
    std::unique_ptr<TDLSQLiteDatabase> db;
    std::unique_ptr<TQueryThreads> threads = std::make_unique<TQueryThreads>();
};

} // namespace

TEST_F(QueryQueueTest, CountRunsOnAWorkerAndReportsOnTheMainThread)
{
    // Starts the pool ahead of the first task. Without this call RunAsyncTask starts it, as later
    // tests show.
    threads->Initialize(*db);
    ASSERT_NE(threads->ThreadPool(), nullptr);
    EXPECT_EQ(threads->ThreadPool()->ThreadCount(), 4);

    run(q("count"), q("select count(*) from t"));
    ASSERT_TRUE(reported(1));
    const auto &r = journal.reports[0];
    EXPECT_TRUE(r.onMainThread);
    EXPECT_EQ(r.result.type(), Value::Type::Int64);
    EXPECT_EQ(r.result.toInt64(), kRows);
    const auto runs = journal.runsCopy();
    ASSERT_EQ(runs.size(), 1u);
    // The journal entry proves the work left the main thread, while the report's flag proves the
    // callback came back to it.
    EXPECT_NE(runs[0].second, QCoreApplication::instance()->thread());
    EXPECT_EQ(journal.freed.load(), 1);
    EXPECT_EQ(threads->PendingTasks(), 0);
}

TEST_F(QueryQueueTest, ResultKeepsTheFirstColumnOfTheFirstRowByStorageClass)
{
    struct Case
    {
        const char *sql;
        Value expected;
    };
    // Null, blob, no row and a failed statement all end as a plain Value(), so a caller can't tell
    // them apart by the result.
    const std::vector<Case> cases = {
        {"select max(id), 'ignored' from t", Value(qint64(kRows))},
        {"select 2.5", Value(2.5)},
        {"select name from t where id = 7", Value(q("row 7"))},
        {"select 'Grüße €'", Value(q("Grüße €"))},
        {"select null", Value()},
        {"select x'0102'", Value()},         // a blob carries no count
        {"select 1 where 0", Value()},       // no row
        {"select count(*) from nowhere", Value()}, // does not compile
        {"create table u(a)", Value()},      // the workers cannot write
    };
    threads->Initialize(*db);
    for (std::size_t i = 0; i < cases.size(); ++i)
        run(QString::number(i), q(cases[i].sql));
    ASSERT_TRUE(reported(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Four workers finish in any order, so reports are looked up by the case number used as
        // name, not by position.
        const auto *r = journal.report(QString::number(i));
        ASSERT_NE(r, nullptr) << cases[i].sql;
        EXPECT_EQ(r->result.type(), cases[i].expected.type()) << cases[i].sql;
        EXPECT_EQ(r->result, cases[i].expected) << cases[i].sql;
    }
    // Asked of the main connection, this shows that the create left no table in the file, not just
    // that it gave no result.
    EXPECT_FALSE(db->TableExists(q("u")));
}

TEST_F(QueryQueueTest, TwelveTasksAreDealtThreePerWorker)
{
    threads->Initialize(*db);
    for (int i = 0; i < 12; ++i)
        run(QString::number(i), QStringLiteral("select count(*) from t where id % 12 = %1").arg(i));
    ASSERT_TRUE(reported(12));

    std::map<TThreadQueue *, int> perQueue;
    for (const auto &r : journal.reports) {
        EXPECT_TRUE(r.onMainThread);
        // 100000 / 12 is 8333 with 4 left over, the ids 99997 to 100000 with remainders 1 to 4. So
        // tasks 1 to 4 count 8334 rows and tasks 0 and 5 to 11 count 8333.
        EXPECT_EQ(r.result.toInt64(), kRows / 12 + (r.name.toInt() >= 1 && r.name.toInt() <= kRows % 12 ? 1 : 0))
            << qPrintable(r.name);
        ++perQueue[r.queue];
    }
    ASSERT_EQ(perQueue.size(), 4u);
    // A queue that got nothing is added here with 0 and fails the comparison.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(perQueue[threads->ThreadPool()->Queue(i)], 3);
    // Task i went to worker i mod 4.
    for (const auto &r : journal.reports)
        EXPECT_EQ(r.queue, threads->ThreadPool()->Queue(r.name.toInt() % 4)) << qPrintable(r.name);

    // Four queues don't by themselves prove four threads, so the threads logged by the tasks are
    // counted too.
    std::set<QThread *> workers;
    for (const auto &[name, thread] : journal.runsCopy())
        workers.insert(thread);
    EXPECT_EQ(workers.size(), 4u);
    EXPECT_EQ(workers.count(QCoreApplication::instance()->thread()), 0u);
}

TEST_F(QueryQueueTest, HighPriorityJumpsTheTasksWaitingOnItsWorker)
{
    threads->Initialize(*db);
    std::latch started(1), gate(1);
    // Worker 0 is held by the gate task; the others stay free.
    run(q("gate"), q("select 0"), {.started = &started, .gate = &gate});
    // The gate task must have left the queue before more is added; otherwise the urgent task could
    // overtake it as well.
    started.wait();
    // Dealt in turn after the gate task, 1 to 3 go to workers 1 to 3, 4 to worker 0 and 5 to 7 to
    // workers 1 to 3. So 4 is already waiting on worker 0 when the urgent task arrives.
    for (int i = 1; i <= 7; ++i)
        run(QString::number(i), QStringLiteral("select %1").arg(i));
    run(q("urgent"), q("select 8"), {}, true); // the ninth task: worker 0 again
    gate.count_down();
    ASSERT_TRUE(reported(9));

    // One worker's reports arrive in the order it ran its tasks, so filtering by queue gives its
    // running order.
    QStringList onWorker0;
    for (const auto &r : journal.reports)
        if (r.queue == threads->ThreadPool()->Queue(0))
            onWorker0 << r.name;
    EXPECT_EQ(onWorker0, (QStringList{q("gate"), q("urgent"), q("4")}));
    EXPECT_EQ(journal.report(q("urgent"))->result.toInt64(), 8);
}

// A worker that has not read the schema yet meets the lock while preparing; one that has,
// while stepping. Both wait it out.
TEST_F(QueryQueueTest, ExclusiveLockOfAnotherConnectionIsWaitedOutThenTheTaskReads)
{
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "schema read" : "schema not read");
        journal.reports.clear();
        threads->Initialize(*db);
        if (warm) {
            // As tasks are dealt in turn, this many give each worker one, and whichever gets the
            // next task has read the schema.
            for (int i = 0; i < TQueryThreads::ThreadCount; ++i)
                run(q("warm"), q("select count(*) from t"));
            ASSERT_TRUE(reported(TQueryThreads::ThreadCount));
            journal.reports.clear();
        }
        TDLSQLiteDatabase writer;
        writer.SetFileName(file);
        writer.Open();
        writer.Execute(q("begin exclusive"));
        writer.Execute(q("insert into t(name) values('late')"));

        auto owned = task(q("count"), q("select count(*) from t"));
        ProbeTask *count = owned.get(); // alive until its report has run
        threads->RunAsyncTask(*db, std::move(owned));
        // Stops on either outcome, so a task that fails to wait is caught by the next assertion at
        // once, without a timeout.
        ASSERT_TRUE(waitUntil([&] { return !journal.reports.empty() || count->BusyRetries() >= 1; }));
        ASSERT_TRUE(journal.reports.empty()) << "the task did not wait for the lock";

        writer.Execute(q("commit"));
        ASSERT_TRUE(reported(1));
        EXPECT_GE(journal.reports[0].busyRetries, 1);
        // Strictly below the limit, since a task that used up its tries would have given up
        // instead of reading.
        EXPECT_LT(journal.reports[0].busyRetries, TQueryTask::MaxBusyRetries);
        // Only the committed state is read, and all of it.
        EXPECT_EQ(journal.reports[0].result.toInt64(), db->GetStringValue(q("select count(*) from t")).toLongLong());
        // Each pass commits one more row to the same file: 100001 after the first, 100002 after
        // the second.
        EXPECT_EQ(journal.reports[0].result.toInt64(), kRows + (warm ? 2 : 1));
    }
}

// Where no worker can take a task, its OnTerminate still comes from the event loop, never from
// inside RunAsyncTask, and the task is freed.
TEST_F(QueryQueueTest, TaskWithoutAWorkerIsReportedUnassigned)
{
    struct Case
    {
        const char *name;
        std::function<void(TDLSQLiteDatabase &)> prepare;
        bool poolStarts;
    };
    // An open memory database gets a pool with no threads in it, a closed one gets no pool at all.
    // The task must be treated alike in both.
    const std::vector<Case> cases = {
        {"memory", [](TDLSQLiteDatabase &d) { d.SetFileName(q(":memory:")); d.Open(); }, true},
        {"closed", [](TDLSQLiteDatabase &) {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        journal.reports.clear();
        journal.freed = 0;
        TDLSQLiteDatabase other;
        c.prepare(other);
        TQueryThreads own;
        own.RunAsyncTask(other, task(q("count"), q("select count(*) from sqlite_master")));
        own.RunAsyncTask(other, task(q("second"), q("select 1")), true);
        // The event loop hasn't turned since the tasks were queued, so a report here could only
        // have come from inside RunAsyncTask.
        EXPECT_TRUE(journal.reports.empty());
        EXPECT_EQ(own.PendingTasks(), 2);
        EXPECT_EQ(own.ThreadPool() != nullptr, c.poolStarts);
        if (own.ThreadPool()) {
            EXPECT_EQ(own.ThreadPool()->ThreadCount(), 0);
        }
        ASSERT_TRUE(reported(2));
        // The second task was queued with high priority, yet it doesn't overtake: without a
        // worker, reports keep the order of queueing.
        EXPECT_EQ(journal.reports[0].name, q("count"));
        for (const auto &r : journal.reports) {
            EXPECT_TRUE(r.onMainThread);
            EXPECT_TRUE(r.result.isUnassigned());
            EXPECT_EQ(r.queue, nullptr);
        }
        EXPECT_EQ(journal.freed.load(), 2);
        EXPECT_EQ(own.PendingTasks(), 0);
        EXPECT_TRUE(journal.runsCopy().empty());
    }
}

// Nothing is reported once the threads are gone: not the tasks that ran with their reports
// still queued, not the tasks that waited, not the unrun ones; all of them are freed.
TEST_F(QueryQueueTest, DestroyedWithTasksPendingCallsNothing)
{
    threads->Initialize(*db);
    std::latch ran(4), started(1), gate(1);
    for (int i = 0; i < 4; ++i)
        run(QString::number(i), q("select count(*) from t"), {.ran = &ran});
    // Blocks this thread, so the four reports stay queued in its event loop.
    ran.wait();
    // Dealt in turn, the held task goes to worker 0 and the next to worker 1. Whether that one has
    // run by the time the threads go isn't fixed, and the expectations are the same either way.
    run(q("held"), q("select 1"), {.started = &started, .gate = &gate});
    run(q("waiting"), q("select 1"));
    started.wait();

    TDLSQLiteDatabase memory;
    memory.SetFileName(q(":memory:"));
    memory.Open();
    auto memoryThreads = std::make_unique<TQueryThreads>();
    memoryThreads->RunAsyncTask(memory, task(q("unrun"), q("select 1")));

    // Has to come before the reset: only this thread opens the gate, and it couldn't do so while
    // busy destroying the threads.
    gate.count_down();
    threads.reset();
    memoryThreads.reset();
    // Gives a callback still left in the event loop its chance to run before the journal is
    // checked.
    testing_support::processPendingEvents();
    EXPECT_TRUE(journal.reports.empty());
    // Four counts, the held one, the waiting one and the unrun one make seven.
    EXPECT_EQ(journal.freed.load(), 7);
}

TEST_F(QueryQueueTest, ClosingCutsALockWaitShortAndTheNextTaskStartsNewWorkers)
{
    TDLSQLiteDatabase writer;
    writer.SetFileName(file);
    writer.Open();
    writer.Execute(q("begin exclusive"));
    // Stays uncommitted while the task is blocked; once committed, the ten rows with ids 1 to 10
    // are left.
    writer.Execute(q("delete from t where id > 10"));

    threads->Initialize(*db);
    // No retry count is negative, so a later value of 0 or more shows that the destructor wrote
    // it.
    int retriesWhenFreed = -1;
    auto owned = task(q("blocked"), q("select count(*) from t"), {.retriesWhenFreed = &retriesWhenFreed});
    ProbeTask *blocked = owned.get();
    threads->RunAsyncTask(*db, std::move(owned));
    ASSERT_TRUE(waitUntil([&] { return !journal.reports.empty() || blocked->BusyRetries() >= 1; }));
    ASSERT_TRUE(journal.reports.empty());

    // The writer still holds its lock here, so the task can't finish by reading; Finalize has to
    // end its wait.
    threads->Finalize();
    EXPECT_EQ(threads->ThreadPool(), nullptr);
    EXPECT_EQ(journal.freed.load(), 1);
    // Left waiting, it would have tried every time before giving up.
    EXPECT_GE(retriesWhenFreed, 0);
    EXPECT_LT(retriesWhenFreed, TQueryTask::MaxBusyRetries);

    writer.Execute(q("commit"));
    // There is no Initialize before this, so queueing the task must itself start a new pool.
    run(q("after"), q("select count(*) from t"));
    ASSERT_NE(threads->ThreadPool(), nullptr);
    EXPECT_EQ(threads->ThreadPool()->ThreadCount(), 4);
    ASSERT_TRUE(reported(1));
    EXPECT_EQ(journal.reports[0].result.toInt64(), 10);
}

TEST_F(QueryQueueTest, AFileThatNoLongerExistsGetsNoWorkers)
{
    ASSERT_TRUE(QFile::remove(file)); // the open connection keeps reading its unlinked file
    threads->Initialize(*db);
    ASSERT_NE(threads->ThreadPool(), nullptr);
    EXPECT_EQ(threads->ThreadPool()->ThreadCount(), 0);
    run(q("count"), q("select count(*) from t"));
    ASSERT_TRUE(reported(1));
    EXPECT_TRUE(journal.reports[0].result.isUnassigned());
}

// The workers open the file with the key main was opened with, through whichever key routine
// the library has.
TEST(QueryQueueCipher, WorkersReadAnEncryptedFile)
{
    const QString cipherLibrary = testing_support::paths::cipherLibrary();
    ASSERT_TRUE(QFileInfo::exists(cipherLibrary)) << "run scripts/setup.sh";
    for (const bool onlyV2 : {false, true}) {
        SCOPED_TRACE(onlyV2 ? "sqlite3_key_v2" : "sqlite3_key");
        // A driver of its own for each pass, so that clearing a function pointer below doesn't
        // touch the shared driver.
        TSQLite3Driver driver;
        ASSERT_TRUE(driver.sqlite3drv_load_library(cipherLibrary));
        ASSERT_NE(driver.sqlite3_key, nullptr);
        // With this pointer cleared, the library looks as if it offered sqlite3_key_v2 alone,
        // which forces the other route.
        if (onlyV2)
            driver.sqlite3_key = nullptr;
        testing_support::TempDir dir;
        // A raw key spares the slow key derivation.
        const QByteArray key = "x'" + QByteArray(64, 'a') + "'";
        TDLSQLiteDatabase db(&driver);
        db.SetFileName(dir.file(q("secret.db")));
        db.CreateDatabase(0, 4096, q("UTF-8"), key);
        db.Execute(q("create table t(a); insert into t values('hidden'), ('too')"));

        Value result;
        bool reported = false;
        // Declared after the connection and the two variables its callback writes by reference, so
        // it is destroyed before them.
        TQueryThreads threads;
        threads.Initialize(db);
        threads.RunAsyncTask(db, std::make_unique<TQueryTask>(q("select count(*) from t"), [&](TThreadTask &t) {
            result = static_cast<TQueryTask &>(t).Result();
            reported = true;
        }));
        ASSERT_TRUE(waitUntil([&] { return reported; }));
        EXPECT_EQ(result, Value(qint64(2)));
    }
}

// ---- the application connection ------------------------------------------------------------

TEST_F(QueryQueueTest, ApplicationConnectionDestroyedWithReportsQueuedCallsNothing)
{
    // This connection takes tasks itself, so destroying it must also drop the reports its workers
    // have already queued.
    auto ext = std::make_unique<TDLSQLiteDatabaseExt>();
    ext->SetFileName(file);
    ext->Open();
    std::latch ran(2);
    ext->RunAsyncTask(task(q("0"), q("select count(*) from t"), {.ran = &ran}));
    ext->RunAsyncTask(task(q("1"), q("select count(*) from t"), {.ran = &ran}));
    ran.wait(); // the reports wait in this thread's event loop
    ext.reset();
    testing_support::processPendingEvents();
    EXPECT_TRUE(journal.reports.empty());
    EXPECT_EQ(journal.freed.load(), 2);
}
