// A read whose first step runs on a thread of its own while the owning thread's loop turns (a
// grid's sort): Stop ends it, also where SQLite asks no progress question or waits for another
// connection's lock, and leaves nothing behind that would end the connection's next statement
// or a read of it left open beside it.
#include "HangWatchdog.h"
#include "TestSupport.h"
#include "TestPaths.h"
#include "Vmx.SQLite3.Backup.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.ReadApart.h"

#include <QFileInfo>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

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

// The rows a read keeps (Keep) are the statement's next rows after those it skipped, each value
// as SQLite stored it, and the statement goes on after them: by quote() and typeof() of the
// same rows read by limit and offset. Near the end, it keeps the rows there are, and the step
// after them is the end.
TEST_F(ReadApartTest, RowsKeptAreTheStatementsNextRowsAsStored)
{
    db->Execute(QStringLiteral("create table m(a integer primary key, b)"));
    db->Execute(QStringLiteral(
        "with recursive c(n) as (select 1 union all select n+1 from c limit 300) insert into m select n, "
        "case n % 7 when 0 then n when 1 then n * 1.5 when 2 then 'ü' || n when 3 then cast(printf('%04x', n) as blob) "
        "when 4 then null when 5 then zeroblob(0) else '' end from c"));
    const auto sqliteRow = [&](int offset) {
        return db->GetStringValue(
            QStringLiteral("select quote(b) || ' ' || typeof(b) from m order by a limit 1 offset %1").arg(offset));
    };
    std::unique_ptr<TSQLiteSQLHandle> judge = db->CreateSQLHandle(QStringLiteral("select quote(?1) || ' ' || typeof(?1)"));
    db->Prepare(judge.get());
    const auto copiedRow = [&](const TCopiedRow &row) {
        d().sqlite3_reset(judge->Statement());
        d().sqlite3_bind_value(judge->Statement(), 1, row.Value(1));
        EXPECT_EQ(d().sqlite3_step(judge->Statement()), SQLITE_ROW);
        return QString::fromUtf8(reinterpret_cast<const char *>(d().sqlite3_column_text(judge->Statement(), 0)));
    };
    for (const auto &[skip, keep, kept] : {std::tuple{100, 50, 50}, std::tuple{280, 50, 20}}) {
        SCOPED_TRACE(skip);
        std::unique_ptr<TSQLiteSQLHandle> handle = db->CreateSQLHandle(QStringLiteral("select a, b from m order by a"));
        db->Prepare(handle.get());
        QObject context;
        int result = -1;
        TSQLiteReadApart read(*db, std::move(handle), &context, [&](int rc) { result = rc; }, skip, keep);
        ASSERT_TRUE(testing_support::waitUntil([&] { return result != -1; }));
        std::unique_ptr<TSQLiteSQLHandle> taken = read.TakeHandle();
        EXPECT_EQ(taken->SteppedRows(), skip);
        for (int i = 0; i < kept; ++i) {
            ASSERT_TRUE(taken->HasRowsAhead()) << i;
            const TCopiedRow row = taken->TakeRowAhead();
            ASSERT_TRUE(row.Complete());
            EXPECT_EQ(copiedRow(row), sqliteRow(skip + i)) << "row " << skip + i;
        }
        EXPECT_FALSE(taken->HasRowsAhead());
        int pending = -1;
        if (kept == keep) {
            EXPECT_FALSE(taken->TakePendingStep(pending));
            ASSERT_EQ(d().sqlite3_step(taken->Statement()), SQLITE_ROW);
            EXPECT_EQ(d().sqlite3_column_int(taken->Statement(), 0), skip + keep + 1);
        } else {
            ASSERT_TRUE(taken->TakePendingStep(pending));
            EXPECT_EQ(pending, SQLITE_DONE);
        }
    }
}

// Work of the owning thread on a connection whose handle a read apart holds, stepping a result
// that never ends (a grid's sort): the SQL tab switching load_extension on for a run and off at
// its end, an extension loaded, the backup's check of the connection, and a key set or changed
// on an encrypted connection. Each has the read give way, instead of waiting inside the library
// for a step that never returns; the connection reads on afterwards.
namespace {

struct OwningThreadRoad
{
    const char *name;
    bool keyed;
    std::function<void(TDLSQLiteDatabaseExt &, const testing_support::TempDir &)> run;
};

class HandleRoadTest : public ::testing::TestWithParam<OwningThreadRoad>
{
};

// Raw keys spare the slow key derivation of the key-capable library.
const QByteArray kKey = "x'" + QByteArray(64, 'a') + "'";
const QByteArray kOtherKey = "x'" + QByteArray(64, 'b') + "'";

} // namespace

TEST_P(HandleRoadTest, HasAReadApartGiveWay)
{
    const OwningThreadRoad &road = GetParam();
    TSQLite3Driver cipher;
    TSQLite3Driver *driver = SQLite3Driver();
    if (road.keyed) {
        const QString library = testing_support::paths::cipherLibrary();
        ASSERT_TRUE(QFileInfo::exists(library)) << "run scripts/setup.sh";
        ASSERT_TRUE(cipher.sqlite3drv_load_library(library));
        driver = &cipher;
    } else {
        ASSERT_TRUE(driver->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    }
    testing_support::TempDir dir;
    TDLSQLiteDatabaseExt db(driver);
    db.SetFileName(dir.file(QStringLiteral("roads.db")));
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), road.keyed ? kKey : QByteArray());
    db.Execute(QStringLiteral("create table t(a integer primary key, b text)"));
    db.Execute(QStringLiteral("with recursive c(n) as (select 1 union all select n+1 from c limit 1000) "
                              "insert into t select n, 'row ' || n from c"));
    std::unique_ptr<TSQLiteSQLHandle> handle = db.CreateSQLHandle(
        QStringLiteral("with recursive c(n) as (select 1 union all select n + 1 from c) select n from c order by n desc"));
    db.Prepare(handle.get());
    sqlite3_stmt *stmt = handle->Statement();
    QObject context;
    int result = -1;
    TSQLiteReadApart read(db, std::move(handle), &context, [&](int rc) { result = rc; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return driver->sqlite3_stmt_busy(stmt) != 0; }));
    {
        const testsupport::HangWatchdog watchdog(std::string(road.name) + " while a read apart steps",
                                                 std::chrono::seconds(30));
        road.run(db, dir);
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return result != -1; }, std::chrono::seconds(20)));
    EXPECT_EQ(result, SQLITE_INTERRUPT);
    EXPECT_EQ(db.GetStringValue(QStringLiteral("select count(*) from t")), QStringLiteral("1000"));
}

INSTANTIATE_TEST_SUITE_P(
    ReadApartTest, HandleRoadTest,
    ::testing::Values(
        OwningThreadRoad{"load_extension switched", false,
                         [](TDLSQLiteDatabaseExt &db, const testing_support::TempDir &) {
                             db.SetSQLLoadExtensionEnabled(true);
                             db.SetSQLLoadExtensionEnabled(false);
                         }},
        OwningThreadRoad{"an extension loaded", false,
                         [](TDLSQLiteDatabaseExt &db, const testing_support::TempDir &) {
                             db.LoadExtension(testing_support::paths::testExtension(), QStringLiteral("taviro_test_ext_init"));
                             EXPECT_EQ(db.GetStringValue(QStringLiteral("select taviro_test_twice(21)")), QStringLiteral("42"));
                         }},
        OwningThreadRoad{"the backup's check", false,
                         [](TDLSQLiteDatabaseExt &db, const testing_support::TempDir &dir) {
                             CheckBackupPossible(db, dir.file(QStringLiteral("copy.db")));
                         }},
        OwningThreadRoad{"a key set on the open connection", true,
                         [](TDLSQLiteDatabaseExt &db, const testing_support::TempDir &) {
                             db.SetEncryptionKeys(QStringLiteral("main"), kOtherKey);
                         }},
        OwningThreadRoad{"the key changed", true,
                         [](TDLSQLiteDatabaseExt &db, const testing_support::TempDir &) {
                             db.ChangeEncryptionKey(QStringLiteral("main"), kOtherKey);
                         }}),
    [](const ::testing::TestParamInfo<OwningThreadRoad> &info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });
