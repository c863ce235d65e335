#include "Taviro.GenerateRandomData.h"
#include "Taviro.GridTools.h"

#include "TestSupport.h"
#include "WindowThreadTime.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Table.h"
#include "Vmx.ServiceFactory.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using taviro::TGenerateRandomData;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

class RandomDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(vmx::DefaultSQLiteLibrary)));
        db = std::make_unique<vmx::TDLSQLiteDatabase>(&driver);
        db->SetFileName(dir.file(q("data.db")));
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        // Every insert tried reaches the connection's listeners, run or refused.
        db->OnProfile = [this](vmx::TDLSQLiteDatabase *, const QString &sql, quint64) {
            if (sql.startsWith(q("insert or abort")))
                ++inserts;
        };
        db->AfterPrepare = [this](vmx::TDLSQLiteDatabase *, const QString &sql, int code) {
            if (code != 0 && sql.startsWith(q("insert or abort")))
                ++inserts;
        };
    }

    std::unique_ptr<TGenerateRandomData> generator(const char *table)
    {
        auto g = std::make_unique<TGenerateRandomData>(db.get(), q(table));
        g->Seed = 20261212;
        g->Show();
        return g;
    }
    // Count rows asked for as the dialog asks (Start), the dialog's own loop run until the
    // rows, made apart from this thread, are in; the rows inserted.
    static int generate(TGenerateRandomData &g, int count)
    {
        g.SetRecordCountText(QString::number(count));
        g.Start();
        EXPECT_TRUE(g.Generating()) << "Start waited for the rows";
        EXPECT_TRUE(testing_support::waitUntil([&] { return !g.Generating(); }, std::chrono::seconds(60)));
        return g.Inserted();
    }
    QString value(const char *sql) { return db->GetStringValue(q(sql)); }

    testing_support::TempDir dir;
    vmx::TSQLite3Driver driver;
    std::unique_ptr<vmx::TDLSQLiteDatabase> db;
    int inserts = 0;
};

TEST_F(RandomDataTest, EachColumnTypeGetsItsKindOfValue)
{
    db->Execute(q("create table r(v varchar(7), t text, m memo, b blob, g graphic, flag boolean, f float, "
                  "c currency, n integer, d date, tm time, dt datetime, u guid, "
                  "gen integer generated always as (n + 1))"));
    auto g = generator("r");
    EXPECT_EQ(generate(*g, 40), 40);
    EXPECT_TRUE(g->DataModified());
    // Each line: a condition every row must meet.
    const char *checks[] = {
        "length(v) = 7 and v not glob '*[^a-z]*'",
        "length(t) > 0 and t not glob '*[^a-z]*'",
        "length(m) = 100 and m not glob '*[^a-z]*'",
        "typeof(b) = 'text' and length(b) = 10000 and typeof(g) = 'text' and length(g) = 10000",
        "flag in (0, 1)",
        "f between 0 and 9999.99 and abs(f * 100 - round(f * 100)) < 1e-6",
        "c between 0 and 9999.99 and abs(c * 100 - round(c * 100)) < 1e-6",
        "typeof(n) = 'integer' and n between 0 and 999999 and gen = n + 1",
        "d is not null and tm is not null and dt is not null",
        "(typeof(u) = 'blob' and length(u) = 16) or length(u) between 36 and 38",
    };
    for (const char *check : checks)
        EXPECT_EQ(db->GetStringValue(QStringLiteral("select count(*) from r where not (%1)").arg(q(check))), q("0"))
            << check;
    // Uniform values are not all alike.
    EXPECT_GT(value("select count(distinct flag) from r").toInt(), 1);
    EXPECT_GT(value("select count(distinct n) from r").toInt(), 30);
    EXPECT_TRUE(g->ProgressText().startsWith(q("Generating... 40/40  Time: "))) << g->ProgressText().toStdString();
    EXPECT_TRUE(g->ProgressText().endsWith(q(" ms")));
}

TEST_F(RandomDataTest, ReplaceTableKeepsItsRowsAndTheirChildren)
{
    db->Execute(q("pragma foreign_keys = on;"
                  "create table p(id integer primary key, code varchar(1) unique on conflict replace);"
                  "create table c(p integer references p(id) on delete cascade);"
                  "insert into p values (1000001, 'q'); insert into c values (1000001)"));
    auto g = generator("p");
    // One letter can take 26 values; the 26th is taken already, so at most 25 rows go in and
    // every later pass fails until the failures pass three times the count.
    const int inserted = generate(*g, 40);
    EXPECT_EQ(inserted, 25);
    EXPECT_EQ(inserts, 25 + 3 * 40 + 1);
    EXPECT_EQ(value("select code from p where id = 1000001"), q("q"));
    EXPECT_EQ(value("select count(*) from c"), q("1"));
    EXPECT_EQ(value("select count(distinct code) from p"), q("26"));
    EXPECT_EQ(db->SavepointCount(), 0);
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(RandomDataTest, TableThatRefusesEveryRowStopsAfterAHundredFailures)
{
    db->Execute(q("create table nope(a integer check (0))"));
    // The whole run inside a transaction of the user's: it stays open, its savepoints as they were.
    db->Execute(q("begin; savepoint mine"));
    auto g = generator("nope");
    EXPECT_EQ(generate(*g, 1000), 0);
    EXPECT_EQ(inserts, 100);
    EXPECT_FALSE(g->DataModified());
    // The reason comes with the failure: here the CHECK that refused the first row.
    EXPECT_TRUE(g->ProgressText().startsWith(q("Unable to generate random data. "))) << g->ProgressText().toStdString();
    EXPECT_TRUE(g->ProgressText().contains(q("CHECK constraint failed"))) << g->ProgressText().toStdString();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(db->SavepointCount(), 1);
    EXPECT_EQ(db->Savepoints(0), q("mine"));
    db->Execute(q("commit"));

    // A child table whose parent holds no rows: every row breaks the foreign key.
    db->Execute(q("pragma foreign_keys = on; create table parent(id integer primary key);"
                  "create table child(p integer not null references parent(id))"));
    auto child = generator("child");
    EXPECT_EQ(generate(*child, 10), 0);
    EXPECT_TRUE(child->ProgressText().startsWith(q("Unable to generate random data. ")))
        << child->ProgressText().toStdString();
    EXPECT_TRUE(child->ProgressText().contains(q("FOREIGN KEY constraint failed"))) << child->ProgressText().toStdString();
    EXPECT_EQ(value("select count(*) from child"), q("0"));
}

TEST_F(RandomDataTest, TransactionLostOnTheWayStopsTheRun)
{
    // A row refused by rolling back the whole transaction, as SQLite does after some disk
    // failures: what came before is gone, and the run must not go on outside any transaction.
    db->Execute(q("create table t(a integer);"
                  "create trigger gone before insert on t when (select count(*) from t) >= 50 "
                  "begin select raise(rollback, 'the disk went away'); end"));
    auto g = generator("t");
    EXPECT_EQ(generate(*g, 500), 50);
    EXPECT_EQ(inserts, 51);
    EXPECT_TRUE(g->ProgressText().startsWith(q("Generation stopped, nothing was kept: "))) << g->ProgressText().toStdString();
    EXPECT_TRUE(g->ProgressText().contains(q("the disk went away")));
    EXPECT_EQ(value("select count(*) from t"), q("0"));
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->SavepointCount(), 0);
}

// Cancel, given as the first hundred rows are reported, ends a run of ten million rows at a
// hundredth row; the rows made until then stay, and the dialog says how many.
TEST_F(RandomDataTest, CancelIsNoticedAtTheNextHundredRows)
{
    db->Execute(q("create table t(a integer, b text)"));
    auto g = generator("t");
    std::vector<int> seen;
    g->OnProgress = [&] {
        seen.push_back(g->ProgressPosition());
        EXPECT_EQ(g->StartCaption(), q("Cancel"));
        EXPECT_FALSE(g->CloseEnabled());
        if (seen.size() == 1)
            g->Start();
    };
    const int inserted = generate(*g, 10000000);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 100);
    EXPECT_GT(inserted, 0);
    EXPECT_LT(inserted, 10000000);
    EXPECT_EQ(inserted % 100, 0);
    EXPECT_EQ(value("select count(*) from t"), QString::number(inserted));
    EXPECT_TRUE(g->ProgressText().startsWith(QStringLiteral("Generating... %1/10000000  Time: ").arg(inserted)))
        << g->ProgressText().toStdString();
    EXPECT_EQ(g->StartCaption(), q("Start"));
    EXPECT_TRUE(g->CloseEnabled());
    EXPECT_EQ(db->SavepointCount(), 0);
    EXPECT_FALSE(db->InTransaction());
}

// While the rows are made the window's thread keeps away from the connection's handle, which
// the run steps: a read it makes meanwhile waits at most for one row's insert, and the window
// answers a queued call within 100 ms of its own time.
TEST_F(RandomDataTest, TheWindowAnswersWhileRowsAreMade)
{
    db->Execute(q("create table t(a integer, b text)"));
    auto g = generator("t");
    const testsupport::TWindowThreadTime windowTime;
    double longestMs = 0;
    int served = 0;
    g->OnProgress = [&] {
        windowTime.Post(g.get(), [&](double waitedMs) {
            longestMs = std::max(longestMs, waitedMs);
            ++served;
        });
    };
    EXPECT_EQ(generate(*g, 200000), 200000);
    EXPECT_GT(served, 10);
    EXPECT_LT(longestMs, 100);
    EXPECT_EQ(value("select count(*) from t"), q("200000"));
}

TEST_F(RandomDataTest, CountTextEnablesStartAndIsKeptOnClose)
{
    db->Execute(q("create table t(a integer)"));
    auto g = generator("t");
    EXPECT_EQ(g->RecordCountText(), q("100"));
    const struct
    {
        const char *text;
        bool enabled;
        int kept;
    } cases[] = {{"25", true, 25}, {"0", false, 0}, {"-3", false, -3}, {"abc", false, 0}, {"", false, 0}};
    for (const auto &c : cases) {
        g->SetRecordCountText(q(c.text));
        EXPECT_EQ(g->StartEnabled(), c.enabled) << c.text;
        g->Close();
        EXPECT_EQ(g->RandomRecordCount, c.kept) << c.text;
    }
    g->SetRecordCountText(q("abc"));
    g->Start();
    EXPECT_EQ(value("select count(*) from t"), q("0"));
}

// ---- cells set to one value --------------------------------------------------------------

class SetCellsTest : public RandomDataTest
{
protected:
    void SetUp() override
    {
        RandomDataTest::SetUp();
        db->Execute(q("create table t(id integer primary key, a text, b integer check (b < 100 or id = 1));"
                      "insert into t values (1, 'x', 1), (2, 'y', 2), (3, 'z', 3)"));
        table = std::make_unique<vmx::TDLTable>();
        table->SetDatabase(db.get());
        table->SetTableName(q("t"));
        table->Open();
        for (int id = 1; id <= 3; ++id) {
            table->First();
            while (table->FieldByName(q("id"))->AsInteger() != id)
                table->Next();
            marks[id] = table->GetBookmark();
        }
    }
    QString rows() { return value("select group_concat(id || ':' || ifnull(a, 'NULL') || ':' || b, ' ') from t"); }

    std::unique_ptr<vmx::TDLTable> table;
    vmx::TBookmark marks[4];
};

TEST_F(SetCellsTest, SelectedCellsTakeTheValueInsideOneSavepoint)
{
    taviro::SetCells(table.get(), db.get(), {marks[1], marks[3]}, {q("a"), q("b")}, vmx::Value(qint64(7)));
    EXPECT_EQ(rows(), q("1:7:7 2:y:2 3:7:7"));
    taviro::SetCells(table.get(), db.get(), {marks[2]}, {q("a")}, vmx::Value::null());
    EXPECT_EQ(rows(), q("1:7:7 2:NULL:2 3:7:7"));
    EXPECT_EQ(db->SavepointCount(), 0);
    EXPECT_FALSE(db->InTransaction());
}

// Rows far apart in a long table, each in a window of its own: every one is found and set
// (each post leaves the bookmarks taken before it to find their row again), and the dataset
// shows the new values afterwards.
TEST_F(SetCellsTest, RowsAcrossManyWindowsAreEachSetAndShown)
{
    db->Execute(q("with recursive n(i) as (select 4 union all select i + 1 from n where i < 3000) "
                  "insert into t(id, a, b) select i, 'r' || i, 0 from n"));
    table->Refresh();
    QList<vmx::TBookmark> chosen;
    std::vector<int> ids;
    table->First();
    for (int row = 0; !table->Eof(); ++row, table->Next())
        if (row % 7 == 0 || row == 2999) {
            chosen << table->GetBookmark();
            ids.push_back(int(table->FieldByName(q("id"))->AsInteger()));
        }
    ASSERT_EQ(ids.back(), 3000);
    taviro::SetCells(table.get(), db.get(), chosen, {q("a")}, vmx::Value(q("set")));
    EXPECT_EQ(value("select count(*) from t where a = 'set'"), QString::number(chosen.size()));
    EXPECT_EQ(value("select count(*) from t where a = 'set' and ((id - 1) % 7 = 0 or id = 3000)"),
              QString::number(chosen.size()));
    int shown = 0;
    for (table->First(); !table->Eof(); table->Next())
        shown += table->FieldByName(q("a"))->AsString() == q("set");
    EXPECT_EQ(shown, chosen.size());
}

TEST_F(SetCellsTest, FailingRowUndoesEveryChange)
{
    const QString before = rows();
    // Alone: the whole transaction the savepoint began is rolled back, the first row's change
    // with it.
    EXPECT_NE(testing_support::exceptionMessage([&] {
                  taviro::SetCells(table.get(), db.get(), {marks[1], marks[2], marks[3]}, {q("b")},
                                   vmx::Value(qint64(500)));
              }),
              q("<no exception>"));
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->SavepointCount(), 0);

    // Inside the user's transaction: back to the savepoint, which is released; the user's own
    // change before it stays.
    db->Execute(q("begin; update t set a = 'mine' where id = 1"));
    EXPECT_NE(testing_support::exceptionMessage([&] {
                  taviro::SetCells(table.get(), db.get(), {marks[1], marks[2]}, {q("b")}, vmx::Value(qint64(500)));
              }),
              q("<no exception>"));
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(db->SavepointCount(), 0);
    EXPECT_EQ(rows(), q("1:mine:1 2:y:2 3:z:3"));
    db->Execute(q("commit"));
    // The dataset shows what the table holds.
    table->First();
    EXPECT_EQ(table->FieldByName(q("a"))->AsString(), q("mine"));
}

TEST_F(SetCellsTest, TypedValueIsReadAndRememberedForNextTime)
{
    auto settings = vmx::KeyValueSettings();
    ASSERT_TRUE(settings);
    settings->SetValues(q("LastSetCellValue"), q("'before'"));
    QString offered;
    const auto answer = [&](const char *typed) {
        return [&offered, typed](QString &text) {
            offered = text;
            text = q(typed);
            return true;
        };
    };
    EXPECT_TRUE(taviro::SetCellsToValue(table.get(), db.get(), {marks[1]}, {q("a")}, answer("'0042'")));
    EXPECT_EQ(offered, q("'before'"));
    EXPECT_EQ(value("select a || ':' || typeof(a) from t where id = 1"), q("0042:text"));
    EXPECT_TRUE(taviro::SetCellsToValue(table.get(), db.get(), {marks[2]}, {q("b")}, answer("null")));
    EXPECT_EQ(offered, q("'0042'"));
    EXPECT_EQ(value("select typeof(b) from t where id = 2"), q("null"));
    EXPECT_TRUE(taviro::SetCellsToValue(table.get(), db.get(), {marks[3]}, {q("a")}, answer("x'4142'")));
    // The bytes, written through a text column's field.
    EXPECT_EQ(value("select a from t where id = 3"), q("AB"));
    EXPECT_FALSE(taviro::SetCellsToValue(table.get(), db.get(), {marks[3]}, {q("a")}, [](QString &) { return false; }));
    EXPECT_EQ(settings->GetValues(q("LastSetCellValue")), q("x'4142'"));
}

} // namespace
