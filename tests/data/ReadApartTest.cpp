// A read whose first step runs on a thread of its own while the owning thread's loop turns (a
// grid's sort): Stop ends it, also where SQLite asks no progress question or waits for another
// connection's lock, and leaves nothing behind that would end the connection's next statement
// or a read of it left open beside it.
#include "HangWatchdog.h"
#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.ReadApart.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace vmx;

namespace {

class ReadApartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        db = std::make_unique<TDLSQLiteDatabase>(nullptr);
        db->SetFileName(dir.file(QStringLiteral("apart.db")));
        db->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db->Execute(QStringLiteral("create table t(a integer primary key, b text)"));
        db->Execute(QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c limit 1000) "
                                   "insert into t select n, 'row ' || n from c"));
    }

    TSQLite3Driver &d() { return *SQLite3Driver(); }

    testing_support::TempDir dir;
    std::unique_ptr<TDLSQLiteDatabase> db;
};

} // namespace

TEST_F(ReadApartTest, StopEndsTheReadAndLeavesTheConnectionsOtherStatementsAlone)
{
    // A sort of rows that never end, alone on the connection or beside a read of it left open
    // half way, and a count that waits for another connection's lock.
    const QString endless = QStringLiteral("with recursive c(n) as (select 1 union all select n + 1 from c) "
                                           "select n from c order by n desc");
    const struct
    {
        const char *name;
        QString sql;
        bool locked;
        bool besideOpenRead;
    } cases[] = {
        {"a sort", endless, false, false},
        {"a sort beside a read left open", endless, false, true},
        {"a wait for a lock", QStringLiteral("select count(*) from t"), true, false},
    };
    db->Execute(QStringLiteral("pragma busy_timeout = 60000"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3 *other = nullptr;
        if (c.locked) {
            ASSERT_EQ(d().sqlite3_open(db->FileName().toUtf8().constData(), &other), SQLITE_OK);
            ASSERT_EQ(d().sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        std::unique_ptr<TSQLiteSQLHandle> open;
        if (c.besideOpenRead) {
            open = db->CreateSQLHandle(QStringLiteral("select a from t order by a"));
            db->Prepare(open.get());
            ASSERT_EQ(d().sqlite3_step(open->Statement()), SQLITE_ROW);
        }
        std::unique_ptr<TSQLiteSQLHandle> handle = db->CreateSQLHandle(c.sql);
        db->Prepare(handle.get());
        sqlite3_stmt *stmt = handle->Statement();
        QObject context;
        int result = -1;
        TSQLiteReadApart read(*db, std::move(handle), &context, [&](int rc) { result = rc; });
        // Under way: SQLite marks the statement busy once its step has begun.
        ASSERT_TRUE(testing_support::waitUntil([&] { return d().sqlite3_stmt_busy(stmt) != 0; }));
        read.Stop();
        ASSERT_TRUE(testing_support::waitUntil([&] { return result != -1; }, std::chrono::seconds(20)))
            << "Stop did not end the read";
        EXPECT_EQ(result, SQLITE_INTERRUPT);
        if (other) {
            d().sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
            d().sqlite3_close(other);
        }
        // The next statement of the connection, and the read left open, are not interrupted.
        EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1000"));
        if (open) {
            EXPECT_EQ(d().sqlite3_step(open->Statement()), SQLITE_ROW);
            EXPECT_EQ(d().sqlite3_column_int(open->Statement(), 0), 2);
        }
    }
}

// The SQL tab switches load_extension on for a run and off at its end, on the owning thread,
// while a grid's sort may still be reading apart a result that never ends: the switch has the
// read give way, instead of waiting inside the library for a step that never returns.
TEST_F(ReadApartTest, ASettingSwitchedMeanwhileHasTheReadGiveWay)
{
    std::unique_ptr<TSQLiteSQLHandle> handle = db->CreateSQLHandle(
        QStringLiteral("with recursive c(n) as (select 1 union all select n + 1 from c) select n from c order by n desc"));
    db->Prepare(handle.get());
    sqlite3_stmt *stmt = handle->Statement();
    QObject context;
    int result = -1;
    TSQLiteReadApart read(*db, std::move(handle), &context, [&](int rc) { result = rc; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return d().sqlite3_stmt_busy(stmt) != 0; }));
    {
        const testsupport::HangWatchdog watchdog("load_extension switched while a read apart steps",
                                                 std::chrono::seconds(30));
        db->SetSQLLoadExtensionEnabled(true);
        db->SetSQLLoadExtensionEnabled(false);
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return result != -1; }, std::chrono::seconds(20)));
    EXPECT_EQ(result, SQLITE_INTERRUPT);
    EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1000"));
}
