#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.SQLDataSet.h"
#include "Vmx.SQLite3.Table.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <QScopeGuard>

#include <numeric>
#include <random>

#include <set>

#include <algorithm>
#include <functional>
#include <iterator>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// Ticks only when the test says so, against a clock the test sets.
class ManualScheduler : public IRepeatScheduler
{
public:
    void Every(int, std::function<bool()> Tick) override { tick = std::move(Tick); }
    std::function<bool()> tick;
};

class SQLDataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
        auto scheduler = std::make_unique<ManualScheduler>();
        sched = scheduler.get();
        db = std::make_unique<TDLSQLiteDatabase>(nullptr, std::move(scheduler), [n = now] { return *n; });
        db->SetFileName(dir.file(q("test.db")));
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        db->BeforePrepare = [this](TDLSQLiteDatabase *, const QString &sql) { prepared.append(sql); };
    }

    void exec(const char *sql) { db->Execute(q(sql)); }

    // Runs the insert, bound with i and a text, for i = 1 .. count in one transaction.
    void fillRows(const char *insert, const char *text, int count)
    {
        exec("begin");
        for (int i = 1; i <= count; ++i)
            db->Execute(q(insert), {Value(i), Value(q(text).arg(i))});
        exec("commit");
    }

    // A table n(id) holding 1 .. count.
    void makeNumbers(int count)
    {
        exec("create table n(id integer, label text)");
        fillRows("insert into n values(?, ?)", "row %1", count);
    }

    std::unique_ptr<TDLSQLDataSet> open(const QString &sql, bool allowPreprocess = true)
    {
        auto ds = std::make_unique<TDLSQLDataSet>();
        ds->SetDatabase(db.get());
        ds->AllowPreprocess = allowPreprocess;
        ds->SetSQLStr(sql);
        ds->Open();
        return ds;
    }

    int prepareCount(const QString &sql) const { return int(prepared.count(sql)); }

    // Records the windows the store asks for.
    std::vector<qint64> watchLoads(TDLSQLDataSet &ds)
    {
        auto *store = dynamic_cast<TDLBufferedData *>(ds.RecordStore());
        EXPECT_NE(store, nullptr);
        auto inner = store->OnLoadRecords;
        store->OnLoadRecords = [this, inner](TDLBufferedData *sender, qint64 offset, qint64 limit) {
            loads.push_back(offset);
            inner(sender, offset, limit);
        };
        return loads;
    }

    qint64 idAt(TDLSQLDataSet &ds, int position)
    {
        TDLRecData *rec = ds.RecordStore()->GetItems(position);
        if (!rec)
            return -1;
        bool has = false;
        return ds.ReadRecordValue(rec, ds.FieldByName(q("id")), has).toInt64();
    }

    // A table w(id, v, d) holding 1 .. count with rowid keys.
    void makeKeyedRows(int count)
    {
        exec("create table w(id integer primary key, v text, d text default 'dflt')");
        fillRows("insert into w(id, v) values(?, ?)", "v%1", count);
    }

    static std::vector<qint64> idRange(qint64 first, qint64 last, std::vector<qint64> extra)
    {
        for (qint64 i = first; i <= last; ++i)
            extra.push_back(i);
        return extra;
    }

    // Scrolls First..Eof: each expected id shows exactly once and nothing else shows.
    void expectEveryIdOnce(TDLSQLDataSet &ds, std::vector<qint64> expected)
    {
        std::vector<qint64> seen;
        for (ds.First(); !ds.Eof(); ds.Next())
            seen.push_back(ds.FieldByName(q("id"))->AsLargeInt());
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        std::vector<qint64> missing, extra;
        std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(), std::back_inserter(missing));
        std::set_difference(seen.begin(), seen.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
        EXPECT_TRUE(extra.empty()) << extra.size() << " extra or twice, first " << extra.front();
    }

    testing_support::TempDir dir;
    std::shared_ptr<qint64> now = std::make_shared<qint64>(10000);
    ManualScheduler *sched = nullptr;
    std::unique_ptr<TDLSQLiteDatabase> db;
    QStringList prepared;
    std::vector<qint64> loads;
};

// ---- Editability -----------------------------------------------------------------------------

TEST_F(SQLDataSetTest, EditabilityMatrix)
{
    exec("create table t(a integer, b text)");
    exec("create table pk(id integer primary key, v text)");
    exec("create table wr(k text primary key, v text) without rowid");
    exec("create table rr(rowid text, _rowid_ text, x)");
    exec("create table j(a, c)");
    exec("create view v1 as select a, b from t");
    exec("create view v2 as select a, b from t");
    exec("create trigger v2_update instead of update on v2 begin update t set b = new.b where a = old.a; end");
    exec("insert into t values(1, 'x')");
    exec("insert into pk values(1, 'x')");
    exec("insert into wr values('k', 'x')");
    exec("insert into rr values('r', 'q', 1)");
    exec("insert into j values(1, 2)");

    struct Case
    {
        const char *sql;
        bool preprocess;
        bool editable;
        const char *keyFields;
        const char *originKeyFields;
    };
    const Case cases[] = {
        {"select * from main.t", true, true, "taviro.main_t_rowid_0", "rowid"},
        {"select * from t", false, false, "", ""},
        {"select rowid, a from t", false, true, "rowid", "rowid"},
        {"select * from pk", false, true, "[id]", "[id]"},
        {"select v from pk", false, false, "", ""},
        {"select * from pk", true, true, "taviro._pk_rowid_0", "rowid"},
        {"select * from rr", true, true, "taviro._rr_rowid_0", "oid"},
        {"select * from wr", true, true, "[k]", "[k]"},
        {"select v from wr", true, false, "", ""},
        {"select * from t join j on t.a = j.a", true, false, "", ""},
        {"select a + 1 from t", true, false, "", ""},
        {"select a, b from t where a > 0", true, true, "taviro._t_rowid_0", "rowid"},
        {"select * from sqlite_master", true, false, "", ""},
        // A view takes edits only through its INSTEAD OF triggers.
        {"select * from v1", true, false, "[a];[b]", "[a];[b]"},
        {"select * from v2", true, true, "[a];[b]", "[a];[b]"},
        {"select a as x, b from v2", true, true, "[x];[b]", "[x];[b]"},
        {"select a, a + 1 from v1", true, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        auto ds = open(q(c.sql), c.preprocess);
        EXPECT_EQ(ds->CanModify(), c.editable);
        EXPECT_EQ(ds->KeyFieldNames(), q(c.keyFields));
        EXPECT_EQ(ds->OriginKeyFieldNames(), q(c.originKeyFields));
        EXPECT_FALSE(ds->IsEmpty());
        // Only the added rowid column is hidden, and it holds the row's rowid.
        for (const auto &f : ds->Fields()) {
            EXPECT_EQ(!f->Visible(), f->FieldName().startsWith(q("taviro.")));
            if (!f->Visible()) {
                EXPECT_EQ(f->AsLargeInt(), 1);
            }
        }
    }
}

TEST_F(SQLDataSetTest, RowIDRewriteNamesEveryColumnAndAddsTheHiddenOne)
{
    exec("create table t(a integer, b text)");
    exec("insert into t values(7, 'x')");
    auto ds = open(q("select * from main.t"));
    EXPECT_EQ(ds->CurrentSQL(),
              q("select [main].[t].[a] [a], [main].[t].[b] [b], [main].[t].[rowid] [taviro.main_t_rowid_0] from main.t"));
    TField *hidden = ds->FieldByName(q("taviro.main_t_rowid_0"));
    EXPECT_FALSE(hidden->Visible());
    EXPECT_EQ(hidden->DataType(), ftLargeint);
    EXPECT_TRUE(ds->FieldDefs().Find(q("taviro.main_t_rowid_0"))->Attributes & faHiddenCol);
    EXPECT_EQ(ds->FieldCount(), 3);

    // Without the rewrite the statement runs as written.
    auto plain = open(q("select * from main.t"), false);
    EXPECT_EQ(plain->CurrentSQL(), q("select * from main.t"));
    EXPECT_EQ(plain->FieldCount(), 2);
}

TEST(HiddenRowIDColumn, NameKeepsLettersDigitsUnderscoresAndNonASCII)
{
    EXPECT_EQ(HiddenRowIDColumnName(q("main"), q("t"), 0), q("taviro.main_t_rowid_0"));
    EXPECT_EQ(HiddenRowIDColumnName(q("my db"), q("a.b-c_ü 1"), 2), q("taviro.mydb_abc_ü1_rowid_2"));
}

TEST_F(SQLDataSetTest, DuplicateResultNamesBecomeUniqueFieldNames)
{
    exec("create table t(a, b)");
    exec("insert into t values(1, 2)");
    auto ds = open(q("select a, b as a, a from t"));
    ASSERT_GE(ds->FieldCount(), 3);
    EXPECT_EQ(ds->Fields()[0]->FieldName(), q("a"));
    EXPECT_EQ(ds->Fields()[1]->FieldName(), q("a_1"));
    EXPECT_EQ(ds->Fields()[2]->FieldName(), q("a_2"));
    EXPECT_EQ(ds->Fields()[1]->AsInteger(), 2);
}

TEST_F(SQLDataSetTest, GeneratedColumnIsReadOnly)
{
    exec("create table g(a integer, b integer generated always as (a * 2))");
    exec("insert into g(a) values(4)");
    auto ds = open(q("select * from g"));
    EXPECT_TRUE(ds->CanModify());
    EXPECT_FALSE(ds->FieldByName(q("a"))->ReadOnly());
    EXPECT_TRUE(ds->FieldByName(q("b"))->ReadOnly());
    EXPECT_EQ(ds->FieldByName(q("b"))->AsInteger(), 8);
}

TEST_F(SQLDataSetTest, TwoStatementsRunAndTheDataSetShowsTheSecond)
{
    exec("create table t(a)");
    auto ds = open(q("insert into t values(5); select a * 10 as x from t"));
    EXPECT_EQ(ds->FieldByName(q("x"))->AsInteger(), 50);
    EXPECT_EQ(db->GetStringValue(q("select count(*) from t")), q("1"));
}

TEST_F(SQLDataSetTest, ColumnsAreTracedToTheirTables)
{
    exec("create table p(a, b)");
    exec("create table r(b, c)");
    struct Case
    {
        const char *sql;
        std::vector<std::pair<int, const char *>> columns; // table index, column name
        const char *finalNames;
    };
    const Case cases[] = {
        // An unqualified star over a join: every table's columns, table by table.
        {"select * from p, r", {{0, "a"}, {0, "b"}, {1, "b"}, {1, "c"}}, "a,b,b_1,c"},
        {"select r.* from p, r", {{1, "b"}, {1, "c"}}, "b,c"},
        {"select c, a from p, r", {{1, "c"}, {0, "a"}}, "c,a"},
        // A column two tables have belongs to the first of them.
        {"select b from p join r using(b)", {{0, "b"}}, "b"},
        {"select x.a as k, y.c from p x, r y", {{0, "a"}, {1, "c"}}, "k,c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        TFieldInfoRecs fields;
        TTableInfoRecs tables;
        TSQLiteRecordLoader(db.get()).GetFieldInfoFromSQL(q(c.sql), fields, tables, nullptr);
        ASSERT_EQ(fields.size(), c.columns.size());
        QStringList finalNames;
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].TableIndex, c.columns[i].first);
            EXPECT_EQ(fields[i].FieldName, q(c.columns[i].second));
            finalNames.append(fields[i].FinalName);
        }
        EXPECT_EQ(finalNames.join(u','), q(c.finalNames));
    }
    // An expression column has no table: the analysis gives up.
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    TSQLiteRecordLoader loader(db.get());
    EXPECT_NE(exceptionMessage([&] { loader.GetFieldInfoFromSQL(q("select a + 1 from p"), fields, tables, nullptr); }),
              q("<no exception>"));
}

TEST_F(SQLDataSetTest, TracingFailuresOfAnotherKindAreReportedNotHiddenAsReadOnly)
{
    exec("create table p(id integer primary key, a text)");
    exec("insert into p values(1, 'x')");
    // A statement that cannot be traced opens as written, read-only.
    auto untraced = open(q("select a + 1 from p"));
    EXPECT_FALSE(untraced->CanModify());
    // A locked file while the columns are traced is no property of the statement: opening
    // read-only would hide it. Tracing is what compiles texts other than the statement first.
    bool refused = false;
    db->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &sql) {
        if (sql != q("select * from p") && !std::exchange(refused, true))
            throw ESQLiteException(q("database is locked"), SQLITE_BUSY);
    };
    EXPECT_EQ(exceptionMessage([&] { open(q("select * from p")); }), q("database is locked"));
    db->BeforePrepare = nullptr;
    EXPECT_TRUE(open(q("select * from p"))->CanModify());
}

TEST_F(SQLDataSetTest, FieldDefinitionsFromDeclaredTypes)
{
    exec("create table ft(a varchar(20), b text, c integer, d blob, e)");
    exec("insert into ft values('x', 'y', 1, x'00', null)");
    auto ds = open(q("select * from ft"), false);
    struct Case
    {
        const char *name;
        TFieldType type;
        int size;
        const char *fullType;
        const char *type2;
    };
    const Case cases[] = {
        {"a", ftWideString, 20, "varchar(20)", "varchar"},
        // SQLite reports the standard type names in capitals.
        {"b", ftWideMemo, 0, "TEXT", "TEXT"},
        {"c", ftLargeint, 0, "INTEGER", "INTEGER"},
        {"d", ftBlob, 0, "BLOB", "BLOB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *def = dynamic_cast<TSQLiteFieldDef *>(ds->FieldDefs().Find(q(c.name)));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->DataType, c.type);
        EXPECT_EQ(def->Size, c.size);
        EXPECT_EQ(def->FullSQLType, q(c.fullType));
        EXPECT_EQ(def->SQLType, q(c.type2));
        EXPECT_EQ(ds->FieldByName(q(c.name))->DataType(), c.type);
    }
    EXPECT_EQ(ds->GetDeclaredType(ds->FieldByName(q("a"))), q("varchar(20)"));
    // Declared types are read only for a result traced to one table.
    auto untraced = open(q("select a, c + 1 as c1 from ft"));
    EXPECT_EQ(untraced->GetDeclaredType(untraced->FieldByName(q("a"))), QString());
}

// ---- Paging ----------------------------------------------------------------------------------

TEST_F(SQLDataSetTest, PagingOverTwoThousandRowsContinuesOneStatement)
{
    makeNumbers(2000);
    auto ds = open(q("select id from n"), false);
    // Until the end is reached the count is twice the rows seen.
    EXPECT_EQ(ds->LastRecNo(), 512);
    EXPECT_EQ(ds->RecordCount(), 1024);
    EXPECT_FALSE(ds->ValidRecordCount());
    watchLoads(*ds);
    const int preparedAtOpen = prepareCount(ds->CurrentSQL());
    qint64 expected = 1;
    while (!ds->Eof()) {
        ASSERT_EQ(ds->FieldByName(q("id"))->AsLargeInt(), expected);
        ++expected;
        ds->Next();
    }
    EXPECT_EQ(expected, 2001);
    EXPECT_EQ(loads, (std::vector<qint64>{512, 1024, 1536}));
    EXPECT_TRUE(ds->ValidRecordCount());
    EXPECT_EQ(ds->RecordCount(), 2000);
    // Pages in sequence step on from where the last one stopped: no statement is prepared again.
    EXPECT_EQ(prepareCount(ds->CurrentSQL()), preparedAtOpen);
}

TEST_F(SQLDataSetTest, PageThreeFirstStepsOverTheRowsBeforeIt)
{
    makeNumbers(2000);
    auto ds = open(q("select id from n"), false);
    watchLoads(*ds);
    const int preparedAtOpen = prepareCount(ds->CurrentSQL());
    EXPECT_EQ(idAt(*ds, 1024), 1025);
    EXPECT_EQ(loads, (std::vector<qint64>{1024}));
    auto *store = dynamic_cast<TDLBufferedData *>(ds->RecordStore());
    EXPECT_EQ(store->Offset(), 1024);
    EXPECT_EQ(store->LoadedCount(), 512);
    EXPECT_EQ(idAt(*ds, 1535), 1536);
    // A jump restarts the statement.
    EXPECT_EQ(prepareCount(ds->CurrentSQL()), preparedAtOpen + 1);
}

// A screen of rows moving down a sorted result, as the grid holds them, past the end of the
// window: the window moves to the screen's first row, keeps the rows it shares with the one
// before (the same records, at their numbers) and reads the rows after them where the fetch
// statement stands: the result is sorted once.
// Once the connection reset the statement left idle, and after another connection's commit,
// the window is read whole again, and holds SQLite's rows at their places as they are then.
TEST_F(SQLDataSetTest, AScreenMovingDownASortedResultReadsOnWhereTheStatementStands)
{
    makeKeyedRows(3000);
    auto ds = open(q("select id, v from w order by v desc"));
    auto *store = dynamic_cast<TDLBufferedData *>(ds->RecordStore());
    ASSERT_NE(store, nullptr);
    watchLoads(*ds);
    const QString inOrder = q("select group_concat(id) from (select id from w order by v desc)");
    QStringList expected = db->GetStringValue(inOrder).split(u',');
    const auto showScreen = [&](int top) {
        std::vector<int> screen(20);
        std::iota(screen.begin(), screen.end(), top);
        ASSERT_TRUE(store->EnsureHeld(screen)) << top;
        for (const int position : screen) {
            ASSERT_TRUE(store->Holds(position)) << position;
            ASSERT_EQ(QString::number(idAt(*ds, position)), expected[position]) << position;
            ASSERT_EQ(store->GetItems(position)->Index(), position + 1) << position;
        }
    };
    // The statement the open ran goes on: the result is sorted once.
    int top = 0, slides = 0;
    for (; top + 20 <= 1500; top += 20) {
        // The screen's first row, held while its last is not: the window moves to it.
        TDLRecData *shared = store->Holds(top) && !store->Holds(top + 19) ? store->GetItems(top) : nullptr;
        showScreen(top);
        if (shared) {
            ++slides;
            ASSERT_EQ(store->GetItems(top), shared) << "a record the windows share, read again at " << top;
        }
    }
    EXPECT_EQ(slides, 2);
    EXPECT_TRUE(loads.empty()) << testing::PrintToString(loads);
    EXPECT_EQ(prepareCount(ds->CurrentSQL()), 1) << prepared.join(u'\n').toStdString();

    // Reset while idle: the next window is read whole, the statement stepped again from its
    // first row; then it reads on again.
    *now += 1500;
    sched->tick();
    ASSERT_EQ(db->LastLockTime(), 0);
    loads.clear();
    for (const int end = top + 600; top + 20 <= end; top += 20)
        showScreen(top);
    EXPECT_EQ(loads, (std::vector<qint64>{1500}));

    // Another connection deletes rows shown and rows not yet shown, and moves one to the top.
    *now += 1500;
    sched->tick();
    auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
    other->SetFileName(db->FileName());
    other->Open();
    other->Execute(q("delete from w where id in (%1, %2)").arg(expected[top - 5], expected[top + 200]));
    other->Execute(q("update w set v = 'z' where id = %1").arg(expected[top + 300]));
    expected = db->GetStringValue(inOrder).split(u',');
    loads.clear();
    const int windowEnd = store->Offset() + store->LoadedCount();
    while (top < windowEnd)
        top += 20;
    showScreen(top);
    EXPECT_EQ(loads, (std::vector<qint64>{top}));
    for (top += 20; top + 20 <= int(expected.size()); top += 20)
        showScreen(top);
    EXPECT_EQ(loads.size(), 1u);
}

// With a write-ahead log another connection commits while the fetch statement still stands
// in its rows: the screen moving on reads on in the rows as the statement sees them, those it
// read before, so that none shows twice and none is skipped among the rows shown.
TEST_F(SQLDataSetTest, AScreenMovingDownAfterACommitBesideTheStatementShowsEachRowOnce)
{
    exec("pragma journal_mode = wal");
    makeKeyedRows(3000);
    auto ds = open(q("select id, v from w order by v desc"));
    auto *store = dynamic_cast<TDLBufferedData *>(ds->RecordStore());
    ASSERT_NE(store, nullptr);
    const QStringList before = db->GetStringValue(q("select group_concat(id) from (select id from w order by v desc)")).split(u',');
    auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
    other->SetFileName(db->FileName());
    other->Open();
    QStringList shown;
    for (int top = 0; top + 20 <= 2000; top += 20) {
        if (top == 600) {
            // A row shown and a row not yet shown go; one not yet shown moves to the top.
            other->Execute(q("delete from w where id in (%1, %2)").arg(before[590], before[1500]));
            other->Execute(q("update w set v = 'z' where id = %1").arg(before[1700]));
        }
        std::vector<int> screen(20);
        std::iota(screen.begin(), screen.end(), top);
        ASSERT_TRUE(store->EnsureHeld(screen)) << top;
        for (const int position : screen)
            shown << QString::number(idAt(*ds, position));
    }
    EXPECT_EQ(shown, before.mid(0, 2000));
}

TEST_F(SQLDataSetTest, ResetWhileIdleThenTheNextPageStillReadsTheRightRows)
{
    makeNumbers(2000);
    auto ds = open(q("select id from n"), false);
    watchLoads(*ds);
    const int preparedAtOpen = prepareCount(ds->CurrentSQL());
    // The connection resets statements left open more than a second after the last fetch.
    *now += 1500;
    ASSERT_TRUE(sched->tick);
    sched->tick();
    EXPECT_EQ(db->LastLockTime(), 0);
    EXPECT_EQ(idAt(*ds, 512), 513);
    EXPECT_EQ(idAt(*ds, 1023), 1024);
    EXPECT_EQ(loads, (std::vector<qint64>{512}));
    // The same statement, stepped again from its first row.
    EXPECT_EQ(prepareCount(ds->CurrentSQL()), preparedAtOpen);
}

// A write on the dataset's own connection resets its fetch statement between pages (as a run
// of edits down a long result does at every post, inside its savepoint): the next page goes on
// after the last row read, so a row deleted above it takes no row of the page with it.
TEST_F(SQLDataSetTest, WriteOnTheSameConnectionBetweenPagesSkipsNoRow)
{
    makeNumbers(2000);
    auto ds = open(q("select id from n"));
    db->Execute(q("savepoint edits"));
    EXPECT_EQ(idAt(*ds, 511), 512);
    db->Execute(q("delete from n where id = 5"));
    EXPECT_EQ(idAt(*ds, 512), 513);
    EXPECT_EQ(idAt(*ds, 1023), 1024);
    db->Execute(q("update n set label = 'x' where id = 1"));
    EXPECT_EQ(idAt(*ds, 1024), 1025);
    db->Execute(q("release savepoint edits"));
}

// Another program deletes and inserts rows while the grid pauses past the idle reset: a
// result in key order goes on after the last row shown, whatever moved before it.
TEST_F(SQLDataSetTest, ScrollPausedPastTheIdleResetSeesEverySurvivingRowOnce)
{
    constexpr qint64 rows = 1000000;
    exec("create table w(id integer primary key, v text)");
    db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                  "insert into w(id, v) select i, 'v' || i from n"),
                {Value(rows)});
    auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
    other->SetFileName(db->FileName());
    other->Open();

    auto ds = open(q("select id, v from w"));
    std::vector<qint64> seen;
    seen.reserve(size_t(rows));
    std::set<qint64> deleted, insertedAfter;
    int pauses = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const qint64 id = ds->FieldByName(q("id"))->AsLargeInt();
        seen.push_back(id);
        // Pauses in the middle of a page and right at its end.
        if (id == 250000 || id == 600000 - 88 || id == 800000) {
            ++pauses;
            *now += 1500;
            sched->tick();
            ASSERT_EQ(db->LastLockTime(), 0);
            // Before the cursor: rows go and new ones come; after it: the same.
            for (qint64 gone : {id - 1, id - 1000, id - 1001, qint64(7), id + 1, id + 500})
                if (deleted.insert(gone).second)
                    other->Execute(q("delete from w where id = ?"), {Value(gone)});
            other->Execute(q("insert into w(id, v) values(?, 'early'), (?, 'late')"),
                           {Value(-qint64(pauses)), Value(rows + pauses)});
            insertedAfter.insert(rows + pauses);
        }
    }
    EXPECT_EQ(pauses, 3);
    // In key order, each row once: nothing skipped, nothing twice.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) && std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    std::vector<qint64> expected;
    for (qint64 id = 1; id <= rows; ++id)
        if (!deleted.count(id) || std::binary_search(seen.begin(), seen.end(), id))
            expected.push_back(id);
    expected.insert(expected.end(), insertedAfter.begin(), insertedAfter.end());
    std::vector<qint64> missing;
    std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << missing.size() << " rows never shown, first " << missing.front();
    EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(SQLDataSetTest, ResultNotInKeyOrderIsReadAfreshWhenItChangedWhileIdle)
{
    makeKeyedRows(2000);
    auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
    other->SetFileName(db->FileName());
    other->Open();
    auto ds = open(q("select id, v from w order by v desc"));
    int refreshes = 0;
    ds->AfterRefresh = [&](TDataSet &) { ++refreshes; };
    for (int i = 0; i < 300; ++i)
        ds->Next();

    // Idle, but nothing changed: the same statement goes on.
    *now += 1500;
    sched->tick();
    while (ds->RecNo() < 700)
        ds->Next();
    testing_support::processPendingEvents();
    EXPECT_EQ(refreshes, 0);

    // Changed while idle: counting rows up to the page would skip some, so the rows are read
    // again from the start.
    *now += 1500;
    sched->tick();
    other->Execute(q("delete from w where id in (1, 2, 3, 1999)"));
    while (ds->RecNo() < 1100)
        ds->Next();
    testing_support::processPendingEvents();
    EXPECT_EQ(refreshes, 1);
    expectEveryIdOnce(*ds, idRange(4, 1998, {2000}));
}

// A result not in key order cannot go on after its last row once rows moved in it: after a
// write of this connection or of another between two pages, the next page goes on after the
// last row shown in the result as it is now, as a refresh with the cursor on that row would,
// and the rows are read again (at once when the cursor moves there, right after the page when
// the grid reads rows by their place). Here two rows not yet shown move to the top and a row
// shown moves to the end.
TEST_F(SQLDataSetTest, ResultNotInKeyOrderGoesOnAfterTheLastRowShownAfterAWrite)
{
    for (const bool own : {true, false}) {
        for (const bool byPlace : {false, true}) {
            SCOPED_TRACE(std::string(own ? "this connection" : "another connection") + (byPlace ? ", by place" : ", by cursor"));
            exec("drop table if exists w");
            exec("create table w(id integer primary key, v integer)");
            db->Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1400) "
                          "insert into w select i, i * 10 from n"));
            auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
            other->SetFileName(db->FileName());
            other->Open();
            auto ds = open(q("select id, v from w order by v"));
            std::vector<qint64> seen;
            size_t refreshedAt = 0;
            int refreshes = 0;
            ds->AfterRefresh = [&](TDataSet &) {
                ++refreshes;
                refreshedAt = seen.size();
            };
            const auto write = [&] {
                const QString move =
                    q("update w set v = case id when 10 then 100000 else id - 895 end where id in (900, 901, 10)");
                if (own) {
                    db->Execute(move);
                } else {
                    *now += 1500;
                    sched->tick();
                    other->Execute(move);
                }
            };
            if (byPlace) {
                // As the grid reads them: by place, up to the count of rows known.
                for (int place = 0; place < ds->RecordCount() && idAt(*ds, place) >= 0; ++place) {
                    seen.push_back(idAt(*ds, place));
                    if (seen.size() == 300)
                        write();
                }
            } else {
                for (ds->First(); !ds->Eof(); ds->Next()) {
                    seen.push_back(ds->FieldByName(q("id"))->AsLargeInt());
                    if (seen.size() == 300)
                        write();
                }
            }
            testing_support::processPendingEvents();
            EXPECT_EQ(refreshes, 1);
            if (!byPlace)
                EXPECT_EQ(refreshedAt, 512u);
            // The rows of the first page as they were shown, then those after its last row in
            // the result as it is now.
            const QStringList current =
                db->GetStringValue(q("select group_concat(id) from (select id from w order by v)")).split(u',');
            std::vector<qint64> expected;
            for (qint64 id = 1; id <= 512; ++id)
                expected.push_back(id);
            for (qsizetype i = current.indexOf(q("512")) + 1; i < current.size(); ++i)
                expected.push_back(current[i].toLongLong());
            EXPECT_EQ(seen, expected);
            ds.reset();
        }
    }
}

// A result in descending key order goes on below the last key read: another connection
// deletes rows before and after the cursor and this one updates rows while the scroll pauses
// past the idle reset, and every surviving row still shows once, in the result's order.
TEST_F(SQLDataSetTest, DescendingResultGoesOnBelowTheLastKeyReadAfterChangesWhileIdle)
{
    struct Case
    {
        const char *create;
        const char *select;
        const char *order;
    };
    const Case cases[] = {
        {"create table w(id integer primary key, v text)", "select id, v from w order by id desc", ""},
        {"create table w(id integer, v text, primary key(id desc)) without rowid", "select id, v from w", ""},
        {"create table w(id integer, v text, primary key(id)) without rowid", "select id, v from w order by id desc", ""},
        {"create table w(id integer primary key, v text)", "select id, v from w", "order by id desc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.create) + " / " + c.select + " " + c.order);
        exec("drop table if exists w");
        exec(c.create);
        fillRows("insert into w(id, v) values(?, ?)", "v%1", 2000);
        auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
        other->SetFileName(db->FileName());
        other->Open();
        auto ds = open(q(c.select));
        if (*c.order)
            ds->SetOrderClause(q(c.order));
        std::vector<qint64> seen;
        std::set<qint64> gone;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            const qint64 id = ds->FieldByName(q("id"))->AsLargeInt();
            seen.push_back(id);
            // In the middle of a page, and at its end.
            if (id == 1700 || id == 2000 - 1023) {
                *now += 1500;
                sched->tick();
                ASSERT_EQ(db->LastLockTime(), 0);
                for (qint64 row : {id + 1, id + 300, id - 1, id - 200})
                    if (gone.insert(row).second)
                        other->Execute(q("delete from w where id = ?"), {Value(row)});
                db->Execute(q("update w set v = 'changed' where id in (?, ?)"), {Value(id + 2), Value(id - 2)});
            }
        }
        EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()) && std::adjacent_find(seen.begin(), seen.end()) == seen.end());
        std::vector<qint64> expected;
        for (qint64 id = 2000; id >= 1; --id)
            if (!gone.count(id) || std::find(seen.begin(), seen.end(), id) != seen.end())
                expected.push_back(id);
        EXPECT_EQ(seen, expected);
        ds.reset();
    }
}

// The last row, and the rows up from it past the window the move to it read, are the rows
// SQLite has last in the dataset's order and numbered as SQLite counts them: in key order either
// way, filtered, limited, and sorted by clauses whose terms hold commas, collations and both directions
// (names repeat and some are NULL, so the rowid decides among them); a clause that places its
// NULLs itself, and a result in no key's order, alike.
TEST_F(SQLDataSetTest, TheLastRowsAreThoseSQLiteHasLastInTheDataSetsOrder)
{
    exec("create table s(id integer primary key, n integer, name text)");
    exec("with recursive c(i) as (select 1 union all select i + 1 from c where i < 2500) "
         "insert into s select i, i * 31 % 100, case when i % 17 = 0 then null else 'n' || (i * 7919 % 40) end from c");
    const struct
    {
        const char *select;
        const char *order;
        // The ids of every row in the dataset's order, as SQLite reads them.
        const char *inOrder;
    } cases[] = {
        {"select id, n, name from s", "", "select id from s order by rowid"},
        {"select id, n, name from s where n > 40", "", "select id from s where n > 40 order by rowid"},
        {"select id, n, name from s order by id desc", "", "select id from s order by id desc"},
        {"select id, n, name from s order by name, id limit 1000 offset 7", "",
         "select id from s order by name, id limit 1000 offset 7"},
        {"select id, n, name from s", "order by name", "select id from s order by name, rowid"},
        {"select id, n, name from s", "order by substr(name, 2, 1) collate nocase desc, n",
         "select id from s order by substr(name, 2, 1) collate nocase desc, n, rowid"},
        {"select id, n, name from s where n < 70", "order by name DESC, n ASC",
         "select id from s where n < 70 order by name desc, n, rowid"},
        {"select id, n, name from s", "order by name nulls last", "select id from s order by name nulls last, rowid"},
        {"select id, n, name from s where name is not null union all select id, n, name from s where name is null", "",
         "select id from s where name is not null union all select id from s where name is null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.select) + " " + c.order);
        const QStringList expected =
            db->GetStringValue(q("select group_concat(id) from (%1)").arg(q(c.inOrder))).split(u',');
        const int count = int(expected.size());
        auto ds = open(q(c.select));
        if (*c.order)
            ds->SetOrderClause(q(c.order));
        ds->Last();
        EXPECT_EQ(ds->RecNo(), count);
        EXPECT_EQ(ds->RecordCount(), count);
        QStringList seen;
        for (int i = 0; i < 700 && !ds->Bof(); ++i, ds->Prior()) {
            ASSERT_EQ(ds->RecNo(), count - i);
            seen.prepend(ds->FieldByName(q("id"))->AsString());
        }
        EXPECT_EQ(seen, expected.mid(count - 700));
        ds.reset();
    }
}

// Counts the rows SQLite hands out on a connection (its trace of rows) while it lives. The trace
// takes the place of the connection's statement profile meanwhile.
class RowsHandedOut
{
public:
    RowsHandedOut(TSQLite3Driver &driver, sqlite3 *db) : m_db(db)
    {
        m_trace = reinterpret_cast<TraceV2>(::dlsym(driver.DLLHandle(), "sqlite3_trace_v2"));
        EXPECT_NE(m_trace, nullptr);
        if (m_trace)
            m_trace(m_db, SQLITE_TRACE_ROW, &RowsHandedOut::traced, this);
    }
    ~RowsHandedOut()
    {
        if (m_trace)
            m_trace(m_db, 0, nullptr, nullptr);
    }
    RowsHandedOut(const RowsHandedOut &) = delete;
    RowsHandedOut &operator=(const RowsHandedOut &) = delete;
    int count = 0;

private:
    using TraceV2 = int (*)(sqlite3 *, unsigned, int (*)(unsigned, void *, void *, void *), void *);
    static int traced(unsigned, void *self, void *, void *)
    {
        ++static_cast<RowsHandedOut *>(self)->count;
        return 0;
    }
    sqlite3 *m_db;
    TraceV2 m_trace = nullptr;
};

// The last rows of a table without rowid sorted by a column of few values are read by the sort
// turned around, the table's key after the column as on the first page: SQLite hands out the
// rows of the last window, not every row before them, and they are SQLite's last rows in that
// order (the key's columns each compared with their own collation).
TEST_F(SQLDataSetTest, TheLastRowsOfASortedTableWithoutRowidAreReadFromTheEnd)
{
    exec("create table s(k text collate nocase, id integer, v integer, primary key(k, id)) without rowid");
    exec("with recursive c(i) as (select 1 union all select i + 1 from c where i < 20000) "
         "insert into s select substr('aAbB', i % 4 + 1, 1), i, i % 7 from c");
    for (const char *direction : {"", " desc"}) {
        SCOPED_TRACE(direction);
        const QStringList expected =
            db->GetStringValue(q("select group_concat(id) from (select id from s order by v%1, k, id)").arg(q(direction)))
                .split(u',');
        const int count = int(expected.size());
        auto ds = open(q("select k, id, v from s"));
        ds->SetOrderClause(q("order by [v]") + q(direction));
        int handedOut = 0;
        {
            const RowsHandedOut rows(*db->SQLite3Driver(), db->Handle());
            ds->Last();
            handedOut = rows.count;
        }
        EXPECT_LT(handedOut, count / 4) << "rows stepped over to reach the end";
        EXPECT_EQ(ds->RecNo(), count);
        QStringList seen;
        for (int i = 0; i < 600 && !ds->Bof(); ++i, ds->Prior())
            seen.prepend(ds->FieldByName(q("id"))->AsString());
        EXPECT_EQ(seen, expected.mid(count - 600));
    }
}

// A sort by a column of few values read page by page: the first page comes from a sort that
// keeps only that page, the next ones from a sort of every row. Rows of one value must not show
// twice or go missing between the two, and come in SQLite's order of the sort with the key
// after it: the rowid, or the primary key of a table without one (its columns in key order,
// each compared with its own collation). NULLs go where SQLite puts them.
TEST_F(SQLDataSetTest, ASortByRepeatedValuesShowsEveryRowOnceAcrossPages)
{
    struct Table
    {
        const char *create;
        const char *key;
    };
    const Table tables[] = {
        {"create table s(id integer primary key, v integer, w text, k text)", "id"},
        {"create table s(id integer not null, v integer, w text, k text collate nocase, primary key(k, id)) without rowid",
         "k, id"},
    };
    for (const Table &t : tables) {
        SCOPED_TRACE(t.create);
        exec("drop table if exists s");
        exec(t.create);
        exec("with recursive c(i) as (select 1 union all select i + 1 from c where i < 3000) "
             "insert into s(id, v, w, k) select i, case when i % 11 = 0 then null else (i * 7919) % 5 end, 'w' || (i % 3), "
             "case when i % 2 = 0 then 'a' else 'A' end from c");
        for (const char *order : {"order by v", "order by v desc", "order by w, v desc"}) {
            SCOPED_TRACE(order);
            auto ds = open(q("select id, v, w, k from s"));
            prepared.clear();
            ds->SetOrderClause(q(order));
            // The case is one of the two sorts.
            ASSERT_TRUE(std::any_of(prepared.begin(), prepared.end(), [](const QString &sql) { return sql.endsWith(q(" offset 0")); }))
                << prepared.join(u'\n').toStdString();
            std::vector<qint64> ids;
            QList<std::pair<QString, qint64>> keys;
            for (ds->First(); !ds->Eof(); ds->Next()) {
                ids.push_back(ds->FieldByName(q("id"))->AsLargeInt());
                keys.append({ds->FieldByName(q("w"))->AsString(), ds->FieldByName(q("v"))->AsLargeInt()});
            }
            std::vector<qint64> sorted = ids;
            std::sort(sorted.begin(), sorted.end());
            std::vector<qint64> all(3000);
            std::iota(all.begin(), all.end(), 1);
            EXPECT_EQ(sorted, all);
            const bool byW = q(order).contains(q("w"));
            const bool descending = q(order).contains(q("desc"));
            for (qsizetype i = 1; i < keys.size(); ++i) {
                const auto &[w0, v0] = keys[i - 1];
                const auto &[w1, v1] = keys[i];
                if (byW && w0 != w1) {
                    ASSERT_LT(w0, w1) << i;
                    continue;
                }
                ASSERT_TRUE(descending ? v0 >= v1 : v0 <= v1) << i;
            }
            QStringList shown;
            for (const qint64 id : ids)
                shown << QString::number(id);
            EXPECT_EQ(shown.join(u','), db->GetStringValue(q("select group_concat(id) from (select id from s %1, %2)").arg(q(order), q(t.key))));
        }
    }
}

// A view or a query has no key to break the ties of a sort: its first page still comes from a
// sort that keeps only that page, and the pages after it from a sort of every row. Across them
// every row shows exactly once, even rows SQLite's order cannot tell apart but the grid shows
// apart ('a' and 'A' under NOCASE, 1 and 1.0, a blob and an empty one), and the rows come in
// SQLite's own order of the sort (ranked by SQLite, NULLs and directions included). A result
// wider than the tie-break takes is sorted whole, in that order too.
TEST_F(SQLDataSetTest, ASortedResultWithoutAKeyShowsEveryRowOnceInSQLitesOrder)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_KEYLESS_SORT_SEED", 4711);
    std::printf("seed %llu (TAVIRO_KEYLESS_SORT_SEED)\n", static_cast<unsigned long long>(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    const auto pick = [&](const std::vector<Value> &values) { return values[size_t(random() % values.size())]; };
    const std::vector<Value> ks{Value(q("a")), Value(q("A")), Value(q("b")), Value(q("B")), Value(q("ab")), Value()};
    const std::vector<Value> ns{Value(1), Value(1.0), Value(2), Value(2.5), Value(q("1")), Value(-3), Value()};
    const std::vector<Value> bs{Value(QByteArray("\x00", 1)), Value(QByteArray("")), Value(QByteArray("\x00\x01", 2)), Value()};
    const std::vector<Value> ws{Value(q("x")), Value(q("y"))};
    exec("create table base(k text collate nocase, n, b blob, w text)");
    exec("begin");
    for (int i = 0; i < 1500; ++i)
        db->Execute(q("insert into base values(?, ?, ?, ?)"), {pick(ks), pick(ns), pick(bs), pick(ws)});
    exec("commit");
    exec("create view vw as select k, n, b, w from base");
    QStringList wide;
    for (int i = 0; i < TDLSQLDataSet::MaxTieBreakColumns; ++i)
        wide << q("%1 as c%1").arg(i);
    db->Execute(q("create view wide as select k, n, b, w, %1 from base").arg(wide.join(q(", "))));
    // What a row shows, as SQLite writes it.
    const QString row = q("typeof(k) || quote(k) || typeof(n) || quote(n) || typeof(b) || quote(b) || quote(w)");
    const QString sqliteRows = db->GetStringValue(q("select group_concat(r, ',') from (select %1 as r from base order by r)").arg(row));

    struct Case
    {
        const char *sql;
        bool firstPageAlone;
    };
    const Case cases[] = {
        {"select * from vw", true},
        // A compound's ORDER BY names only its columns: the order goes around it.
        {"select k, n, b, w from base where rowid % 2 = 0 union all select k, n, b, w from base where rowid % 2 = 1", true},
        // A name the result repeats is ordered under the fields' names.
        {"select k, n, b, w, k from vw", true},
        {"select * from wide", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        for (const char *order : {"order by [k]", "order by [k] DESC", "order by [n]", "order by [n] DESC", "order by [b]",
                                  "order by [w], [k] DESC"}) {
            SCOPED_TRACE(order);
            auto ds = open(q(c.sql));
            prepared.clear();
            ds->SetOrderClause(q(order));
            EXPECT_EQ(std::any_of(prepared.begin(), prepared.end(), [](const QString &sql) { return sql.endsWith(q(" offset 0")); }),
                      c.firstPageAlone)
                << prepared.join(u'\n').toStdString();
            // Read first and written after: a write on the connection while the rows are read
            // would have them read again.
            std::vector<std::vector<Value>> rows;
            for (ds->First(); !ds->Eof(); ds->Next()) {
                rows.emplace_back();
                for (const char *name : {"k", "n", "b", "w"})
                    rows.back().push_back(ds->GetActualValue(ds->FieldByName(q(name))));
            }
            exec("drop table if exists temp.shown");
            exec("create temp table shown(pos integer primary key, k text collate nocase, n, b, w)");
            exec("begin");
            for (size_t i = 0; i < rows.size(); ++i)
                db->Execute(q("insert into temp.shown values(?, ?, ?, ?, ?)"),
                            {Value(qint64(i)), rows[i][0], rows[i][1], rows[i][2], rows[i][3]});
            exec("commit");
            EXPECT_EQ(db->GetStringValue(q("select group_concat(r, ',') from (select %1 as r from shown order by r)").arg(row)),
                      sqliteRows);
            // Each row ranks, by SQLite's own order, at or after the row before it.
            EXPECT_EQ(db->GetStringValue(q("with ranked as (select pos, rank() over (%1) as r from shown) "
                                           "select count(*) from ranked a join ranked b on b.pos = a.pos + 1 where b.r < a.r")
                                             .arg(q(order))),
                      q("0"));
        }
    }
}

// Rows of a view that its sort calls alike come in the order of their values as bytes, on the
// first page and on the pages after it: 'a' and 'A' of a NOCASE column in SQLite's binary order,
// whatever the columns after it hold.
TEST_F(SQLDataSetTest, RowsASortedViewCallsAlikeComeInTheirBinaryOrder)
{
    exec("create table base(w text, k text collate nocase, n integer)");
    exec("with recursive c(i) as (select 1 union all select i + 1 from c where i < 1200) "
         "insert into base select 'w' || (i % 3), substr('aAbB', i % 4 + 1, 1), i from c");
    exec("create view vw as select w, k, n from base");
    for (const char *direction : {"", " desc"}) {
        SCOPED_TRACE(direction);
        auto ds = open(q("select * from vw"));
        ds->SetOrderClause(q("order by [w]") + q(direction));
        QStringList shown;
        for (ds->First(); !ds->Eof(); ds->Next())
            shown << ds->FieldByName(q("k"))->AsString() + u':' + ds->FieldByName(q("n"))->AsString();
        EXPECT_EQ(shown.join(u','),
                  db->GetStringValue(q("select group_concat(k || ':' || n, ',') from "
                                       "(select k, n from vw order by w%1, k collate binary, n)")
                                         .arg(q(direction))));
    }
}

// The first page of a result without a key, read apart from the sort of every row, holds the
// rows that sort first and comes in their order: by the user's order, then by every column as
// bytes and by storage class. Tied rows are placed around the page's last row (a run of them
// ending there, one crossing it, one starting after it, none), from a printed seed, under
// ties SQLite's order makes and the grid shows apart ('g1' and 'G1' under NOCASE, 5 and 5.0),
// in both directions; SQLite's own sort of the same rows by that order is the judge.
TEST_F(SQLDataSetTest, AKeylessFirstPageHoldsTheRowsThatSortFirstWhereverTiesFall)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_KEYLESS_PAGE_SEED", 20261217);
    std::printf("seed %llu (TAVIRO_KEYLESS_PAGE_SEED)\n", static_cast<unsigned long long>(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 random(seed);
    const int rows = 1200, page = int(BufferedDataPageSize);
    const std::vector<Value> ks{Value(q("a")), Value(q("A")), Value(q("b")), Value()};
    const std::vector<Value> ns{Value(1), Value(1.0), Value(2), Value()};
    const std::vector<Value> bs{Value(QByteArray("")), Value(QByteArray("\x00", 1)), Value()};
    const auto pick = [&](const std::vector<Value> &values) { return values[size_t(random() % values.size())]; };
    exec("create table base(g collate nocase, k text collate nocase, n, b blob)");
    exec("create view vw as select g, k, n, b from base");
    const QString shown = q("typeof(g) || quote(g) || typeof(k) || quote(k) || typeof(n) || quote(n) || typeof(b) || quote(b)");
    const QString ties = q("g collate binary, typeof(g), k collate binary, typeof(k), n collate binary, typeof(n), "
                           "b collate binary, typeof(b)");
    struct Shape
    {
        const char *name;
        int first, last; // the run of tied rows, by place in the ascending order (from 1)
    };
    // The descending order meets the page's end at the ascending order's place Rows - Page + 1.
    const int down = rows - page + 1;
    const Shape shapes[] = {{"no ties", 0, -1},
                            {"a run ending with the page", page - 3, page},
                            {"a run starting with the page's last row", page, page + 30},
                            {"a run crossing the page's end", page - 2, page + 2},
                            {"a run starting after the page", page + 1, page + 4},
                            {"a run ending with the page, descending", down, down + 3},
                            {"a run starting with the page's last row, descending", down - 30, down},
                            {"a run crossing the page's end, descending", down - 2, down + 2},
                            {"a run starting after the page, descending", down - 4, down - 1},
                            {"runs everywhere", 1, rows}};
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Places of the ascending order and their group: a new one at each place outside the
        // run; in the run of "runs everywhere" a new one now and then.
        std::vector<std::vector<Value>> values;
        int group = 0;
        for (int place = 1; place <= rows; ++place) {
            const bool inRun = place > shape.first && place <= shape.last;
            if (!inRun || (shape.first == 1 && random() % 3 == 0))
                ++group;
            // The group's number as an integer or a real in the first half, as text in either
            // case after it (numbers sort before texts): the groups' order is their numbers'.
            Value g;
            if (place > rows / 2)
                g = Value((random() % 2 ? q("g%1") : q("G%1")).arg(group, 5, 10, QLatin1Char('0')));
            else
                g = random() % 2 ? Value(qint64(group)) : Value(double(group));
            values.push_back({g, pick(ks), pick(ns), pick(bs)});
        }
        std::shuffle(values.begin(), values.end(), random);
        exec("delete from base");
        exec("begin");
        for (const auto &row : values)
            db->Execute(q("insert into base values(?, ?, ?, ?)"), {row[0], row[1], row[2], row[3]});
        exec("commit");
        for (const char *order : {"order by [g]", "order by [g] DESC", "order by [k], [g] DESC"}) {
            SCOPED_TRACE(order);
            auto ds = open(q("select * from vw"));
            prepared.clear();
            ds->SetOrderClause(q(order));
            ASSERT_TRUE(std::any_of(prepared.begin(), prepared.end(), [](const QString &sql) { return sql.endsWith(q(" offset 0")); }))
                << prepared.join(u'\n').toStdString();
            // Read first and written after: a write on the connection while the rows are read
            // would have them read again.
            std::vector<std::vector<Value>> read;
            for (ds->First(); !ds->Eof(); ds->Next()) {
                read.emplace_back();
                for (const char *name : {"g", "k", "n", "b"})
                    read.back().push_back(ds->GetActualValue(ds->FieldByName(q(name))));
            }
            exec("drop table if exists temp.shown");
            exec("create temp table shown(pos integer primary key, g, k, n, b)");
            exec("begin");
            for (size_t i = 0; i < read.size(); ++i)
                db->Execute(q("insert into temp.shown values(?, ?, ?, ?, ?)"),
                            {Value(qint64(i)), read[i][0], read[i][1], read[i][2], read[i][3]});
            exec("commit");
            const auto rowsOf = [&](const QString &select) { return db->GetStringValue(q("select group_concat(r, '|') from (%1)").arg(select)).split(u'|'); };
            const QStringList ours = rowsOf(q("select %1 as r from shown order by pos").arg(shown));
            const QStringList sqlite = rowsOf(q("select %1 as r from vw %2, %3").arg(shown, q(order), ties));
            ASSERT_EQ(ours.size(), rows);
            ASSERT_EQ(sqlite.size(), rows);
            const auto differs = std::mismatch(ours.begin(), ours.end(), sqlite.begin(), sqlite.end());
            EXPECT_TRUE(differs.first == ours.end()) << "row " << (differs.first - ours.begin() + 1) << ": "
                                                     << differs.first->toStdString() << ", SQLite's " << differs.second->toStdString();
        }
    }
}

// Records of a dropped window are filled again with later rows: nothing of an earlier row (a
// value, a NULL, a storage class) may show through, and a value read earlier must not change.
TEST_F(SQLDataSetTest, RefilledRecordsShowOnlyTheirOwnRow)
{
    exec("create table m(id integer primary key, v, b blob)");
    // Each column cycles through its kinds of value, so that a record meets another kind at
    // every refill.
    exec("with recursive c(i) as (select 1 union all select i + 1 from c where i < 1300) "
         "insert into m select i, "
         "case i % 4 when 0 then null when 1 then i when 2 then 'text ' || i else i + 0.5 end, "
         "case when i % 3 = 0 then null when i % 5 = 0 then x'' else cast(printf('b%04d', i) as blob) end "
         "from c");
    auto ds = open(q("select id, v, b from m"), false);
    const TField *v = ds->FieldByName(q("v"));
    const TField *b = ds->FieldByName(q("b"));
    auto expectRow = [&](qint64 i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ds->FieldByName(q("id"))->AsLargeInt(), i);
        const Value actual = ds->GetActualValue(v);
        switch (i % 4) {
        case 0: EXPECT_TRUE(actual.isNull()); break;
        case 1: EXPECT_EQ(actual.toInt64(), i); break;
        case 2: EXPECT_EQ(actual.toString(), QStringLiteral("text %1").arg(i)); break;
        default: EXPECT_EQ(actual.toDouble(), double(i) + 0.5); break;
        }
        EXPECT_EQ(ds->FieldIsNull(v), i % 4 == 0);
        EXPECT_EQ(ds->FieldIsNull(b), i % 3 == 0);
        const QByteArray bytes = i % 3 == 0 ? QByteArray() : i % 5 == 0 ? QByteArray("") : QString::asprintf("b%04lld", i).toUtf8();
        EXPECT_EQ(ds->GetActualValue(b).toBytes(), bytes);
        const Value read = b->AsVariant();
        EXPECT_EQ(read.isNull(), i % 3 == 0);
        EXPECT_EQ(read.toBytes(), bytes);
    };
    const Value early = ds->GetActualValue(b);
    ASSERT_EQ(early.toBytes(), QByteArray("b0001"));
    qint64 i = 1;
    for (; !ds->Eof(); ds->Next())
        expectRow(i++);
    EXPECT_EQ(i, 1301);
    for (ds->Last(); !ds->Bof(); ds->Prior())
        expectRow(--i);
    EXPECT_EQ(early.toBytes(), QByteArray("b0001")) << "bytes shared with a reader are never written over";
}

// Texts read into records are the UTF-16 that SQLite itself gives for them, whether plain
// ASCII, other characters, malformed UTF-8, embedded NULs or empty.
TEST_F(SQLDataSetTest, TextsAreTheUTF16SQLiteGivesForThem)
{
    exec("create table s(id integer primary key, v text)");
    exec("insert into s(v) values ('plain'), ('t\xc3\xabxt \xe2\x82\xac'), (cast(x'41ff42c3' as text)), "
         "(cast(x'610062' as text)), (''), ('\xf0\x9f\x98\x80')");
    // ASCII texts read sixteen bytes at a time, and the same with one malformed or one
    // multi-byte character in the first step, at the ends of a step or in the bytes after them.
    int rows = 6;
    for (int length : {15, 16, 17, 32, 33, 47}) {
        const QByteArray ascii(length, 'a');
        db->Execute(q("insert into s(v) values (?)"), {Value(QString::fromLatin1(ascii))});
        ++rows;
        for (int at : {0, 7, 15, 16, 17, 31, 32, length - 1}) {
            if (at >= length)
                continue;
            for (const char *inserted : {"ff", "c3ab"}) {
                const QByteArray hex = (ascii.left(at) + QByteArray::fromHex(inserted) + ascii.mid(at + 1)).toHex();
                db->Execute(QStringLiteral("insert into s(v) values (cast(x'%1' as text))").arg(QString::fromLatin1(hex)));
                ++rows;
            }
        }
    }
    TSQLite3Driver *d = db->SQLite3Driver();
    sqlite3_stmt *stmt = db->PrepareChecked(q("select v from s order by id"));
    std::vector<QString> expected;
    while (d->sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *units = static_cast<const QChar *>(d->sqlite3_column_text16(stmt, 0));
        expected.emplace_back(units, d->sqlite3_column_bytes16(stmt, 0) / 2);
    }
    d->sqlite3_finalize(stmt);
    ASSERT_EQ(expected.size(), size_t(rows));
    EXPECT_EQ(expected[3].size(), 3) << "the NUL is part of the text";

    auto ds = open(q("select v from s order by id"), false);
    const TField *v = ds->FieldByName(q("v"));
    for (const QString &text : expected) {
        SCOPED_TRACE(text.toStdString() + " of " + std::to_string(text.size()));
        ASSERT_FALSE(ds->Eof());
        EXPECT_EQ(ds->GetActualValue(v).toString(), text);
        EXPECT_FALSE(ds->FieldIsNull(v));
        ds->Next();
    }
    EXPECT_TRUE(ds->Eof());
}

TEST_F(SQLDataSetTest, CountingAndLast)
{
    makeNumbers(1300);
    auto counted = open(q("select id from n"), false);
    EXPECT_EQ(counted->RecordCount(), 1024);
    counted->CalcRecordCount();
    EXPECT_EQ(counted->RecordCount(), 1300);

    auto ds = std::make_unique<TDLSQLDataSet>();
    ds->SetDatabase(db.get());
    ds->RecordCounting = true;
    ds->SetSQLStr(q("select id from n where id > 100"));
    ds->Open();
    EXPECT_TRUE(ds->ValidRecordCount());
    EXPECT_EQ(ds->RecordCount(), 1200);

    auto last = open(q("select id from n"), false);
    last->Last();
    EXPECT_EQ(last->FieldByName(q("id"))->AsInteger(), 1300);
    last->Prior();
    EXPECT_EQ(last->FieldByName(q("id"))->AsInteger(), 1299);
}

TEST_F(SQLDataSetTest, EmptyResult)
{
    exec("create table t(a)");
    auto ds = open(q("select * from t"));
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_TRUE(ds->ValidRecordCount());
}

// ---- Order clause ----------------------------------------------------------------------------

TEST_F(SQLDataSetTest, OrderClauseAndKeepOrderClause)
{
    makeNumbers(20);
    auto ds = open(q("select id from n"), false);
    ds->SetOrderClause(q("order by id desc"));
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 20);

    // An order clause the statement does not accept says why, and the order stays as it was.
    EXPECT_TRUE(testing_support::exceptionMessage([&] { ds->SetOrderClause(q("order by nosuch")); })
                    .contains(q("no such column: nosuch")));
    EXPECT_EQ(ds->OrderClause(), q("order by id desc"));
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 20);

    ds->SetOrderClause(q("order by id desc"));
    ds->KeepOrderClause = true;
    ds->Close();
    ds->Open();
    EXPECT_FALSE(ds->KeepOrderClause);
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 20);
    // Kept for exactly one close and open.
    ds->Close();
    ds->Open();
    EXPECT_TRUE(ds->OrderClause().isEmpty());
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 1);
}

// ---- Filtering with LIKE ---------------------------------------------------------------------

TEST_F(SQLDataSetTest, LikeFilterAsksSQLiteThroughOnePreparedStatement)
{
    exec("create table f(id integer, name text)");
    exec("insert into f values(1, 'apple'), (2, 'Avocado'), (3, 'banana'), (4, NULL), (5, 'a_b')");
    auto ds = open(q("select * from f"));
    ds->SetFilterText(q("name like 'A%'"));
    ds->SetFiltered(true);
    std::vector<qint64> ids;
    for (ds->First(); !ds->Eof(); ds->Next())
        ids.push_back(ds->FieldByName(q("id"))->AsLargeInt());
    // SQLite's LIKE ignores the letter case of ASCII letters.
    EXPECT_EQ(ids, (std::vector<qint64>{1, 2, 5}));
    EXPECT_EQ(prepareCount(q("select ? like ?")), 1);
}

// ---- Editing -----------------------------------------------------------------------------------

// A row posted while the window does not reach the end of the result must not take the place
// of a row that later pages fetch by its number; the cursor still lands on it without a scan.
TEST_F(SQLDataSetTest, DeletedRowsLeaveEveryOtherRowInView)
{
    makeKeyedRows(2000);
    auto ds = open(q("select * from w"));
    ds->MoveBy(5);
    ds->Delete();
    EXPECT_EQ(ds->FieldByName(q("id"))->AsLargeInt(), 7) << "the next row becomes current";
    ds->Edit();
    ds->FieldByName(q("v"))->SetAsString(q("edited"));
    ds->Post();
    std::vector<qint64> expected = idRange(1, 2000, {});
    expected.erase(expected.begin() + 5);
    expectEveryIdOnce(*ds, expected);
}

TEST_F(SQLDataSetTest, PostedRowsShowOnceAndAreFoundWithoutAScan)
{
    for (const bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "insert");
        exec("drop table if exists w");
        makeKeyedRows(2000);
        auto ds = open(q("select * from w"));
        ASSERT_TRUE(ds->CanModify());
        ds->MoveBy(5);
        loads.clear();
        watchLoads(*ds);
        if (append) {
            ds->Append();
        } else {
            ds->Insert();
            ds->FieldByName(q("id"))->SetAsInteger(5000);
        }
        ds->FieldByName(q("v"))->SetAsString(q("new"));
        ds->Post();
        EXPECT_TRUE(loads.empty());
        const qint64 newId = append ? 2001 : 5000;
        EXPECT_EQ(ds->FieldByName(q("id"))->AsLargeInt(), newId);
        // Re-read after the post: the default is there.
        EXPECT_EQ(ds->FieldByName(q("d"))->AsString(), q("dflt"));
        expectEveryIdOnce(*ds, idRange(1, 2000, {newId}));
    }
}

// Once the window holds the last row, a posted row joins it in place and no page is loaded.
TEST_F(SQLDataSetTest, PostedRowsJoinAWindowThatReachesTheEnd)
{
    makeKeyedRows(2000);
    auto ds = open(q("select * from w"));
    ds->Last();
    ds->MoveBy(-100);
    watchLoads(*ds);
    const int known = ds->LastRecNo();
    ds->Insert();
    ds->FieldByName(q("id"))->SetAsInteger(5000);
    ds->FieldByName(q("v"))->SetAsString(q("inserted"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(q("v"))->AsString(), q("inserted"));
    EXPECT_EQ(ds->LastRecNo(), known + 1);
    ds->Edit();
    ds->FieldByName(q("v"))->SetAsString(q("edited"));
    ds->Post();
    EXPECT_EQ(db->GetStringValue(q("select v from w where id = 5000")), q("edited"));
    ds->Append();
    ds->FieldByName(q("v"))->SetAsString(q("appended"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 5001);
    EXPECT_TRUE(loads.empty());
    ds->Delete();
    EXPECT_EQ(db->GetStringValue(q("select count(*) from w")), q("2001"));
    expectEveryIdOnce(*ds, idRange(1, 2000, {5000}));
}

// A window that grew to twice its size by appends moves on past the rows it drops; a row
// inserted into such a full window shows once as well.
TEST_F(SQLDataSetTest, ManyAppendsKeepTheirRowNumbers)
{
    makeKeyedRows(10);
    auto ds = open(q("select * from w"));
    std::vector<qint64> posted = idRange(1, 10, {});
    auto append = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ds->Append();
            ds->FieldByName(q("v"))->SetAsString(q("a"));
            ds->Post();
            ASSERT_EQ(ds->RecNo(), int(posted.size()) + 1);
            posted.push_back(ds->FieldByName(q("id"))->AsLargeInt());
        }
    };
    append(1014);
    ds->MoveBy(-3);
    ds->Insert();
    ds->FieldByName(q("id"))->SetAsInteger(5000);
    ds->Post();
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 5000);
    posted.push_back(5000);
    ds->Last();
    append(86);
    expectEveryIdOnce(*ds, posted);
}

// A SQLite error while stepping rows raises with the statement text and closes the dataset.
TEST_F(SQLDataSetTest, ErrorWhileSteppingRowsClosesTheDataSet)
{
    makeNumbers(2000);
    // abs() of the smallest integer fails, but only on the rows past the first page.
    auto ds = open(q("select id, case when id > 700 then abs(id - id - 9223372036854775807 - 1) end from n"), false);
    EXPECT_EQ(idAt(*ds, 511), 512);
    const QString message = exceptionMessage([&] { ds->MoveBy(800); });
    EXPECT_TRUE(message.contains(q("integer overflow"))) << message.toStdString();
    EXPECT_FALSE(ds->Active());
    // Opened again, the first page reads as before.
    ds->Open();
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 1);
}

TEST_F(SQLDataSetTest, GuidHeldAsBytesIsShownAsGuidText)
{
    exec("create table g(id integer primary key, u guid)");
    exec("insert into g values(1, x'33221100554477668899aabbccddeeff'), (2, 'it''s {text}')");
    auto ds = open(q("select * from g"));
    TField *field = ds->FieldByName(q("u"));
    ASSERT_EQ(field->DataType(), ftGuid);
    EXPECT_EQ(ds->GetActualDisplayValue(field), q("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    // As SQL, bytes stay bytes and a text stays the text it is.
    EXPECT_EQ(ds->GetGUIDFieldAsString(field, true).toLower(), q("x'33221100554477668899aabbccddeeff'"));
    ds->Next();
    EXPECT_EQ(ds->GetActualDisplayValue(field), q("it's {text}"));
    EXPECT_EQ(ds->GetGUIDFieldAsString(field, false), q("it's {text}"));
    EXPECT_EQ(ds->GetGUIDFieldAsString(field, true), q("'it''s {text}'"));
}

TEST_F(SQLDataSetTest, LargeValuesAreReadWhenAskedFor)
{
    exec("create table b(id integer primary key, data blob)");
    QByteArray big(MaxBlobSize + 1000, 'x');
    big[5] = 'y';
    db->Execute(q("insert into b values(1, ?)"), {Value(big)});
    exec("insert into b values(2, x'0102')");
    auto ds = open(q("select * from b"));
    TField *field = ds->FieldByName(q("data"));
    // The page left the large value out; asking for it reads it by the row's key.
    EXPECT_FALSE(ds->HasFullData(field));
    EXPECT_TRUE(ds->RequestFullData(field));
    EXPECT_EQ(field->AsBytes(), big);
    ds->Next();
    EXPECT_TRUE(ds->HasFullData(field));
    EXPECT_EQ(field->AsBytes(), QByteArray("\x01\x02", 2));
}

// A text longer than the blob limit is left out of the page like a large blob, its start kept
// for a cell to show, as is the start of a large blob in a column of another type; asked for,
// the whole value is SQLite's. Where the rows cannot be read again by a key (an expression, a
// view), the page keeps such a text whole: nobody could read it later.
TEST_F(SQLDataSetTest, LongTextsAreLeftOutOnlyWhereTheirRowCanBeReadAgain)
{
    exec("create table t(id integer primary key, txt text, v)");
    exec("insert into t values(1, replace(hex(zeroblob(60000)), '00', 'aé€' || char(10)), randomblob(300000))");
    exec("create view w as select txt, v from t");
    const QString txt = db->GetStringValue(q("select txt from t")), hex = db->GetStringValue(q("select hex(v) from t"));
    ASSERT_EQ(txt.size(), 240000);
    const struct
    {
        const char *sql;
        bool readAgain;
    } cases[] = {
        {"select * from t", true},
        {"select v, txt, id from t where id = 1", true},
        {"select txt || '' as txt, substr(v, 1) as v from t", false},
        {"select * from w", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        auto ds = open(q(c.sql));
        const TField *text = ds->FieldByName(q("txt")), *bytes = ds->FieldByName(q("v"));
        EXPECT_EQ(ds->HasFullData(text), !c.readAgain);
        EXPECT_EQ(ds->GetDisplayValueStart(text, 10), txt.left(10) + QChar(0x2026));
        EXPECT_EQ(ds->GetDisplayValueStart(bytes, 10), q("X'") + hex.left(8) + QChar(0x2026));
        ASSERT_TRUE(ds->RequestFullData(text));
        const Value wholeText = ds->GetActualValue(text);
        EXPECT_EQ(wholeText.type(), Value::Type::String);
        EXPECT_TRUE(wholeText.toString() == txt);
        if (c.readAgain) {
            ASSERT_TRUE(ds->RequestFullData(bytes));
            const Value wholeBytes = ds->GetActualValue(bytes);
            EXPECT_EQ(wholeBytes.type(), Value::Type::Bytes);
            EXPECT_TRUE(QString::fromLatin1(wholeBytes.toBytes().toHex().toUpper()) == hex);
        }
    }
}

// A cell is given the start of a long text, never half a character; a text that fits, or a
// value of another class, is its whole display text.
TEST_F(SQLDataSetTest, DisplayStartOfALongTextIsItsFirstCharacters)
{
    exec("create table t(id integer primary key, v)");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString cutInPair = QString(9, u'a') + emoji + QString(20, u'b');
    const struct
    {
        QString stored;
        QString shown; // with at most ten characters
    } cases[] = {
        {QString(10, u'x'), QString(10, u'x')},
        {QString(11, u'x'), QString(10, u'x') + QChar(0x2026)},
        {cutInPair, QString(9, u'a') + QChar(0x2026)},
        {QString(8, u'a') + emoji + u'c', QString(8, u'a') + emoji + QChar(0x2026)},
    };
    for (const auto &c : cases)
        db->Execute(q("insert into t(v) values (?)"), {Value(c.stored)});
    exec("insert into t(v) values (123456789012345), (x'0102')");
    auto ds = open(q("select v from t order by id"));
    const TField *v = ds->FieldByName(q("v"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(ds->GetDisplayValueStart(v, 10), c.shown);
        EXPECT_EQ(ds->GetActualValue(v).toString(), c.stored) << "the record keeps the whole text";
        ds->Next();
    }
    for (int i = 0; i < 2; ++i, ds->Next())
        EXPECT_EQ(ds->GetDisplayValueStart(v, 10), ds->GetActualDisplayValue(v));
    EXPECT_TRUE(ds->Eof());
}

// What the table's defaults and triggers made of a posted row is in the record after the
// post, without reopening.
TEST_F(SQLDataSetTest, PostShowsDefaultsAndTriggerValues)
{
    exec("create table t(id integer primary key, name text default 'dflt', stamp text)");
    exec("create trigger ti after insert on t begin update t set stamp = 'ins ' || new.id where id = new.id; end");
    exec("create trigger tu after update of name on t begin update t set stamp = 'upd ' || new.name where id = new.id; end");
    exec("insert into t(id, name) values(7, 'seven')");
    auto ds = open(q("select * from t"));
    ASSERT_TRUE(ds->CanModify());

    ds->Append();
    ds->FieldByName(q("stamp"))->SetAsString(q("mine"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 8);
    EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("dflt"));
    EXPECT_EQ(ds->FieldByName(q("stamp"))->AsString(), q("ins 8"));

    ds->First();
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("sieben"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(q("stamp"))->AsString(), q("upd sieben"));
    EXPECT_EQ(db->GetStringValue(q("select group_concat(id || ':' || name || ':' || stamp, ';') from t")),
              q("7:sieben:upd sieben;8:dflt:ins 8"));
}

// A post whose triggers change other rows of the result shows them as they are now: the next
// edit of one of them compares with what the file holds and is saved, not refused as changed
// meanwhile. The triggers count each post in the row after the posted one (the first row for
// an insert).
TEST_F(SQLDataSetTest, RowsChangedByThePostsOwnTriggersCanBeEditedNext)
{
    struct Case
    {
        const char *trigger;
        std::function<void(TDLSQLDataSet &)> post; // leaves the cursor where the next edit goes
        const char *expected; // id, quote(v) and n of every row after the edit
    };
    const Case cases[] = {
        {"after update of v on w begin update w set n = n + 1 where id = new.id + 1; end",
         [](TDLSQLDataSet &ds) {
             ds.Edit();
             ds.FieldByName(q("v"))->SetAsString(q("one"));
             ds.Post();
             ds.Next();
         },
         "1|'one'|0,2|'edited'|1,3|'v3'|1,4|'v4'|0"},
        {"after delete on w begin update w set n = n + 1 where id = old.id + 1; end",
         [](TDLSQLDataSet &ds) { ds.Delete(); },
         "2|'edited'|1,3|'v3'|0,4|'v4'|0"},
        {"after insert on w begin update w set n = n + 1 where id = 1; end",
         [](TDLSQLDataSet &ds) {
             ds.Append();
             ds.FieldByName(q("id"))->SetAsInteger(5);
             ds.FieldByName(q("v"))->SetAsString(q("new"));
             ds.Post();
             ds.First();
         },
         "1|'edited'|1,2|'v2'|0,3|'v3'|0,4|'v4'|0,5|'new'|0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trigger);
        exec("drop table if exists w");
        exec("create table w(id integer primary key, v text, n integer default 0)");
        fillRows("insert into w(id, v) values(?, ?)", "v%1", 4);
        exec((std::string("create trigger t ") + c.trigger).c_str());
        auto ds = open(q("select * from w"));
        c.post(*ds);
        EXPECT_EQ(ds->FieldByName(q("n"))->AsInteger(), 1);
        ds->Edit();
        ds->FieldByName(q("v"))->SetAsString(q("edited"));
        EXPECT_NO_THROW(ds->Post());
        EXPECT_EQ(db->GetStringValue(q("select group_concat(id || '|' || quote(v) || '|' || n) from w")), q(c.expected));
        ds.reset();
    }
}

TEST_F(SQLDataSetTest, EmptyNewRecordIsInsertedOnlyWithInsertNulls)
{
    exec("create table t(id integer primary key, name text)");
    auto ds = open(q("select * from t"));
    ds->Append();
    EXPECT_EQ(exceptionMessage([&] { ds->Post(); }), q("Could not insert empty record"));
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(db->GetStringValue(q("select count(*) from t")), q("0"));

    ds->InsertNulls = true;
    ds->Post();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(db->GetStringValue(q("select count(*) || '|' || quote(max(id)) || '|' || quote(max(name)) from t")),
              q("1|1|NULL"));
    // The rowid the table gave the row of NULLs is read back.
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 1);
}

// Another connection deleted the row (or changed its key) after the dataset read it: the post
// fails, the edit stays pending, and neither the file nor the dataset's rows change.
TEST_F(SQLDataSetTest, RowGoneBeforePostRaisesAndNothingElseChanges)
{
    exec("create table t(id integer primary key, name text)");
    exec("insert into t values(1, 'one'), (2, 'two'), (3, 'three')");
    auto ds = open(q("select * from t"));
    TDLSQLiteDatabase other;
    other.SetFileName(db->FileName());
    other.Open();
    other.Execute(q("delete from t where id = 1"));
    other.Execute(q("update t set id = 4 where id = 2"));
    const QString rows = q("select group_concat(id || ':' || name, ';') from t");
    const QString before = other.GetStringValue(rows);

    ds->First();
    ds->Edit();
    ds->FieldByName(q("name"))->SetAsString(q("edited"));
    EXPECT_TRUE(exceptionMessage([&] { ds->Post(); })
                    .startsWith(q("The record was not found: it was changed or deleted meanwhile.")));
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("edited"));
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("one"));

    ds->Next();
    EXPECT_FALSE(exceptionMessage([&] { ds->Delete(); }).isEmpty());
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), 2);
    EXPECT_EQ(db->GetStringValue(rows), before);
    EXPECT_EQ(other.GetStringValue(rows), before);
}

// ---- Another connection changing the schema --------------------------------------------------

// The facts this connection keeps of a table are asked again once another connection moved the
// schema cookie: a query opened after the columns a and b swapped names shows each column's
// values under its name now, and an edit of b writes the column named b.
TEST_F(SQLDataSetTest, QueryOpenedAfterAnotherConnectionRenamedColumnsUsesTheNamesNow)
{
    for (const char *create : {"create table s(id integer primary key, a text, b text)",
                               "create table s(id integer primary key, a text, b text) without rowid"}) {
        SCOPED_TRACE(create);
        exec("drop table if exists s");
        exec(create);
        exec("insert into s values(1, 'A', 'B')");
        open(q("select * from s")).reset();
        TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
        other.SetFileName(db->FileName());
        other.Open();
        for (const char *rename : {"alter table s rename column a to x", "alter table s rename column b to a",
                                   "alter table s rename column x to b"})
            other.Execute(q(rename));
        auto ds = open(q("select * from s"));
        EXPECT_EQ(ds->FieldByName(q("a"))->AsString(), q("B"));
        EXPECT_EQ(ds->FieldByName(q("b"))->AsString(), q("A"));
        ds->Edit();
        ds->FieldByName(q("b"))->SetAsString(q("edited"));
        ds->Post();
        EXPECT_EQ(other.GetStringValue(q("select quote(a) || ',' || quote(b) from s")), q("'B','edited'"));
    }
}

// Posts inside one transaction rely on the schema as the transaction first read it: no other
// connection can change it meanwhile. Another connection's change while the transaction reads
// the file (a write-ahead log lets it commit) leaves the file as it is, and once the transaction
// ended, the next open and its posts find the columns as they are now.
TEST_F(SQLDataSetTest, PostsInATransactionFollowAnotherConnectionsRenameOnceItEnded)
{
    // Change notices held back (as a script or a paste holds them) leave no whole change check
    // to read the cookies after the commit.
    for (const auto &[wal, held] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(wal ? "wal" : held ? "rollback journal, notices held" : "rollback journal");
        exec("drop table if exists s");
        exec(wal ? "pragma journal_mode = wal" : "pragma journal_mode = delete");
        exec("create table s(id integer primary key, a text, b text)");
        exec("insert into s values(1, 'A', 'B'), (2, 'A2', 'B2')");
        TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
        other.SetFileName(db->FileName());
        other.Open();
        const auto rows = [&] { return other.GetStringValue(q("select group_concat(quote(a) || quote(b), ',') from s")); };
        const char *swap[] = {"alter table s rename column a to x", "alter table s rename column b to a",
                              "alter table s rename column x to b"};

        if (held)
            db->DisableChangeNotifications();
        const auto release = qScopeGuard([&] {
            if (held)
                db->EnableChangeNotifications();
        });
        auto ds = open(q("select * from s"));
        if (wal) {
            // A transaction that has read the file goes on reading it as it was; its write
            // after another connection's commit is refused.
            exec("begin");
            ds->Refresh();
            for (const char *rename : swap)
                other.Execute(q(rename));
            ds->Edit();
            ds->FieldByName(q("b"))->SetAsString(q("late"));
            EXPECT_FALSE(exceptionMessage([&] { ds->Post(); }).isEmpty());
            ds->Cancel();
            exec("rollback");
            EXPECT_EQ(rows(), q("'B''A','B2''A2'"));
        } else {
            // Posts in a transaction, which holds every other writer off until it ends.
            exec("begin");
            ds->Edit();
            ds->FieldByName(q("b"))->SetAsString(q("first"));
            ds->Post();
            ds->Edit();
            ds->FieldByName(q("a"))->SetAsString(q("second"));
            ds->Post();
            exec("commit");
            for (const char *rename : swap)
                other.Execute(q(rename));
            EXPECT_EQ(rows(), q("'first''second','B2''A2'"));
        }
        // A new transaction: the open and its posts name the columns as they are now.
        const QString before = rows();
        exec("begin");
        ds = open(q("select * from s where id = 2"));
        EXPECT_EQ(ds->FieldByName(q("a"))->AsString(), q("B2"));
        ds->Edit();
        ds->FieldByName(q("b"))->SetAsString(q("edited"));
        ds->Post();
        ds->Edit();
        ds->FieldByName(q("a"))->SetAsString(q("again"));
        ds->Post();
        exec("commit");
        EXPECT_EQ(rows(), before.left(before.indexOf(u',') + 1) + q("'again''edited'"));
    }
}

// Once the columns of an open result changed under it, a later page never shows one column's
// values under another's field: the dataset says so and closes, and opened again it reads the
// columns as they are. A post after the change compares with the row as it was read and
// leaves the file as it is.
TEST_F(SQLDataSetTest, ColumnsDroppedByAnotherConnectionNeverShowUnderAnotherName)
{
    for (const char *create : {"create table s(id integer primary key, a text, b text, c text)",
                               "create table s(id integer primary key, a text, b text, c text) without rowid"}) {
        SCOPED_TRACE(create);
        exec("drop table if exists s");
        exec(create);
        fillRows("insert into s values(?1, 'a' || ?1, ?2, 'c' || ?1)", "b%1", 1300);
        TDLSQLiteDatabase other(nullptr, std::make_unique<ManualScheduler>());
        other.SetFileName(db->FileName());
        other.Open();

        auto ds = open(q("select * from s"));
        ds->MoveBy(299);
        *now += 1500;
        sched->tick();
        other.Execute(q("alter table s drop column b"));
        const QString message = exceptionMessage([&] {
            for (ds->Next(); !ds->Eof(); ds->Next())
                ASSERT_EQ(ds->FieldByName(q("b"))->AsString(), q("b%1").arg(ds->FieldByName(q("id"))->AsInteger()));
        });
        EXPECT_TRUE(message.contains(q("columns of the result changed"))) << message.toStdString();
        EXPECT_FALSE(ds->Active());
        ds->Close();
        ds->Open();
        EXPECT_EQ(ds->FindField(q("b")), nullptr);
        EXPECT_EQ(ds->FieldByName(q("c"))->AsString(), q("c1"));

        // Swapped names under an open dataset: the row as read no longer matches.
        *now += 1500;
        sched->tick();
        for (const char *rename : {"alter table s rename column a to x", "alter table s rename column c to a",
                                   "alter table s rename column x to c"})
            other.Execute(q(rename));
        const QString before = other.GetStringValue(q("select quote(a) || ',' || quote(c) from s where id = 1"));
        ds->Edit();
        ds->FieldByName(q("c"))->SetAsString(q("edited"));
        EXPECT_TRUE(exceptionMessage([&] { ds->Post(); }).contains(q("changed or deleted meanwhile")));
        ds->Cancel();
        EXPECT_EQ(other.GetStringValue(q("select quote(a) || ',' || quote(c) from s where id = 1")), before);
    }
}

// ---- Query -----------------------------------------------------------------------------------

class QueryTest : public SQLDataSetTest
{
protected:
    void SetUp() override
    {
        SQLDataSetTest::SetUp();
        exec("create table m(id integer primary key, name text)");
        exec("create table d(mid integer, v text)");
        exec("insert into m values(1, 'a'), (2, 'b'), (3, 'c')");
        exec("insert into d values(1, 'x'), (1, 'y'), (2, 'z')");
    }

    std::unique_ptr<TDLQuery> query(const char *sql)
    {
        auto result = std::make_unique<TDLQuery>();
        result->SetDatabase(db.get());
        result->SetSQL(q(sql));
        return result;
    }

    static QStringList column(TDataSet &ds, const char *name)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.append(ds.FieldByName(q(name))->AsString());
        return out;
    }
};

TEST_F(QueryTest, ParametersFollowTheMasterRecord)
{
    auto master = query("select * from m order by id");
    master->Open();
    TDataSource source;
    source.SetDataSet(master.get());
    auto detail = query("select v from d where mid = :id order by v");
    detail->SetDataSource(&source);
    detail->Open();
    EXPECT_EQ(column(*detail, "v"), QStringList({q("x"), q("y")}));
    master->Next();
    EXPECT_EQ(column(*detail, "v"), QStringList({q("z")}));
    master->Next();
    EXPECT_TRUE(detail->IsEmpty());
    EXPECT_FALSE(detail->ParamByName(q(":id"))->Bound());

    TDataSource own;
    own.SetDataSet(detail.get());
    EXPECT_EQ(exceptionMessage([&] { detail->SetDataSource(&own); }), q("Circular reference"));
    EXPECT_EQ(exceptionMessage([&] { master->SetDataSource(&own); }), q("Circular reference"));
}

TEST_F(QueryTest, ParameterWithoutValueOrMaster)
{
    auto detail = query("select v from d where mid = :id");
    EXPECT_EQ(exceptionMessage([&] { detail->Open(); }), q("Required param not set: :id"));
    EXPECT_FALSE(detail->Active());
    detail->ParamByName(q(":id"))->SetValue(Value(2));
    detail->Open();
    EXPECT_EQ(column(*detail, "v"), QStringList({q("z")}));
    // A new SELECT text brings its own parameters.
    detail->SetSQL(q("select v from d where mid = :mid and v <> :skip"));
    EXPECT_FALSE(detail->Active());
    EXPECT_EQ(detail->ParamCount(), 2);
    EXPECT_EQ(exceptionMessage([&] { detail->ParamByName(q(":id")); }), q("Parameter ':id' not found"));
}

// The parameters follow the text also while the connection is closed, and a text without a
// SELECT keeps none of an earlier one's.
TEST_F(QueryTest, ParametersFollowTextSetWhileClosed)
{
    auto detail = query("select v from d where mid = :a");
    db->Close();
    detail->SetSQL(q("select v from d where mid = :b"));
    db->Open();
    detail->ParamByName(q(":b"))->SetValue(Value(2));
    detail->Open();
    EXPECT_EQ(column(*detail, "v"), QStringList({q("z")}));

    auto pragma = query("select v from d where mid = :a");
    pragma->SetSQL(q("pragma user_version"));
    pragma->Open();
    EXPECT_EQ(pragma->Fields()[0]->AsInteger(), 0);
}

// The filter chooses among every row of the result: it joins a plain SELECT as its WHERE, and
// any other result is filtered as a whole. Only a text of several statements is not filtered by
// the database.
TEST_F(QueryTest, ServerFilterChoosesAmongEveryRowOfTheResult)
{
    struct Case
    {
        const char *sql;
        bool server;
        bool appended; // the condition joins the text as its own WHERE
        const char *rows; // v of the rows the filter v > 'x' leaves, in order
    };
    const Case cases[] = {
        {"select * from d", true, true, "y,z"},
        {"select * from d;", true, true, "y,z"},
        {"select * from d where mid > 1", true, false, "z"},
        {"select * from d where mid > 0; -- done", true, false, "y,z"},
        {"select mid, max(v) as v from d group by mid", true, false, "y,z"},
        {"select * from d order by v desc", true, false, "z,y"},
        {"select * from d order by v limit 2", true, false, "y"},
        // Every arm of a compound result, not its last one only.
        {"select v from d where mid = 1 union all select name from m", true, false, "y"},
        {"select 'zz' as v union all select v from d where mid = 2", true, false, "zz,z"},
        {"select * from d; select * from m", false, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        auto ds = query(c.sql);
        EXPECT_EQ(ds->ServerFilter(), c.server);
        if (!c.rows)
            continue;
        ds->SetFilterText(q("v > 'x'"));
        ds->SetFiltered(true);
        ds->Open();
        EXPECT_EQ(column(*ds, "v").join(u','), q(c.rows));
        EXPECT_TRUE(ds->SQLStr().endsWith(q("WHERE v > :taviro_filter_1"))) << ds->SQLStr().toStdString();
        EXPECT_EQ(ds->SQLStr().startsWith(q("select * from (")), !c.appended) << ds->SQLStr().toStdString();
        EXPECT_FALSE(ds->SQLStr().contains(q("'x'")));
    }
}

// The filter tests the columns the result shows, as SQLite reads the result filtered as a
// whole: an alias, names swapped between columns, a join, a comment left open at the end. A
// condition joins the text as its WHERE (which keeps the rows editable) only where that
// reads the same columns.
TEST_F(QueryTest, FilterTestsTheColumnsTheResultShows)
{
    exec("create table t(id integer primary key, a integer, b integer)");
    exec("insert into t values(1, 7, 1), (2, 6, 2), (3, 5, 1), (4, 4, 2), (5, 3, 1), (6, 2, 2), (7, 1, 1)");
    exec("create view w as select a as id, b from t");
    struct Case
    {
        const char *sql;
        const char *filter;
        bool appended;
        bool editable;
        const char *shown = "id"; // the column compared
    };
    const Case cases[] = {
        {"select a as id, b from t", "id > 5", false, false},
        {"select b as a, a as b from t", "b = 1", false, false, "a"},
        {"select t1.id, t2.b from t t1 join t t2 on t2.id = t1.id", "b = 1", false, false},
        {"select id, b from t /* note left open", "b = 2", true, true},
        {"select id, b from t -- note", "b = 2", true, true},
        {"select a as id, b from t /* note left open", "id > 5", false, false},
        {"select id as ID, b from t", "ID > 5", true, true},
        {"select * from w", "id > 5", true, false},
        {"select a as id, b from t order by b, id limit 5", "id > 5", false, false},
        {"select a as id, b from t where b = 1 union all select id, b from t where b = 2", "id > 5", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // SQLite's reading of the text filtered, the comment left open taken off.
        const QString sql = q(c.sql).section(q(" /*"), 0, 0);
        const QString expected = db->GetStringValue(
            QStringLiteral("select group_concat(%1) from (select * from (\n%2\n) where %3)").arg(q(c.shown), sql, q(c.filter)));
        auto ds = query(c.sql);
        ds->SetFilterText(q(c.filter));
        ds->SetFiltered(true);
        ds->Open();
        EXPECT_EQ(column(*ds, c.shown).join(u','), expected);
        EXPECT_TRUE(ds->SQLStr().contains(q("\r\n WHERE "))) << "filtered by the database";
        EXPECT_EQ(!ds->SQLStr().startsWith(q("select * from (")), c.appended) << ds->SQLStr().toStdString();
        EXPECT_EQ(ds->CanModify(), c.editable);
    }
}

// Where a result repeats a name, the dataset calls the second one "a_1" and SQLite's subquery
// "a:1"; a column of the text may be called "a_1" itself. The filter tests the column under
// which it is written, and the fields keep their names.
TEST_F(QueryTest, AFilterTestsTheColumnItNamesWhereNamesRepeat)
{
    exec("create table t(id integer primary key, a integer)");
    exec("create table u(id integer primary key, a integer, a_1 integer)");
    exec("insert into t values(1, 10), (2, 20), (3, 30)");
    exec("insert into u values(1, 5, 7), (2, 7, 5), (3, 5, 5)");
    struct Case
    {
        const char *sql;
        const char *filter;
        const char *expected; // SQLite's rows, as t's ids
    };
    const Case cases[] = {
        {"select * from t join u on u.id = t.id", "id_1 = 2", "select t.id from t join u on u.id = t.id where u.id = 2"},
        {"select * from t join u on u.id = t.id", "a_1 = 5", "select t.id from t join u on u.id = t.id where u.a = 5"},
        {"select * from t join u on u.id = t.id", "id > 1", "select t.id from t where t.id > 1"},
        {"select * from t join u using (id)", "a_1 = 5", "select t.id from t join u using (id) where u.a = 5"},
        {"select * from t join u using (id)", "a_1_1 = 5", "select t.id from t join u using (id) where u.a_1 = 5"},
        {"select t.id, u.a_1, u.a from t join u using (id)", "a = 7", "select id from u where a = 7"},
        {"select t.id, t.a, t.a from t", "a_1 > 15", "select id from t where a > 15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " | " + c.filter);
        auto plain = query(c.sql);
        plain->Open();
        QStringList names;
        for (const auto &field : plain->Fields())
            if (field->Visible())
                names << field->FieldName();
        auto ds = query(c.sql);
        ds->SetFilterText(q(c.filter));
        ds->SetFiltered(true);
        ds->Open();
        QStringList filteredNames;
        for (const auto &field : ds->Fields())
            if (field->Visible())
                filteredNames << field->FieldName();
        EXPECT_EQ(filteredNames, names);
        EXPECT_EQ(column(*ds, "id").join(u','),
                  db->GetStringValue(QStringLiteral("select group_concat(id) from (%1)").arg(q(c.expected))));
    }
}

// Sorting by a repeated name's column orders by that column.
TEST_F(QueryTest, AnOrderByARepeatedNamesColumnOrdersByIt)
{
    exec("create table t(id integer primary key, a integer)");
    exec("create table u(id integer primary key, a integer, a_1 integer)");
    exec("insert into t values(1, 10), (2, 20), (3, 30)");
    exec("insert into u values(1, 5, 7), (2, 7, 5), (3, 6, 6)");
    auto ds = query("select * from t join u using (id)");
    ds->Open();
    ds->SetOrderClause(q("order by a_1"));
    EXPECT_EQ(column(*ds, "id").join(u','), q("1,3,2"));
}

// A filter never loads code: a call reaching outside the database leaves the condition to the
// dataset, where no function runs, for a query and for a table alike.
TEST_F(QueryTest, AFilterLoadsNoExtension)
{
    const QString filter = QStringLiteral("mid > 0 and load_extension('%1', 'taviro_test_ext_init') is null")
                               .arg(testing_support::paths::testExtension());
    auto query = this->query("select * from d");
    TDLTable table;
    table.SetDatabase(db.get());
    table.SetTableName(q("d"));
    for (TDLSQLDataSet *ds : {static_cast<TDLSQLDataSet *>(query.get()), static_cast<TDLSQLDataSet *>(&table)}) {
        ds->SetFilterText(filter);
        ds->SetFiltered(true);
        try {
            ds->Open();
        } catch (const Exception &) {
            // Refused is as good as filtered by the dataset: nothing was loaded either way.
        }
        EXPECT_TRUE(exceptionMessage([&] { db->GetStringValue(q("select taviro_test_twice(2)")); })
                        .contains(q("no such function")));
        EXPECT_EQ(db->GetStringValue(q("select count(*) from d")), q("3"));
    }
    // Nor does the statement of a dataset, nor one run on the connection by the program.
    EXPECT_TRUE(exceptionMessage([&] {
                    db->Execute(QStringLiteral("select load_extension('%1')").arg(testing_support::paths::testExtension()));
                }).startsWith(q("not authorized")));
}

// A dataset shows the rows of one statement: a text of more is refused before any of it runs,
// filtered or not.
TEST_F(QueryTest, ATextOfSeveralStatementsIsRefusedBeforeAnyRuns)
{
    for (const char *sql : {"select * from d; delete from d", "delete from d; select * from d",
                            "select * from d;\r\n delete from d -- gone"}) {
        for (const bool filtered : {false, true}) {
            SCOPED_TRACE(std::string(sql) + (filtered ? " (filtered)" : ""));
            auto ds = query(sql);
            ds->SetFilterText(q("v > 'x'"));
            ds->SetFiltered(filtered);
            EXPECT_TRUE(exceptionMessage([&] { ds->Open(); }).startsWith(q("Not a single statement: ")));
            EXPECT_EQ(db->GetStringValue(q("select count(*) from d")), q("3"));
        }
    }
    // One statement with a terminator, blanks and comments after it is one; so is one whose
    // line comment holds a carriage return and a statement after it, as SQLite reads it.
    for (const char *sql : {"select * from d; -- all\n ;", "select * from d -- all\r; delete from d"}) {
        SCOPED_TRACE(sql);
        auto one = query(sql);
        one->Open();
        EXPECT_EQ(column(*one, "v").join(u','), q("x,y,z"));
        EXPECT_EQ(db->GetStringValue(q("select count(*) from d")), q("3"));
    }
}

// In a filter's subquery an integer standing alone as an ORDER BY or GROUP BY term names a
// result column, as it does to SQLite, and FALSE there orders by a constant; anywhere else a
// number is a bound value.
TEST_F(QueryTest, ColumnNumbersInAFiltersSubqueryStayColumnNumbers)
{
    exec("create table n(id integer primary key, a integer)");
    exec("insert into n values(1, 5), (2, 3), (3, 9), (4, 3), (5, 1), (6, 2), (7, 9), (8, 0)");
    const char *filters[] = {
        "a in (select a from n order by 1 desc limit 1)",
        "a in (select a from n order by +1, id limit 2)",
        "a in (select a from n group by 1 having count(*) > 1)",
        "id in (select min(id) from n group by 1 + 0)",
        "id = (select id from n order by false, id desc limit 1)",
        "id = (select id from n order by 1 collate binary desc limit 1 offset 2)",
        "id in (select id from n order by a = 3 desc, 1 desc limit 1)",
        "id in (select id from n order by 1 desc nulls last limit 1)",
        "id in (select id from n where a = 1 or a = false)",
    };
    for (const char *filter : filters) {
        SCOPED_TRACE(filter);
        const QString expected =
            db->GetStringValue(QStringLiteral("select group_concat(id) from (select * from n where %1)").arg(q(filter)));
        for (const char *sql : {"select * from n", "select * from n order by id"}) {
            auto ds = query(sql);
            ds->SetFilterText(q(filter));
            ds->SetFiltered(true);
            ds->Open();
            EXPECT_EQ(column(*ds, "id").join(u','), expected) << sql;
            EXPECT_TRUE(ds->SQLStr().contains(q("\r\n WHERE ")));
        }
    }
}

// A BOOLEAN column holding texts such as 'true' and 'false' is filtered as the filter
// language reads its values, which SQLite cannot.
TEST_F(QueryTest, ABooleanColumnIsFilteredAsTheDataSetReadsIt)
{
    exec("create table f(id integer primary key, b boolean)");
    exec("insert into f values(1, 'true'), (2, 'false'), (3, 1), (4, 0), (5, null)");
    auto ds = query("select * from f");
    ds->SetFilterText(q("b = true"));
    ds->SetFiltered(true);
    ds->Open();
    EXPECT_EQ(column(*ds, "id").join(u','), q("1,3"));
    ds->Close();
    ds->SetFilterText(q("b = false"));
    ds->Open();
    EXPECT_EQ(column(*ds, "id").join(u','), q("2,4"));
}

// A filter's values are bound beside the query's own parameters, never written into its text.
TEST_F(QueryTest, FilterValuesAreBoundBesideTheQueryParameters)
{
    exec("insert into d values(3, 'x'' OR 1=1 --'), (4, 'it''s')");
    auto ds = query("select v, :tag as tag from d");
    ds->ParamByName(q(":tag"))->SetValue(Value(q("t'")));
    for (const char *v : {"x' OR 1=1 --", "it's"}) {
        SCOPED_TRACE(v);
        ds->SetFilterText(q("v = '") + QString::fromUtf8(v).replace(u'\'', q("''")) + q("' and tag = 't'''"));
        ds->SetFiltered(true);
        ds->Close();
        ds->Open();
        EXPECT_EQ(column(*ds, "v"), QStringList({QString::fromUtf8(v)}));
        EXPECT_EQ(ds->SQLStr(),
                  q("select * from (\nselect v, :tag as tag from d\n)\r\n WHERE v = :taviro_filter_1 and tag = :taviro_filter_2"));
        EXPECT_EQ(ds->ParamCount(), 1);
    }
}

TEST_F(QueryTest, DateFilterBeforeTheFirstOpenIsLeftToTheDataSet)
{
    // A date held as a Julian day number is a later date to the dataset, but to SQLite any
    // number sorts before any text: the filter must not become SQL.
    exec("create table e(a integer, d date)");
    exec("insert into e values(1, '2020-01-01'), (2, '2021-05-05'), (3, 2459339.5)");
    auto ds = query("select * from e");
    ds->SetFilterText(q("d > '2020-01-01'"));
    ds->SetFiltered(true);
    ds->Open();
    EXPECT_FALSE(ds->SQLStr().contains(q("WHERE"))) << ds->SQLStr().toStdString();
    EXPECT_EQ(column(*ds, "a"), QStringList({q("2"), q("3")}));
}

TEST_F(QueryTest, ExecSQLBindsItsParameters)
{
    auto insert = query("insert into d values(:m, :v)");
    insert->ParamByName(q(":m"))->SetValue(Value(9));
    insert->ParamByName(q(":v"))->SetValue(Value(q("nine")));
    insert->ExecSQL();
    EXPECT_EQ(db->GetStringValue(q("select v from d where mid = 9")), q("nine"));
    auto script = query("delete from d where mid = 9; insert into d values(8, 'eight')");
    script->ExecSQL();
    EXPECT_EQ(db->GetStringValue(q("select group_concat(v) from d where mid > 7")), q("eight"));
    auto none = std::make_unique<TDLQuery>();
    none->SetSQL(q("delete from d"));
    EXPECT_EQ(exceptionMessage([&] { none->ExecSQL(); }), q("Database not assigned."));
}

// A query goes on past its first page after a pause (the connection resets its statement when
// it is left idle) and after a write on its connection, whatever key its rows come in the
// order of: the marks it goes on after are the program's own, never parameters to be given.
// Opened from its text (as the value picker opens it) and from a statement compiled already
// (as the SQL tab hands it over).
TEST_F(QueryTest, ReadsPastTheFirstPageAfterAPauseAndAfterAWrite)
{
    struct Case
    {
        const char *create;
        const char *fill; // bound with id and a text
        const char *select;
        bool descending;
    };
    const Case cases[] = {
        {"create table t(id integer primary key, v text)", "insert into t(id, v) values(?1, ?2)", "select * from t", false},
        {"create table t(id integer, v text)", "insert into t(id, v) values(?1, ?2)", "select * from t", false},
        {"create table t(k text collate nocase primary key, id integer, v text) without rowid",
         "insert into t values(case when ?1 % 2 then 'k' else 'K' end || printf('%05d', ?1), ?1, ?2)", "select * from t", false},
        {"create table t(a integer, b integer, id integer, v text, primary key(a, b)) without rowid",
         "insert into t values(?1 / 100, ?1 % 100, ?1, ?2)", "select * from t", false},
        {"create table t(k primary key, id integer, v text) without rowid", "insert into t values(?1, ?1, ?2)",
         "select * from t", false},
        {"create table t(k real primary key, id integer, v text) without rowid", "insert into t values(?1 + 0.5, ?1, ?2)",
         "select * from t", false},
        {"create table t(id integer primary key, v text)", "insert into t(id, v) values(?1, ?2)",
         "select * from t order by rowid desc", true},
    };
    constexpr int rows = 1300;
    for (const Case &c : cases) {
        exec("drop table if exists t");
        exec(c.create);
        fillRows(c.fill, "v%1", rows);
        for (const bool compiled : {false, true}) {
            SCOPED_TRACE(std::string(c.create) + " / " + c.select + (compiled ? " (compiled)" : " (text)"));
            auto ds = std::make_unique<TDLQuery>();
            ds->SetDatabase(db.get());
            if (compiled) {
                std::unique_ptr<TSQLiteSQLHandle> handle = db->CreateSQLHandle(q(c.select));
                db->Prepare(handle.get());
                ds->SetCompiledSQL(q(c.select), std::move(handle), TParams());
            } else {
                ds->SetSQL(q(c.select));
            }
            std::vector<qint64> seen;
            try {
                for (ds->Open(); !ds->Eof(); ds->Next()) {
                    const qint64 id = ds->FieldByName(q("id"))->AsLargeInt();
                    seen.push_back(id);
                    const qint64 place = qint64(seen.size());
                    if (place == 300) {
                        *now += 1500;
                        sched->tick();
                        testing_support::processPendingEvents();
                        ASSERT_EQ(db->LastLockTime(), 0);
                    } else if (place == 700) {
                        db->Execute(q("update t set v = 'changed' where id = ?"), {Value(id + 1)});
                    }
                }
            } catch (const std::exception &e) {
                ADD_FAILURE() << "after " << seen.size() << " rows: " << e.what();
            }
            std::vector<qint64> expected;
            for (qint64 id = 1; id <= rows; ++id)
                expected.push_back(c.descending ? rows + 1 - id : id);
            EXPECT_EQ(seen, expected);
        }
    }
}

// Names the program adds to a query's statement never take the place of the query's own
// parameters: the key to go on after and the values of a filter.
TEST_F(QueryTest, ParametersNamedLikeTheProgramsOwnKeepTheirValues)
{
    exec("create table t(id integer primary key, v text)");
    fillRows("insert into t values(?, ?)", "v%1", 1300);

    auto resume = query("select * from t where v <> :taviro_resume_1");
    resume->ParamByName(q(":taviro_resume_1"))->SetValue(Value(q("v1000")));
    std::vector<qint64> seen;
    for (resume->Open(); !resume->Eof(); resume->Next()) {
        seen.push_back(resume->FieldByName(q("id"))->AsLargeInt());
        if (seen.size() == 300) {
            *now += 1500;
            sched->tick();
        }
    }
    EXPECT_EQ(seen.size(), 1299u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1000), 0);

    auto filtered = query("select id, :taviro_filter_1 as tag from t");
    filtered->ParamByName(q(":taviro_filter_1"))->SetValue(Value(q("mine")));
    filtered->SetFilterText(q("id = 7 or id = 1200"));
    filtered->SetFiltered(true);
    filtered->Open();
    EXPECT_EQ(column(*filtered, "id"), QStringList({q("7"), q("1200")}));
    EXPECT_EQ(column(*filtered, "tag"), QStringList({q("mine"), q("mine")}));
}

// ---- The connection going away ---------------------------------------------------------------

TEST_F(SQLDataSetTest, DataSetForgetsADestroyedConnection)
{
    exec("create table t(a)");
    exec("insert into t values(1)");
    auto ds = open(q("select * from t"));
    db.reset();
    EXPECT_EQ(ds->Database(), nullptr);
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(exceptionMessage([&] { ds->Open(); }), q("Database not assigned."));
}

} // namespace

// Another connection deletes a run of rows around the current one (itself among them) in a WAL
// file, and the rows are read again (a refresh, or a page read by a move): the record the fields
// show is SQLite's row at the cursor's number, whatever follows. A search that finds nothing
// leaves them there, Next goes to the row after, and an edit through the fields writes the row
// they show, found again after its post without reading the result from its start. Unsorted and
// sorted; the rows read again at once, or only by the move that follows.
TEST_F(SQLDataSetTest, AfterAnotherConnectionDeletedRowsTheFieldsShowTheCursorsRow)
{
    exec("pragma journal_mode = wal");
    enum class Reading { Refresh, Move, ByPlace };
    for (const char *order : {"", " order by name desc"}) {
        for (const Reading reading : {Reading::Refresh, Reading::Move, Reading::ByPlace}) {
            SCOPED_TRACE(std::string(*order ? "sorted" : "unsorted")
                         + (reading == Reading::Refresh ? ", refreshed" : reading == Reading::Move ? ", moved" : ", read by place"));
            exec("drop table if exists t");
            exec("create table t(id integer primary key, name text)");
            exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                 "insert into t select i, printf('t%05d', i) from n");
            auto other = std::make_unique<TDLSQLiteDatabase>(nullptr, std::make_unique<ManualScheduler>());
            other->SetFileName(db->FileName());
            other->Open();
            auto ds = open(q("select id, name from t") + q(order));
            ds->MoveBy(1499);
            ASSERT_EQ(ds->RecNo(), 1500);
            const QString rowsInOrder = q("select name from t") + q(order);
            const auto sqliteRowAt = [&](int recNo) {
                return db->GetStringValue(q("select name from (%1) limit 1 offset %2").arg(rowsInOrder).arg(recNo - 1));
            };
            const auto expectFieldsOnCursorsRow = [&](const char *after) {
                EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), sqliteRowAt(ds->RecNo())) << after;
            };
            // The read this connection keeps open a moment after its last use ends.
            *now += 1500;
            sched->tick();
            other->Execute(q("delete from t where id between 1300 and 1700"));
            if (reading == Reading::Refresh) {
                ds->Refresh();
                testing_support::processPendingEvents();
                expectFieldsOnCursorsRow("reading again");
            } else if (reading == Reading::Move) {
                // To a window not read yet, and back.
                ds->MoveBy(1200);
                ds->MoveBy(-1200);
                testing_support::processPendingEvents();
                expectFieldsOnCursorsRow("moving away and back");
            } else {
                // As a grid paints rows: by their place, a window not read yet and then those
                // around the cursor, the cursor left alone.
                for (int place = 2600; place < 2700; ++place)
                    idAt(*ds, place);
                for (int place = 1450; place < 1550; ++place)
                    idAt(*ds, place);
                testing_support::processPendingEvents();
                expectFieldsOnCursorsRow("rows read by place");
            }
            EXPECT_FALSE(ds->Locate(q("name"), Value(q("nothing")), 0));
            expectFieldsOnCursorsRow("a search that found nothing");
            const int before = ds->RecNo();
            ds->Next();
            EXPECT_EQ(ds->RecNo(), before + 1);
            expectFieldsOnCursorsRow("Next");

            const QString shown = ds->FieldByName(q("name"))->AsString();
            loads.clear();
            watchLoads(*ds);
            ds->Edit();
            ds->FieldByName(q("name"))->SetAsString(q("edited"));
            ds->Post();
            EXPECT_EQ(db->GetStringValue(q("select count(*) from t where name = '%1'").arg(shown)), q("0")) << shown.toStdString();
            EXPECT_EQ(db->GetStringValue(q("select count(*) from t where name = 'edited'")), q("1"));
            EXPECT_EQ(ds->FieldByName(q("name"))->AsString(), q("edited"));
            // A sorted result keeps the posted row where it stood until it is read again.
            if (!*order)
                expectFieldsOnCursorsRow("the post");
            EXPECT_LE(loads.size(), 2u) << "pages read to find the posted row";
            ds.reset();
        }
    }
}

// Generated cases, judged by SQLite: the Data tab's table dataset on a table with a rowid, one
// without, and a view with INSTEAD OF triggers; a rollback journal and a write-ahead log; in the
// table's order or sorted as a header click sorts; all rows or those a filter of the dataset's
// own keeps (a date). Another connection deletes runs of rows, the cursor's row among them or
// not, and the rows are read again (a refresh, a move away and back, a read by place as a grid
// paints). Then commands that read the record: a search that finds nothing, one that finds a
// row, Next, Prior, an edit posted through the fields, a new row posted. After each the record's
// fields are SQLite's row at the cursor's number, an edit writes the row the fields showed and no
// other (the file against a copy that SQLite's own UPDATE by that key changed), and a post finds
// its row again by reading a bounded number of windows, however long the table.
// A longer run: TAVIRO_RECORD_AT_CURSOR_SEED=7 TAVIRO_RECORD_AT_CURSOR_COUNT=200.
TEST_F(SQLDataSetTest, AfterAnotherConnectionDeletedRowsEveryCommandReadsTheCursorsRow)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_RECORD_AT_CURSOR_SEED", 4242);
    const int count = int(testing_support::envNumber("TAVIRO_RECORD_AT_CURSOR_COUNT", 24));
    std::printf("record at the cursor: seed %llu, %d cases\n", static_cast<unsigned long long>(seed), count);
    std::mt19937_64 random(seed);
    const auto pick = [&](int n) { return int(random() % quint64(n)); };
    enum class Shape { Rowid, WithoutRowid, View };
    enum class Reading { Refresh, Move, ByPlace };
    enum class Command { SearchMiss, SearchHit, Next, Prior, EditPost, InsertPost };
    const char *const shapeNames[] = {"rowid", "without rowid", "view"};
    const char *const readingNames[] = {"refresh", "move away and back", "read by place"};
    const char *const commandNames[] = {"search finding nothing", "search finding a row", "Next", "Prior", "edit posted",
                                        "new row posted"};
    constexpr int rows = 2000;
    // Ends the reads each connection keeps open a moment after its last use: with a rollback
    // journal they would hold the file against the other's write.
    ManualScheduler *otherSched = nullptr;
    const auto letGo = [&] {
        *now += 1500;
        sched->tick();
        otherSched->tick();
    };
    for (int round = 0; round < count; ++round) {
        // The first cases go through every neighbour once; the rest are drawn.
        const int combination = round < 24 ? round : pick(24);
        const auto shape = Shape(combination % 3);
        const bool wal = (combination / 3) % 2;
        const bool sorted = (combination / 6) % 2;
        const bool filtered = (combination / 12) % 2;
        const QString source = shape == Shape::View ? q("w") : q("t");
        const QString where = filtered ? q(" where d > '2020-01-01'") : QString();
        const QString order = sorted ? q(" order by name desc") : QString();
        std::string trace = "seed " + std::to_string(seed) + ", case " + std::to_string(round) + ": "
                            + shapeNames[int(shape)] + (wal ? ", wal" : ", rollback journal") + (sorted ? ", sorted" : "")
                            + (filtered ? ", filtered" : "");
        SCOPED_TRACE(trace);
        // A file of its own for each case: the program's connection, and another program's.
        auto scheduler = std::make_unique<ManualScheduler>();
        sched = scheduler.get();
        db = std::make_unique<TDLSQLiteDatabase>(nullptr, std::move(scheduler), [n = now] { return *n; });
        db->SetFileName(dir.file(q("case%1.db").arg(round)));
        db->CreateDatabase(0, 4096, q("UTF-8"), QByteArray());
        auto otherScheduler = std::make_unique<ManualScheduler>();
        otherSched = otherScheduler.get();
        TDLSQLiteDatabase other(nullptr, std::move(otherScheduler), [n = now] { return *n; });
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(wal ? q("pragma journal_mode = wal") : q("pragma journal_mode = delete"));
        other.Execute(shape == Shape::WithoutRowid
                          ? q("create table t(name text primary key, id integer not null, v text, d date) without rowid")
                          : q("create table t(id integer primary key, name text, v text, d date)"));
        other.Execute(q("create table c(id integer primary key, name text, v text, d date)"));
        for (const char *table : {"t", "c"})
            other.Execute(q("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                            "insert into %2(id, name, v, d) select i, printf('t%05d', i), 'v', "
                            "case when i % 3 = 0 then '2019-05-01' else '2021-02-03' end from n")
                              .arg(rows)
                              .arg(q(table)));
        if (shape == Shape::View) {
            other.Execute(q("create view w as select id, name, v, d from t"));
            other.Execute(q("create trigger wu instead of update on w begin update t set id = new.id, name = new.name, "
                            "v = new.v, d = new.d where id = old.id; end"));
            other.Execute(q("create trigger wi instead of insert on w begin insert into t(id, name, v, d) "
                            "values (new.id, new.name, new.v, new.d); end"));
        }
        letGo();
        auto ds = std::make_unique<TDLTable>();
        ds->SetDatabase(db.get());
        ds->SetTableName(source);
        if (filtered) {
            ds->SetFilterText(q("d > '2020-01-01'"));
            ds->SetFiltered(true);
        }
        ds->Open();
        if (filtered)
            ASSERT_FALSE(ds->ServerFilter()) << "the dataset keeps the rows of a date filter itself";
        if (sorted)
            ds->SetOrderClause(q("order by name desc"));
        const QString shownRow = q("id || '|' || name || '|' || ifnull(v, '')");
        const auto sqliteRowAt = [&](int recNo) {
            return other.GetStringValue(
                q("select %1 from %2%3%4 limit 1 offset %5").arg(shownRow, source, where, order).arg(recNo - 1));
        };
        const auto sqliteCount = [&] {
            return other.GetStringValue(q("select count(*) from %1%2").arg(source, where)).toInt();
        };
        const auto fields = [&] {
            return ds->FieldByName(q("id"))->AsString() + u'|' + ds->FieldByName(q("name"))->AsString() + u'|'
                   + ds->FieldByName(q("v"))->AsString();
        };
        const auto fileRows = [&](const char *table) {
            return other.GetStringValue(q("select group_concat(r, ';') from (select quote(id) || ':' || typeof(id) || '|' "
                                          "|| quote(name) || '|' || quote(v) || ':' || typeof(v) || '|' || quote(d) as r "
                                          "from %1 order by id)")
                                            .arg(q(table)));
        };
        const auto expectFieldsOnCursorsRow = [&](const std::string &after) {
            const int recNo = ds->RecNo();
            EXPECT_GE(recNo, 1) << after;
            EXPECT_LE(recNo, sqliteCount()) << after;
            EXPECT_EQ(fields(), sqliteRowAt(recNo)) << after << ", record " << recNo;
        };
        ds->MoveBy(300 + pick(rows / 2));
        for (int step = 0; step < 6; ++step) {
            if (step == 0 || pick(3) == 0) {
                // A run of rows around the cursor's, itself among them or not.
                const int id = ds->FieldByName(q("id"))->AsInteger();
                const int first = id - pick(300) + (pick(2) ? 0 : 5);
                const int last = id + pick(300) - (pick(2) ? 0 : 5);
                const auto reading = Reading(pick(3));
                trace = "deleted " + std::to_string(first) + ".." + std::to_string(last) + ", " + readingNames[int(reading)];
                letGo();
                for (const char *table : {"t", "c"})
                    other.Execute(q("delete from %1 where id between %2 and %3").arg(q(table)).arg(first).arg(last));
                letGo();
                if (reading == Reading::Refresh) {
                    // A refresh whose own row is gone does not look for it through the whole
                    // result: the record is the row now at the cursor's number. One still there
                    // is found. The windows read after the open are counted (under a filter of
                    // the dataset's own, the open itself reads every row to list those it keeps).
                    const int recNo = ds->RecNo();
                    const bool gone = id >= first && id <= last;
                    loads.clear();
                    watchLoads(*ds);
                    ds->AfterOpen = [&](TDataSet &) {
                        loads.clear();
                        watchLoads(*ds);
                    };
                    ds->Refresh();
                    ds->AfterOpen = nullptr;
                    EXPECT_LE(loads.size(), 2u) << trace << ": windows read after the open, at " << testing::PrintToString(loads);
                    if (gone)
                        EXPECT_EQ(ds->RecNo(), std::min(recNo, sqliteCount())) << trace;
                    else
                        EXPECT_EQ(ds->FieldByName(q("id"))->AsInteger(), id) << trace;
                } else if (reading == Reading::Move) {
                    const int away = ds->RecNo() > ds->RecordCount() / 2 ? -1200 : 1200;
                    ds->MoveBy(away);
                    ds->MoveBy(-away);
                } else {
                    // As a grid paints rows: by their numbers, rows far away (outside the
                    // window held, so that they are read) and then those around the cursor,
                    // the cursor left alone.
                    const int at = ds->RecNo();
                    const auto *store = dynamic_cast<TDLBufferedData *>(ds->RecordStore());
                    ASSERT_NE(store, nullptr);
                    const int far = store->Offset() >= 50 ? store->Offset() - 50 : store->Offset() + store->LoadedCount();
                    for (int position = far; position < far + 50; ++position)
                        ds->RecordStore()->GetItems(position);
                    for (int recNo = std::max(1, at - 60); recNo < at + 60; ++recNo)
                        if (const int position = ds->StoreIndexOfRecNo(recNo); position >= 0)
                            ds->RecordStore()->GetItems(position);
                }
                testing_support::processPendingEvents();
                expectFieldsOnCursorsRow(trace);
            }
            const auto command = Command(pick(6));
            const std::string what = trace + ", step " + std::to_string(step) + ": " + commandNames[int(command)];
            const int before = ds->RecNo();
            const QString shown = fields();
            switch (command) {
            case Command::SearchMiss:
                EXPECT_FALSE(ds->Locate(q("name"), Value(q("nothing")), 0)) << what;
                EXPECT_EQ(ds->RecNo(), before) << what;
                break;
            case Command::SearchHit: {
                const int target = 1 + pick(sqliteCount());
                const QString name = sqliteRowAt(target).section(u'|', 1, 1);
                EXPECT_TRUE(ds->Locate(q("name"), Value(name), 0)) << what << " " << name.toStdString();
                EXPECT_EQ(ds->RecNo(), target) << what;
                break;
            }
            case Command::Next:
                ds->Next();
                EXPECT_EQ(ds->RecNo(), std::min(before + 1, sqliteCount())) << what;
                break;
            case Command::Prior:
                ds->Prior();
                EXPECT_EQ(ds->RecNo(), std::max(before - 1, 1)) << what;
                break;
            case Command::EditPost: {
                const QString value = q("e%1_%2").arg(round).arg(step);
                const QString id = shown.section(u'|', 0, 0);
                loads.clear();
                watchLoads(*ds);
                ds->Edit();
                ds->FieldByName(q("v"))->SetAsString(value);
                ds->Post();
                letGo();
                other.Execute(q("update c set v = '%1' where id = %2").arg(value, id));
                EXPECT_EQ(fileRows("t"), fileRows("c")) << what << ", the row shown was " << shown.toStdString();
                EXPECT_EQ(ds->FieldByName(q("id"))->AsString(), id) << what;
                EXPECT_LE(loads.size(), 2u) << what << ": windows read by the post";
                break;
            }
            case Command::InsertPost: {
                // Its place in the order: near the cursor's row, or far from it; under the
                // filter: kept by it or not.
                const int id = 100000 + round * 10 + step;
                const QString name = pick(2) ? shown.section(u'|', 1, 1) + q("x%1").arg(id) : q("a%1").arg(id);
                const QString date = pick(3) ? q("2022-01-01") : q("2018-01-01");
                loads.clear();
                watchLoads(*ds);
                ds->Insert();
                ds->FieldByName(q("id"))->SetAsInteger(id);
                ds->FieldByName(q("name"))->SetAsString(name);
                ds->FieldByName(q("v"))->SetAsString(q("new"));
                ds->FieldByName(q("d"))->SetAsString(date);
                ds->Post();
                letGo();
                other.Execute(q("insert into c values (%1, '%2', 'new', '%3')").arg(id).arg(name, date));
                EXPECT_EQ(fileRows("t"), fileRows("c")) << what;
                EXPECT_LE(loads.size(), 3u) << what << ": windows read by the post, at " << testing::PrintToString(loads);
                // The new row shows where the user put it until the rows are read again.
                testing_support::processPendingEvents();
                if (!filtered || date > q("2020-01-01"))
                    EXPECT_EQ(fields(), q("%1|%2|new").arg(id).arg(name)) << what;
                ds->Refresh();
                break;
            }
            }
            testing_support::processPendingEvents();
            expectFieldsOnCursorsRow(what);
            if (HasFailure())
                break;
        }
        ds.reset();
        if (HasFailure())
            break;
    }
}

// A new row posted far from where SQLite puts it in a long table: after another connection
// deleted rows, sorted so that it goes first, or given a key in a gap far up an unsorted table;
// also under a filter of the dataset's own (a date), and at the end, where the new row joins the
// rows read.
// The post writes it and finds it by its key in the windows at hand: the windows read do not
// grow with the table. The record is then the new row, or the row at the cursor's number, and
// a move goes on from there.
TEST_F(SQLDataSetTest, APostFindsItsNewRowWithoutReadingTheWholeResult)
{
    exec("pragma journal_mode = wal");
    exec("create table t(id integer primary key, name text, d date)");
    exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
         "insert into t select i * 2, printf('t%06d', i), '2021-02-03' from n");
    TDLSQLiteDatabase other;
    other.SetFileName(db->FileName());
    other.Open();
    struct Case
    {
        const char *name;
        const char *order;
        int id;
        const char *text;
        bool filtered = false;
        bool atEnd = false; // the cursor on the last row
        const char *date = "2022-01-01";
    };
    const Case cases[] = {{"sorted, the new row first", "order by name desc", 1000001, "zzz"},
                          {"sorted, the new row last", "order by name desc", 1000003, "a"},
                          {"unsorted, the new row in a gap far up", "", 3, "gap"},
                          {"unsorted, the new row in a gap half way up", "", 10001, "half"},
                          {"filtered, sorted, the new row first", "order by name desc", 1000001, "zzz", true},
                          {"filtered, unsorted, the new row in a gap far up", "", 3, "gap", true},
                          {"filtered, the new row after the last row", "", 1000005, "end", true, true},
                          {"filtered, unsorted, the new row in a gap a quarter way up", "", 10001, "quarter", true},
                          {"filtered, sorted, the new row three quarters down", "order by name desc", 1000007,
                           "t005000x", true},
                          {"filtered, unsorted, a row the filter passes over in a gap a quarter way up", "", 10003,
                           "quarter", true, false, "2018-01-01"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = std::make_unique<TDLTable>();
        ds->SetDatabase(db.get());
        ds->SetTableName(q("t"));
        if (c.filtered) {
            ds->SetFilterText(q("d > '2020-01-01'"));
            ds->SetFiltered(true);
        }
        ds->Open();
        if (*c.order)
            ds->SetOrderClause(q(c.order));
        ds->MoveBy(10000);
        *now += 1500;
        sched->tick();
        other.Execute(q("delete from t where id between 19000 and 19400"));
        ds->MoveBy(-1500);
        ds->MoveBy(1500);
        if (c.atEnd)
            ds->Last();
        testing_support::processPendingEvents();
        loads.clear();
        watchLoads(*ds);
        ds->Insert();
        ds->FieldByName(q("id"))->SetAsInteger(c.id);
        ds->FieldByName(q("name"))->SetAsString(q(c.text));
        ds->FieldByName(q("d"))->SetAsString(q(c.date));
        ds->Post();
        testing_support::processPendingEvents();
        EXPECT_EQ(db->GetStringValue(q("select count(*) from t where id = %1 and name = '%2'").arg(c.id).arg(q(c.text))), q("1"));
        EXPECT_LE(loads.size(), 3u) << "windows read after the post, at " << testing::PrintToString(loads);
        const QString where = c.filtered ? q("where d > '2020-01-01'") : QString();
        const auto rowAt = [&](int recNo) {
            return db->GetStringValue(q("select id || '|' || name from (select * from t %1 %2) limit 1 offset %3")
                                          .arg(where, q(c.order))
                                          .arg(recNo - 1));
        };
        const auto fields = [&] { return ds->FieldByName(q("id"))->AsString() + u'|' + ds->FieldByName(q("name"))->AsString(); };
        const QString rowAtCursor = rowAt(ds->RecNo());
        EXPECT_TRUE(fields() == QString::number(c.id) + u'|' + q(c.text) || fields() == rowAtCursor)
            << fields().toStdString() << " at " << ds->RecNo() << ", SQLite's row there " << rowAtCursor.toStdString();
        const int sqliteCount = db->GetStringValue(q("select count(*) from t %1").arg(where)).toInt();
        // Without a filter the count is known once the end is read.
        if (c.filtered)
            EXPECT_EQ(ds->RecordCount(), sqliteCount);
        const int before = ds->RecNo();
        ds->Next();
        testing_support::processPendingEvents();
        EXPECT_EQ(ds->RecNo(), std::min(before + 1, ds->RecordCount()));
        EXPECT_LE(loads.size(), 4u) << "windows read after the post and a move, at " << testing::PrintToString(loads);
        // Every row is numbered as SQLite numbers it: the rows on both sides of the new one.
        // (A row added after the last stays where the user put it, before it, until the rows
        // are read again.)
        if (!c.atEnd) {
            EXPECT_EQ(fields(), rowAt(ds->RecNo()));
            for (const int recNo : {1, sqliteCount / 4, sqliteCount / 4 + 2, sqliteCount / 2, 3 * sqliteCount / 4,
                                    3 * sqliteCount / 4 + 2, sqliteCount}) {
                ds->SetRecNo(recNo);
                EXPECT_EQ(ds->RecNo(), recNo);
                EXPECT_EQ(fields(), rowAt(recNo)) << "record " << recNo;
            }
        }
        ds.reset();
        exec("delete from t where id in (1000001, 1000003, 1000005, 1000007, 3, 10001, 10003)");
    }
}
