// The script runner compiles the one statement a piece of the script holds; a piece in which
// SQLite reads a second statement runs none of it.
#include "TestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.ScriptRunner.h"

#include <gtest/gtest.h>

using namespace vmx;

TEST(ScriptRunner, APieceInWhichSQLiteReadsASecondStatementRunsNoneOfIt)
{
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    TDLSQLiteDatabase db;
    db.SetFileName(QStringLiteral(":memory:"));
    db.Open();
    db.Execute(QStringLiteral("create table t(a)"));
    db.Execute(QStringLiteral("insert into t values (1), (2)"));
    TSQLiteScriptRunner runner(db);
    const struct
    {
        const char *piece;
        bool compiles;
    } cases[] = {
        {"delete from t where a = 1; delete from t", false},
        // A no-break space is no blank to SQLite: what follows it is read, and refused.
        {"delete from t where a = 1;\u00a0delete from t", false},
        {"delete from t where a = 1\u00a0", false},
        {"select 1; -- a comment only", true},
        {"select 1; /* a comment */ \t\n", true},
        {"select 1;", true},
        {"select 1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.piece);
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(runner.Compile(QString::fromUtf8(c.piece), statement), c.compiles);
        EXPECT_EQ(statement != nullptr, c.compiles);
        if (!c.compiles) {
            EXPECT_NE(runner.Error(), nullptr);
        }
        runner.Finalize(statement);
    }
    EXPECT_EQ(db.GetStringValue(QStringLiteral("select group_concat(a) from t")), QStringLiteral("1,2"));
}
