// The table dataset on real files: its SELECT as it opens, editing through the rowid or the
// primary key, master and detail, order and limits, and creating, emptying and dropping.
#include "DataTestSupport.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.SQLite3.Query.h"
#include "Vmx.SQLite3.ReadApart.h"
#include "Vmx.SQLite3.Table.h"

#include <QObject>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

class TableDataSetTest : public datatest::DatabaseFileTest
{
protected:
    std::unique_ptr<TDLTable> table(const char *name)
    {
        auto t = std::make_unique<TDLTable>();
        t->SetDatabase(db.get());
        t->SetTableName(q(name));
        return t;
    }
    void exec(const char *sql) { db->Execute(q(sql)); }
    QString value(const char *sql) { return db->GetStringValue(q(sql)); }
    // What another connection reads from the file.
    QString otherValue(const char *sql)
    {
        TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        return other.GetStringValue(q(sql));
    }
    // One column of every row from the first, joined by ","; NULL as "~".
    static QString column(TDataSet &ds, const char *field)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            TField *f = ds.FieldByName(q(field));
            out << (f->IsNull() ? q("~") : f->AsString());
        }
        return out.join(u',');
    }
};

TEST_F(TableDataSetTest, RowidTableIsEditedThroughItsHiddenRowid)
{
    exec("create table t(id integer primary key, name text)");
    exec("insert into t values(2, 'b'), (1, 'a')");
    auto t = table("t");
    t->Open();
    EXPECT_EQ(t->SQLStr(), q("select rowid as rowid, * from [t]\r\n ORDER BY [id]"));
    EXPECT_EQ(t->KeyFieldNames(), q("rowid"));
    EXPECT_TRUE(t->CanModify());
    EXPECT_FALSE(t->IsWithoutRowID());
    EXPECT_FALSE(t->IsStrict());
    TField *rowid = t->FindField(q("rowid"));
    ASSERT_NE(rowid, nullptr);
    EXPECT_FALSE(rowid->Visible());
    EXPECT_EQ(column(*t, "name"), q("a,b"));

    // The key is the rowid: changing the id column moves nothing else.
    t->First();
    t->Edit();
    t->FieldByName(q("id"))->SetAsInteger(10);
    t->FieldByName(q("name"))->SetAsString(q("ten"));
    t->Post();
    EXPECT_EQ(otherValue("select group_concat(rowid || ':' || name, ';') from t"), q("2:b;10:ten"));
    EXPECT_EQ(t->FieldByName(q("rowid"))->AsInteger(), 10);

    // The id column already shows the rowid: asking for the rowid adds no second column of it.
    t->SetShowRowID(true);
    EXPECT_TRUE(t->Active());
    EXPECT_FALSE(t->FieldByName(q("rowid"))->Visible());
}

// Rows a command visited, judged together in one statement, hold as they were read exactly
// when each judged alone (one statement per row, as a post judges its row) holds: on a rowid
// table and on one keyed by a text under NOCASE, with values of every storage class, NULLs
// and numbers equal across classes, after another connection changed, deleted or put back
// some rows, in batches of any length from any row. A batch naming one row twice is never
// said to hold on its own.
TEST_F(TableDataSetTest, RowsJudgedTogetherAsReadAgreeWithEachJudgedAlone)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_ROWS_AS_READ_SEED", 20261217);
    std::printf("rows as read: seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 random(seed);
    const auto pick = [&](int n) { return int(random() % quint64(n)); };
    const char *const values[] = {"null", "1", "1.0", "'1'", "x'01'", "'a'", "'A'", "2.5", "-0.0", "''"};
    const int valueCount = int(std::size(values));
    exec("create table t(id integer primary key, a, b text, c real)");
    exec("create table w(k text collate nocase primary key, a, b) without rowid");
    for (int row = 1; row <= 150; ++row) {
        db->Execute(QStringLiteral("insert into t values(%1, %2, %3, %4)")
                        .arg(row)
                        .arg(q(values[pick(valueCount)]), q(values[pick(valueCount)]), q(values[pick(valueCount)])));
        db->Execute(QStringLiteral("insert into w values('K%1', %2, %3)").arg(row).arg(q(values[pick(valueCount)]), q(values[pick(valueCount)])));
    }
    for (const char *name : {"t", "w"}) {
        SCOPED_TRACE(QStringLiteral("seed %1, table %2").arg(seed).arg(q(name)).toStdString());
        auto ds = table(name);
        ds->Open();
        std::vector<TSQLiteWriteBack::TRowAsRead> rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows.push_back(ds->RecordAsRead());
        ASSERT_EQ(rows.size(), 150u);
        // Another connection changes a few rows: a value, one put back under the key's other
        // case, one deleted.
        TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        const QString key = q(name) == q("t") ? q("id") : q("k");
        for (int change = 0; change < 8; ++change) {
            const int row = 1 + pick(150);
            const QString named = q(name) == q("t") ? QString::number(row) : QStringLiteral("'K%1'").arg(row);
            switch (pick(3)) {
            case 0:
                other.Execute(QStringLiteral("update %1 set a = %2 where %3 = %4").arg(q(name), q(values[pick(valueCount)]), key, named));
                break;
            case 1:
                other.Execute(QStringLiteral("delete from %1 where %2 = %3").arg(q(name), key, named));
                break;
            default:
                if (q(name) == q("w"))
                    other.Execute(QStringLiteral("update w set k = lower(k) where k = %1").arg(named));
                else
                    other.Execute(QStringLiteral("update t set c = %1 where id = %2").arg(q(values[pick(valueCount)]), named));
            }
        }
        std::vector<bool> alone;
        for (const auto &row : rows)
            alone.push_back(ds->TableHoldsRowAsRead(row));
        ASSERT_NE(std::count(alone.begin(), alone.end(), false), 0) << "no change took: the test shows nothing";
        for (int batch = 0; batch < 200; ++batch) {
            const size_t first = size_t(pick(150));
            const size_t count = 1 + size_t(pick(int(std::min<size_t>(70, 150 - first))));
            const bool together = ds->TableHoldsRowsAsRead(&rows[first], count);
            const bool each = std::all_of(alone.begin() + qsizetype(first), alone.begin() + qsizetype(first + count), [](bool b) { return b; });
            EXPECT_EQ(together, each) << "rows " << first << " to " << first + count - 1;
        }
        std::vector<TSQLiteWriteBack::TRowAsRead> twice{rows[0], rows[1], rows[0]};
        EXPECT_FALSE(ds->TableHoldsRowsAsRead(twice.data(), twice.size()));
        ds->Close();
    }
}

// A refresh stays on the row it stood on: where the row stood, or found by its key when rows
// before it came or went and another row stands there now.
TEST_F(TableDataSetTest, RefreshStaysOnItsRowWhereverItMoved)
{
    exec("create table t(id integer primary key, name text)");
    exec("with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000) "
         "insert into t select x * 10, 'r' || x from c");
    auto t = table("t");
    t->Open();
    ASSERT_TRUE(t->Locate(q("id"), Value(qint64(25000)), 0));
    t->Refresh();
    EXPECT_EQ(t->FieldByName(q("id"))->AsLargeInt(), 25000);
    EXPECT_EQ(t->RecNo(), 2500);
    {
        TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(q("insert into t values (5, 'new'), (15, 'new')"));
        other.Execute(q("delete from t where id = 25010"));
    }
    t->Refresh();
    EXPECT_EQ(t->FieldByName(q("id"))->AsLargeInt(), 25000);
    EXPECT_EQ(t->FieldByName(q("name"))->AsString(), q("r2500"));
    EXPECT_EQ(t->RecNo(), 2502);
    t->Next();
    EXPECT_EQ(t->FieldByName(q("id"))->AsLargeInt(), 25020);
}

TEST_F(TableDataSetTest, WithoutRowidTableIsEditedThroughItsKey)
{
    exec("create table w(k text primary key, v text) without rowid");
    exec("create table s(k integer primary key, v text) strict");
    exec("insert into w values('a', '1'), ('b', '2')");
    auto t = table("w");
    t->Open();
    EXPECT_TRUE(t->IsWithoutRowID());
    EXPECT_FALSE(t->IsStrict());
    EXPECT_EQ(t->FindField(q("rowid")), nullptr);
    EXPECT_EQ(t->SQLStr(), q("select * from [w]\r\n ORDER BY [k]"));
    ASSERT_TRUE(t->CanModify());
    t->Last();
    t->Edit();
    t->FieldByName(q("k"))->SetAsString(q("c"));
    t->Post();
    EXPECT_EQ(otherValue("select group_concat(k || v) from w"), q("a1,c2"));
    t->First();
    t->Delete();
    EXPECT_EQ(otherValue("select group_concat(k || v) from w"), q("c2"));

    auto s = table("s");
    s->Open();
    EXPECT_TRUE(s->IsStrict());
    EXPECT_FALSE(s->IsWithoutRowID());
}

// What the user sees of a table: posts that show what the table made of the row, and each
// change in the file for any other reader.
TEST_F(TableDataSetTest, EditInsertAndDeleteLandInTheFile)
{
    exec("create table t(id integer primary key, name text default 'dflt', stamp text)");
    exec("create trigger ti after insert on t begin update t set stamp = 'ins ' || new.id where id = new.id; end");
    const qint64 big = qint64(1) << 40;
    db->Execute(q("insert into t(id, name) values(1, 'low'), (?, 'big')"), {Value(big)});
    auto t = table("t");
    t->Open();

    t->Append();
    t->FieldByName(q("stamp"))->SetAsString(q("mine"));
    t->Post();
    EXPECT_EQ(t->FieldByName(q("rowid"))->AsLargeInt(), big + 1);
    EXPECT_EQ(t->FieldByName(q("name"))->AsString(), q("dflt"));
    EXPECT_EQ(t->FieldByName(q("stamp"))->AsString(), QStringLiteral("ins %1").arg(big + 1));

    t->Edit();
    t->FieldByName(q("name"))->SetAsString(q("edited"));
    t->Post();
    EXPECT_EQ(otherValue("select group_concat(name, ',') from t"), q("low,big,edited"));

    t->First();
    t->Delete();
    EXPECT_EQ(otherValue("select group_concat(id, ',') from t"), QStringLiteral("%1,%2").arg(big).arg(big + 1));
    EXPECT_EQ(t->RecordCount(), 2);
}

// What a caller (an importer, a script) sets back as the text the grid shows must store what
// was stored, storage class included.
TEST_F(TableDataSetTest, TheShownTextSetBackStoresWhatWasStored)
{
    const struct
    {
        const char *type;
        const char *stored; // as SQL
    } cases[] = {
        {"NUMERIC", "9223372036854775807"},
        {"NUMERIC", "-9223372036854775808"},
        {"NUMERIC", "9007199254740993"},
        {"NUMERIC", "12.5"},
        {"DECIMAL(10,2)", "-3"},
        {"REAL", "0.1"},
        {"REAL", "-0.0"},
        {"REAL", "1e300"},
        {"INTEGER", "-9223372036854775808"},
        {"BOOLEAN", "'false'"},
        {"BOOLEAN", "'True'"},
        {"BOOLEAN", "'T'"},
        {"BOOLEAN", "'-1'"},
        {"BOOLEAN", "1"},
        {"BOOLEAN", "0"},
        {"BOOLEAN", "2"},
        {"GUID", "x'0102'"},
        {"GUID", "x'00112233445566778899AABBCCDDEEFF'"},
        {"GUID", "'{00112233-4455-6677-8899-AABBCCDDEEFF}'"},
        {"GUID", "'00112233-4455-6677-8899-aabbccddeeff'"},
        {"TEXT", "'x''41'''"},
        {"TEXT", "''"},
        {"", "2.5"},
        {"", "'2.5'"},
        {"", "9223372036854775807"},
        {"REAL", "0.30000000000000004"},
        {"DATE", "'2024-01-02'"},
        {"DATETIME", "'2024-01-02 03:04:05'"},
        // Blank text a numeric column keeps as text.
        {"NUMERIC", "''"},
        {"INTEGER", "' '"},
        {"REAL", "''"},
        {"DECIMAL(10,2)", "' '"},
        {"MONEY", "''"},
        {"BOOLEAN", "' '"},
        {"DATE", "''"},
        {"TIME", "' '"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString table = QStringLiteral("t%1").arg(++n);
        db->Execute(QStringLiteral("create table %1(v %2)").arg(table, q(c.type)));
        db->Execute(QStringLiteral("insert into %1 values(%2)").arg(table, q(c.stored)));
        const QString before = db->GetStringValue(QStringLiteral("select quote(v) || ' ' || typeof(v) from %1").arg(table));
        auto t = std::make_unique<TDLTable>();
        t->SetDatabase(db.get());
        t->SetTableName(table);
        t->Open();
        TField *f = t->FieldByName(q("v"));
        const QString shown = t->GetActualDisplayValue(f);
        t->Edit();
        f->SetAsString(shown);
        t->Post();
        EXPECT_EQ(otherValue(qPrintable(QStringLiteral("select quote(v) || ' ' || typeof(v) from %1").arg(table))), before)
            << c.type << " " << c.stored << " shown as " << shown.toStdString();
    }
}

// Text whose bytes are no valid UTF-8 shows with replacement characters, but the row is still
// found by what it holds, and writing another of its columns leaves those bytes as they were.
TEST_F(TableDataSetTest, TextThatIsNoUtf8StaysItsBytesWhenItsRowIsEdited)
{
    const char *const bad[] = {"cast(x'C328' as text)", "cast(x'FF' as text)", "cast(x'EDA080' as text)",
                               "cast(x'6F6BFF6F6B' as text)"};
    const struct
    {
        const char *ddl;
        const char *key; // the column the row is found by
    } shapes[] = {{"create table t(id integer primary key, v text, w blob, n, other text)", "id"},
                  {"create table t(v text primary key, w blob, n, other text) without rowid", "v"}};
    for (const auto &shape : shapes) {
        exec(shape.ddl);
        int id = 0;
        for (const char *value : bad) {
            const QString values = QStringLiteral("%1, %1, %1, 'before'").arg(q(value));
            if (q(shape.key) == q("id"))
                db->Execute(QStringLiteral("insert into t values(%1, %2)").arg(++id).arg(values));
            else
                db->Execute(QStringLiteral("insert into t values(%1)").arg(values));
        }
        const char *bytes = "select group_concat(hex(v) || typeof(v) || hex(w) || typeof(w) || hex(n) || typeof(n), ';') "
                            "from (select * from t order by hex(v))";
        const QString before = value(bytes);
        auto t = table("t");
        t->Open();
        ASSERT_EQ(t->RecordCount(), int(std::size(bad)));
        EXPECT_TRUE(t->FieldByName(q("v"))->AsString().contains(QChar(0xFFFD))) << shape.ddl;
        for (t->First(); !t->Eof(); t->Next()) {
            t->Edit();
            t->FieldByName(q("other"))->SetAsString(q("after"));
            t->Post();
        }
        EXPECT_EQ(otherValue("select group_concat(other) from t"), q("after,after,after,after")) << shape.ddl;
        EXPECT_EQ(otherValue(bytes), before) << shape.ddl;
        exec("drop table t");
    }
}

TEST_F(TableDataSetTest, APostedTextThatIsNoUtf8CanBeEditedAgain)
{
    // The paste sets such a value as the bytes it was copied as; the row it posts must stay
    // findable by them when it is edited next.
    exec("create table t(id integer primary key, v text, other text)");
    auto t = table("t");
    t->Open();
    t->Append();
    t->FieldByName(q("id"))->SetAsInteger(1);
    t->SetActualValue(t->FieldByName(q("v")), vmx::Value::rawText(QByteArray("ok\xFF", 3)));
    t->Post();
    t->Edit();
    t->FieldByName(q("other"))->SetAsString(q("after"));
    t->Post();
    EXPECT_EQ(otherValue("select hex(v) || typeof(v) || ' ' || other from t"), q("6F6BFFtext after"));
}

TEST_F(TableDataSetTest, BytesAndNewGuidsKeepTheColumnsForm)
{
    exec("create table s(id integer primary key, v any) strict");
    exec("insert into s values(1, 'text')");
    exec("create table g(id integer primary key, v guid)");
    exec("insert into g values(1, '{00112233-4455-6677-8899-AABBCCDDEEFF}')");
    exec("create table b(id integer primary key, v guid)");
    exec("insert into b values(1, x'00112233445566778899AABBCCDDEEFF')");

    // Bytes set as bytes on a column that keeps any type stay bytes, NUL included.
    auto s = table("s");
    s->Open();
    s->Edit();
    s->FieldByName(q("v"))->SetAsBytes(QByteArray("\x00\x01", 2));
    s->Post();
    EXPECT_EQ(otherValue("select quote(v) || ' ' || typeof(v) from s"), q("X'0001' blob"));

    // A new row's GUID takes the form of the column's GUIDs, not the settings' form.
    const QString guid = q("{8A9B0C1D-2E3F-4051-6273-8495A6B7C8D9}");
    for (const char *name : {"g", "b"}) {
        auto t = table(name);
        t->Open();
        t->Append();
        t->FieldByName(q("id"))->SetAsInteger(2);
        t->FieldByName(q("v"))->SetAsString(guid);
        t->Post();
    }
    EXPECT_EQ(otherValue("select quote(v) || ' ' || typeof(v) from g where id = 2"),
              q("'{8A9B0C1D-2E3F-4051-6273-8495A6B7C8D9}' text"));
    EXPECT_EQ(otherValue("select quote(v) || ' ' || typeof(v) from b where id = 2"),
              q("X'1D0C9B8A3F2E514062738495A6B7C8D9' blob"));
}

TEST_F(TableDataSetTest, OrderAndLimits)
{
    exec("create table t(a integer, b text, c integer, primary key(c, a))");
    exec("insert into t values(1, 'x', 2), (2, 'y', 1), (3, 'x', 2), (4, 'y', 1), (5, 'x', 1)");
    auto t = table("t");
    // By the primary index (c, a) unless told otherwise.
    t->Open();
    EXPECT_EQ(t->PrimaryIndexFields(), q("c;a"));
    EXPECT_EQ(column(*t, "a"), q("2,4,5,1,3"));

    t->SetIndexFieldNames(q("b;a"));
    t->SetDescFields(q("a"));
    EXPECT_TRUE(t->Active());
    EXPECT_EQ(column(*t, "a"), q("5,3,1,4,2"));
    EXPECT_EQ(t->IndexFieldCount(), 2);
    EXPECT_EQ(t->GetIndexField(1)->FieldName(), q("a"));
    EXPECT_EQ(exceptionMessage([&] { t->GetIndexField(2); }), q("Index field missing"));
    // One text for both: a field list clears the index name and the other way round.
    EXPECT_TRUE(t->IndexName().isEmpty());

    t->SetLimit(2);
    t->SetOffset(1);
    EXPECT_EQ(column(*t, "a"), q("3,1"));
    EXPECT_TRUE(t->SQLStr().endsWith(q("\r\n ORDER BY [b], [a] DESC\r\n LIMIT 1, 2 "))) << t->SQLStr().toStdString();
    t->SetLimit(-1);
    EXPECT_EQ(column(*t, "a"), q("3,1,4,2"));
    t->SetOffset(0);
    EXPECT_FALSE(t->SQLStr().contains(q("LIMIT")));

    t->SetIndexFieldNames(QString());
    t->DefaultIndex = false;
    t->Refresh();
    EXPECT_FALSE(t->SQLStr().contains(q("ORDER BY"))) << t->SQLStr().toStdString();
    t->Close();

    exec("create index t_b on t(b desc, a)");
    QStringList names;
    t->GetIndexNames(names);
    EXPECT_TRUE(names.contains(q("t_b"))) << names.join(u',').toStdString();
    t->SetIndexName(q("t_b"));
    EXPECT_TRUE(t->IndexFieldNames().isEmpty());
    t->Open();
    EXPECT_EQ(column(*t, "a"), q("1,3,5,2,4"));
    EXPECT_EQ(t->IndexFieldCount(), 2);
}

TEST_F(TableDataSetTest, ServerFilterWithMaster)
{
    exec("create table t(a integer, b text)");
    exec("insert into t values(1, 'x'), (2, 'y'), (3, 'x'), (4, 'y')");
    auto t = table("t");
    EXPECT_TRUE(t->GetServerFilter());
    t->SetIndexFieldNames(q("a"));
    t->SetFilterText(q("a > 1"));
    t->SetFiltered(true);
    t->Open();
    EXPECT_EQ(column(*t, "a"), q("2,3,4"));
    EXPECT_TRUE(t->SQLStr().contains(q("\r\n WHERE "))) << t->SQLStr().toStdString();
    EXPECT_TRUE(t->GetServerFilter());
    t->Close();

    // Dates are compared as the dataset shows them, which SQLite cannot do: the table then
    // filters its rows itself rather than show them all.
    exec("create table e(a integer, d date)");
    exec("insert into e values(1, '2020-01-01'), (2, '2021-05-05'), (3, '2019-12-31')");
    auto e = table("e");
    e->Open();
    e->SetFilterText(q("d > '2020-01-01'"));
    e->SetFiltered(true);
    EXPECT_FALSE(e->SQLStr().contains(q("WHERE"))) << e->SQLStr().toStdString();
    EXPECT_FALSE(e->GetServerFilter());
    EXPECT_EQ(column(*e, "a"), q("2"));

    // The same filter set before the very first open, when no field tells the column's type;
    // a date held as a Julian day number is a later date to the dataset, but to SQLite any
    // number sorts before any text.
    exec("insert into e values(4, 2459339.5)");
    auto first = table("e");
    first->SetFilterText(q("d > '2020-01-01'"));
    first->SetFiltered(true);
    first->Open();
    EXPECT_FALSE(first->GetServerFilter()) << first->SQLStr().toStdString();
    EXPECT_EQ(column(*first, "a"), q("2,4"));
}

// The filter's values reach SQLite bound: a quote, a NUL, a very long text or what would end
// the text and add a condition is only a value, and the statement reads the same whatever the
// value. The filter's marks come after the master's unnamed ones and do not take their places.
TEST_F(TableDataSetTest, FilterValuesAreBoundNotWritten)
{
    const QString nul = q("a") + QChar(u'\0') + q("b");
    const QString longText(200000, u'w');
    exec("create table m(code text primary key)");
    exec("insert into m values('k'), ('other')");
    exec("create table t(id integer primary key, code text, name text, n integer)");
    const QString names[] = {q("it's"), q("x' OR 1=1 --"), nul, longText, q("plain")};
    for (int i = 0; i < 5; ++i)
        db->Execute(q("insert into t values(?, 'k', ?, ?)"), {Value(i + 1), Value(names[i]), Value(i + 1)});
    exec("insert into t values(6, 'other', 'plain', 6)");
    exec("create index t_link on t(code, id)");
    auto master = table("m");
    master->Open();
    TDataSource source;
    source.SetDataSet(master.get());
    auto t = table("t");
    t->SetIndexFieldNames(q("code;id"));
    t->SetMasterSource(&source);
    t->SetMasterFields(q("code"));
    const auto literal = [](const QString &v) { return u'\'' + QString(v).replace(u'\'', q("''")) + u'\''; };
    struct Case
    {
        QString filter;
        const char *ids;
    };
    const Case cases[] = {
        {"name = " + literal(names[0]), "1"},
        {"name = " + literal(names[1]), "2"},
        {"name = " + literal(nul), "3"},
        {"name = " + literal(longText), "4"},
        {"name like " + literal(q("x'%")), "2"},
        {"name like " + literal(q("%' or '1' = '1")), ""},
        {"name = 'plain' or n = -1 or n > 3.5", "4,5"},
    };
    QString sameShape;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.left(60).toStdString());
        t->SetFilterText(c.filter);
        t->SetFiltered(true);
        if (!t->Active())
            t->Open();
        EXPECT_EQ(column(*t, "id"), q(c.ids));
        EXPECT_TRUE(t->GetServerFilter());
        EXPECT_TRUE(t->SQLStr().contains(q("[code] = ?"))) << t->SQLStr().toStdString();
        EXPECT_FALSE(t->SQLStr().contains(u'\'')) << t->SQLStr().left(300).toStdString();
        // The first four differ only in their value.
        if (&c == &cases[0])
            sameShape = t->SQLStr();
        else if (&c < &cases[4])
            EXPECT_EQ(t->SQLStr(), sameShape);
    }
    // The other master row: the filter's value still goes to the filter, the master's to the link.
    master->Next();
    EXPECT_EQ(column(*t, "id"), q("6"));
}

// A filter text is one condition of the dataset's statement and nothing more. What would end
// the statement early, add a second one or comment out the clauses after the condition changes
// neither the file nor the rows: a plain, a limited and a detail table and a query show the rows SQLite
// gives for the condition as it reads it, or refuse the text, and the file stays as it was.
TEST_F(TableDataSetTest, HostileFilterTextsRunNothingMore)
{
    exec("create table m(id integer primary key)");
    exec("insert into m values(1), (2)");
    exec("create table t(id integer primary key, m integer, a integer, b text)");
    exec("insert into t values(1, 1, -1, 'x'), (2, 1, 1, 'x'), (3, 1, 2, 'y'), (4, 1, 3, 'y'), "
         "(5, 2, 4, 'x'), (6, 2, 5, 'y'), (7, 2, 6, 'x'), (8, 2, 0, 'y')");
    const char *everyRow = "select group_concat(quote(id) || quote(m) || quote(a) || quote(b)) from t";
    const QString before = value(everyRow);
    auto master = table("m");
    master->Open();
    master->Last();
    TDataSource source;
    source.SetDataSet(master.get());
    const QString nul(QChar(0));
    struct Case
    {
        QString filter;
        // The condition SQLite reads in it; none: the text is refused.
        const char *intended;
    };
    const Case cases[] = {
        {"a > 0 -- x\r; delete from t", "a > 0"},
        {"a > 0 -- x\r; update t set b = 'owned'", "a > 0"},
        // SQLite stops reading at a NUL, as the dataset's own reading does.
        {"a > 0 " + nul + "; delete from t", "a > 0"},
        {"a > 0; delete from t", nullptr},
        {"b = 'x'is not null", "b = 'x'is not null"},
        {"b = 'x'", "b = 'x'"},
        {"a > 0 /* open", "a > 0"},
        {"a > 0 --", "a > 0"},
        {"a = ?", nullptr},
        {"a = :x", nullptr},
        {"a = @x", nullptr},
    };
    struct Shape
    {
        const char *name;
        std::function<std::unique_ptr<TDLSQLDataSet>()> make;
        const char *where; // the rows the dataset shows, as SQL
        const char *limit;
    };
    const Shape shapes[] = {
        {"plain", [&] { return table("t"); }, "1", ""},
        {"limited",
         [&] {
             auto t = table("t");
             t->SetLimit(3);
             return t;
         },
         "1", " limit 3"},
        {"detail",
         [&] {
             auto t = table("t");
             t->SetIndexFieldNames(q("m;id"));
             t->SetMasterSource(&source);
             t->SetMasterFields(q("id"));
             return t;
         },
         "m = 2", ""},
        {"query",
         [&]() -> std::unique_ptr<TDLSQLDataSet> {
             auto query = std::make_unique<TDLQuery>();
             query->SetDatabase(db.get());
             query->SetSQL(q("select * from t"));
             return query;
         },
         "1", ""},
    };
    for (const Shape &shape : shapes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(shape.name + (" " + c.filter.toStdString()));
            std::unique_ptr<TDLSQLDataSet> t = shape.make();
            t->SetFilterText(c.filter);
            t->SetFiltered(true);
            const QString error = exceptionMessage([&] { t->Open(); });
            const bool failed = error != q("<no exception>");
            if (c.intended) {
                EXPECT_FALSE(failed) << error.toStdString();
                const QString expected = value((std::string("select group_concat(id) from (select id from t where ")
                                                + shape.where + " and (" + c.intended + ") order by m, id" + shape.limit + ")")
                                                   .c_str());
                EXPECT_EQ(column(*t, "id"), expected);
            } else {
                EXPECT_TRUE(failed);
            }
            EXPECT_EQ(value(everyRow), before);
        }
    }
}

// The rows a filter run by the database passes are not read again to be checked one by one:
// the open reads the first page of them only, and every row that passes still shows once.
TEST_F(TableDataSetTest, ADatabaseFilterReadsOnlyThePagesShown)
{
    exec("create table big(id integer primary key, v text)");
    exec("with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000) "
         "insert into big select x, 'v' || x from c");
    auto query = std::make_unique<TDLQuery>();
    query->SetDatabase(db.get());
    query->SetSQL(q("select * from big order by id"));
    std::unique_ptr<TDLSQLDataSet> datasets[] = {table("big"), std::move(query)};
    for (const auto &ds : datasets) {
        ds->SetFilterText(q("v like 'v1%' or id = 3000"));
        ds->SetFiltered(true);
        ds->Open();
        ASSERT_TRUE(ds->ServerFilter());
        EXPECT_LE(ds->LastRecordLoaded(), qint64(BufferedDataPageSize));
        EXPECT_EQ(column(*ds, "id"), value("select group_concat(id) from (select id from big where v like 'v1%' or id = 3000)"));
        EXPECT_EQ(ds->RecordCount(), 1112);
    }
}

// The detail shows the rows of the master's current record, whatever its key holds: master
// values reach SQLite bound, so a quote or a locale changes nothing, and NULL is matched by IS.
TEST_F(TableDataSetTest, DetailFollowsItsMaster)
{
    exec("create table m(id integer primary key, code text)");
    exec("create table d(mcode text, x integer)");
    exec("create index d_link on d(mcode, x)");
    exec("insert into m values(1, 'a'), (2, 'it''s'), (3, NULL), (4, 'none')");
    exec("begin");
    for (int i = 0; i < 600; ++i)
        db->Execute(q("insert into d values('a', ?)"), {Value(1000 + i)});
    exec("insert into d values('it''s', 1), ('it''s', 2), (NULL, 3), ('x', 4)");
    exec("commit");
    auto master = table("m");
    master->Open();
    TDataSource source;
    source.SetDataSet(master.get());
    auto detail = table("d");
    detail->SetIndexFieldNames(q("mcode;x"));
    detail->SetMasterSource(&source);
    detail->SetMasterFields(q("code"));
    detail->RecordCounting = true;
    detail->Open();
    // More rows than one page: the count runs with the master value bound as well.
    EXPECT_EQ(detail->RecordCount(), 600);
    detail->Last();
    EXPECT_EQ(detail->FieldByName(q("x"))->AsInteger(), 1599);
    EXPECT_TRUE(detail->SQLStr().contains(q(" WHERE ([mcode] = ?)"))) << detail->SQLStr().toStdString();
    // The fields of the link: the master's, and the detail's of the index the order uses.
    std::vector<TField *> masterFields, detailFields;
    detail->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master->FieldByName(q("code")));
    ASSERT_EQ(detailFields.size(), 2u);
    EXPECT_EQ(detailFields[0]->FieldName(), q("mcode"));
    EXPECT_EQ(detailFields[1]->FieldName(), q("x"));

    master->Next();
    EXPECT_EQ(column(*detail, "x"), q("1,2"));
    master->Next();
    EXPECT_EQ(column(*detail, "x"), q("3"));
    EXPECT_TRUE(detail->SQLStr().contains(q(" WHERE ([mcode] IS NULL )"))) << detail->SQLStr().toStdString();
    master->Next();
    EXPECT_EQ(column(*detail, "x"), QString());
    EXPECT_EQ(detail->RecordCount(), 0);

    // A new detail record belongs to the master's current row.
    master->Prior();
    master->Prior();
    detail->Append();
    detail->FieldByName(q("x"))->SetAsInteger(5);
    detail->Post();
    EXPECT_EQ(otherValue("select mcode from d where x = 5"), q("it's"));
    EXPECT_EQ(column(*detail, "x"), q("1,2,5"));

    // The master closing lets the detail show every row.
    master->Close();
    EXPECT_TRUE(detail->Active());
    EXPECT_FALSE(detail->SQLStr().contains(q("WHERE")));

    // A table cannot become its own master, not even through its detail.
    TDataSource detailSource;
    detailSource.SetDataSet(detail.get());
    EXPECT_EQ(exceptionMessage([&] { master->SetMasterSource(&detailSource); }), q("Circular reference"));
    EXPECT_EQ(exceptionMessage([&] { detail->SetMasterSource(&detailSource); }), q("Circular reference"));
}

TEST_F(TableDataSetTest, CreateEmptyAndDrop)
{
    auto t = table("main.made");
    t->FieldDefs().Add(q("id"), ftInteger, 0, true);
    t->FieldDefs().Add(q("name"), ftWideString, 20);
    t->FieldDefs().Add(q("price"), ftFloat);
    t->IndexDefs().Add(q("pk"), q("id"), ixPrimary | ixUnique);
    t->IndexDefs().Add(q("by_name"), q("name"), ixCaseInsensitive)->CaseInsFields = q("name");
    EXPECT_FALSE(t->Exists());
    t->CreateTable();
    EXPECT_TRUE(t->Exists());
    const QString ddl = value("select sql from sqlite_master where name = 'made'");
    EXPECT_FALSE(ddl.contains(u'-')) << ddl.toStdString();
    EXPECT_TRUE(ddl.contains(q("NOT NULL"))) << ddl.toStdString();
    EXPECT_EQ(value("select sql from sqlite_master where name = 'by_name'").contains(q("NOCASE")), true);
    exec("insert into made values(2, 'B', 1.5), (1, 'a', 2.25)");

    // A fresh dataset finds the table as created.
    auto reopened = table("made");
    reopened->Open();
    EXPECT_EQ(column(*reopened, "name"), q("a,B"));
    reopened->First();
    EXPECT_EQ(reopened->FieldByName(q("price"))->AsFloat(), 2.25);
    EXPECT_EQ(reopened->PrimaryIndexFields(), q("id"));

    // Maintenance that needs a closed table refuses an open one.
    EXPECT_FALSE(exceptionMessage([&] { reopened->CreateTable(); }).isEmpty());
    EXPECT_FALSE(exceptionMessage([&] { reopened->DeleteTable(); }).isEmpty());
    EXPECT_FALSE(exceptionMessage([&] { reopened->SetTableName(q("other")); }).isEmpty());
    reopened->EmptyTable();
    EXPECT_TRUE(reopened->Active());
    EXPECT_TRUE(reopened->IsEmpty());
    EXPECT_EQ(otherValue("select count(*) from made"), q("0"));
    reopened->Close();
    reopened->DeleteTable();
    EXPECT_FALSE(reopened->Exists());
    EXPECT_EQ(otherValue("select count(*) from sqlite_master where name = 'made'"), q("0"));
}

// Without field definitions the table is made from the dataset's fields.
TEST_F(TableDataSetTest, CreateTableFromFields)
{
    auto t = table("fromfields");
    CreateField<TLargeintField>(*t, q("n"), 0);
    CreateField<TWideStringField>(*t, q("label"), 10)->SetRequired(true);
    t->CreateTable();
    t->Open();
    t->Append();
    t->FieldByName(q("n"))->SetAsInteger(3);
    t->FieldByName(q("label"))->SetAsString(q("three"));
    t->Post();
    EXPECT_EQ(otherValue("select typeof(n) || ':' || n || label from fromfields"), q("integer:3three"));
    const QString ddl = value("select sql from sqlite_master where name = 'fromfields'");
    EXPECT_TRUE(ddl.contains(q("NOT NULL"))) << ddl.toStdString();
}

// A table another connection dropped and made anew without rowid opens as the table it is now,
// and its edits go through its new key.
TEST_F(TableDataSetTest, TableMadeAnewByAnotherConnectionOpensAsItIsNow)
{
    exec("create table t(k text, v text)");
    exec("insert into t values('a', 'old')");
    auto t = table("t");
    t->Open();
    EXPECT_FALSE(t->IsWithoutRowID());
    t->Close();
    {
        TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(q("drop table t"));
        other.Execute(q("create table t(k text primary key, v text) without rowid"));
        other.Execute(q("insert into t values('b', 'new')"));
    }
    t->Open();
    EXPECT_TRUE(t->IsWithoutRowID());
    EXPECT_EQ(column(*t, "v"), q("new"));
    t->First();
    t->Edit();
    t->FieldByName(q("v"))->SetAsString(q("edited"));
    t->Post();
    EXPECT_EQ(otherValue("select quote(k) || ',' || quote(v) from t"), q("'b','edited'"));
}

} // namespace

// Another connection deleted rows of a sorted table, the cursor's among them: the rows read
// afresh no longer hold the cursor's record where the store numbered it. A search that goes back
// there first, as the second search after a post does, still runs and finds what the file holds,
// and one that finds nothing leaves the cursor where the next move and a refresh can start.
TEST_F(TableDataSetTest, SearchAfterRowsWereDeletedElsewhereFindsWhatTheFileHolds)
{
    exec("pragma journal_mode = wal");
    exec("create table t(id integer primary key, name text)");
    for (const bool firstFinds : {false, true}) {
        SCOPED_TRACE(firstFinds ? "the first search finds its row" : "the first search finds nothing");
        exec("delete from t");
        exec("with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000) "
             "insert into t select x, printf('k%05d', 3001 - x) from c");
        auto t = table("t");
        t->SetIndexFieldNames(q("name"));
        t->Open();
        t->Last();
        ASSERT_EQ(t->FieldByName(q("id"))->AsString(), q("1"));
        {
            TDLSQLiteDatabase other;
            other.SetFileName(db->FileName());
            other.Open();
            other.Execute(q("delete from t where id < 2000"));
        }
        try {
            EXPECT_EQ(t->Locate(q("id"), Value(qint64(firstFinds ? 2500 : 5)), 0), firstFinds);
            // The moves after it start from a record the store holds.
            t->Next();
            t->Refresh();
            EXPECT_TRUE(t->Locate(q("id"), Value(qint64(2900)), 0));
            EXPECT_EQ(t->FieldByName(q("name"))->AsString(), value("select name from t where id = 2900"));
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

// The first page of a filter, prepared by the dataset and stepped on a thread of its own, is what
// the open under that filter reads: the open itself then steps a few hundred of SQLite's
// instructions, where one without it scans the table up to the rows the filter passes, and the
// rows are those SQLite's own WHERE gives, in the order kept. Tried on the table dataset and on
// a query (whose rows gain a hidden rowid), sorted or not, and with a filter cleared.
TEST_F(TableDataSetTest, AnOpenUnderAFilterReadsTheFirstPageFoundApart)
{
    exec("create table t(id integer primary key, name text, n integer)");
    exec("with recursive c(x) as (select 1 union all select x + 1 from c where x < 300000) "
         "insert into t select x, printf('n%07d', x), x % 7 from c");
    struct Case
    {
        const char *name;
        bool query;
        const char *order, *before, *filter, *where;
    };
    const Case cases[] = {
        {"table", false, "", "", "name >= 'n0299800'", "name >= 'n0299800'"},
        {"table sorted", false, "order by n desc", "", "name >= 'n0299800'", "name >= 'n0299800'"},
        {"query", true, "", "", "name >= 'n0299800' and n = 3", "name >= 'n0299800' and n = 3"},
        {"query sorted, its filter cleared", true, "order by n, name desc", "name >= 'n0299800'", "", "1"},
    };
    // SQLite's instructions (in hundreds) on this thread while the dataset opens anew, counted
    // by a progress handler of the test's own: the connection's would step a long read apart,
    // served, and answer on the other thread.
    struct TCount
    {
        std::thread::id owner = std::this_thread::get_id();
        std::atomic<int> steps{0};
    } count;
    const auto counter = [](void *p) {
        auto *c = static_cast<TCount *>(p);
        if (std::this_thread::get_id() == c->owner)
            ++c->steps;
        return 0;
    };
    SQLite3Driver()->sqlite3_progress_handler(db->Handle(), 100, counter, &count);
    const auto uncounted = qScopeGuard([&] { SQLite3Driver()->sqlite3_progress_handler(db->Handle(), 0, nullptr, nullptr); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TDLSQLDataSet> ds;
        if (c.query) {
            auto query = std::make_unique<TDLQuery>();
            query->SetDatabase(db.get());
            query->SetSQL(q("select * from t"));
            ds = std::move(query);
        } else {
            ds = table("t");
        }
        if (*c.before) {
            ds->SetFilterText(q(c.before));
            ds->SetFiltered(true);
        }
        ds->Open();
        if (*c.order)
            ds->SetOrderClause(q(c.order));
        const auto stepsOfOpen = [&](const std::function<void()> &Set) {
            count.steps = 0;
            Set();
            return count.steps.load();
        };
        const auto setFilter = [&](const char *filter) {
            if (*filter) {
                ds->SetFilterText(q(filter));
                ds->SetFiltered(true);
            } else {
                ds->SetFiltered(false);
                ds->SetFilterText(QString());
            }
        };
        const auto unset = [&] {
            ds->SetFiltered(false);
            ds->SetFilterText(QString());
            if (*c.before) {
                ds->SetFilterText(q(c.before));
                ds->SetFiltered(true);
            }
        };
        const int stepsAlone = stepsOfOpen([&] { setFilter(c.filter); });
        unset();

        QString text;
        std::unique_ptr<TSQLiteSQLHandle> handle = ds->PrepareFilteredFirstPage(q(c.filter), text);
        ASSERT_NE(handle, nullptr);
        QObject context;
        int stepped = -1;
        TSQLiteReadApart read(*db, std::move(handle), &context, [&](int rc) { stepped = rc; });
        ASSERT_TRUE(testing_support::waitUntil([&] { return stepped != -1; }, std::chrono::seconds(60)));
        ASSERT_EQ(stepped, SQLITE_ROW);
        ds->OfferFetch(read.TakeHandle(), text);
        const int stepsOffered = stepsOfOpen([&] { setFilter(c.filter); });
        EXPECT_LT(stepsOffered * 20, stepsAlone) << stepsOffered << " against " << stepsAlone;

        QStringList shown;
        int rows = 0;
        for (ds->First(); !ds->Eof() && rows < 600; ds->Next(), ++rows)
            shown << ds->FieldByName(q("id"))->AsString() + u':' + ds->FieldByName(q("name"))->AsString();
        const QString order = *c.order ? QString::fromUtf8(c.order) : q("order by id");
        EXPECT_EQ(shown.join(u','),
                  db->GetStringValue(q("select group_concat(id || ':' || name, ',') from "
                                       "(select id, name from t where %1 %2, id limit 600)")
                                         .arg(q(c.where), order)));
        ds->Close();
    }
}
