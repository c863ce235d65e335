// The statements a table dataset writes: its SELECT with master condition, filter, order and
// limit, its CREATE script, and the index definitions read from the file. Every text is also
// run on a real file.
#include "DataTestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Table.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace vmx;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// The rows made here are what the expected strings of the SELECT tests count on. Column a is a
// plain integer, not a key, but the rows go into a new table in order, so the rowid equals a (1 to
// 5).
class TableSQLTest : public datatest::DatabaseFileTest
{
protected:
    void SetUp() override
    {
        DatabaseFileTest::SetUp();
        db->Execute(q("create table t(a integer, b text, c real)"));
        // 'x' appears twice in b so that sorting by b needs a second field to settle the order.
        // Row 4 has a NULL for the IS NULL condition, and row 5 a quote that would end a text
        // literal early.
        db->Execute(q("insert into t values(1, 'x', 1.5), (2, 'y', 2.5), (3, 'x', 3.5), (4, null, 4.5), (5, 'o''k', 5.5)"));
        // A table without rowid: selecting rowid from it would be an error, so its SELECT has to
        // begin with the first field instead.
        db->Execute(q("create table w(k text primary key, v text) without rowid"));
        db->Execute(q("insert into w values('p', '1'), ('q', '2')"));
    }

    // The first column of every row the statement gives, joined by ",".
    QString run(const QString &sql, const TParams &params)
    {
        // Parameters are attached to a compiled statement, so the order is prepare, bind, step.
        // The handle is released when the method returns.
        std::unique_ptr<TSQLiteSQLHandle> handle = db->CreateSQLHandle(sql);
        db->Prepare(handle.get());
        db->BindParams(handle.get(), params);
        QStringList out;
        TSQLite3Driver &d = *db->SQLite3Driver();
        while (d.sqlite3_step(handle->Statement()) == 100 /* SQLITE_ROW */)
            out << QString::fromUtf8(reinterpret_cast<const char *>(d.sqlite3_column_text(handle->Statement(), 0)));
        // A statement that gives no rows yields an empty text, which is what the "limit 0" case
        // compares with.
        return out.join(u',');
    }

};

TEST_F(TableSQLTest, SelectLayoutRunsOnTheFile)
{
    TParams masterTwo, masterNull, masterX, masterQuote, masterLong;
    // The master parameters have no names: they are paired with DetailFields by position. The
    // cases keep pointers to these objects, so they must live until the loop below is done.
    masterTwo.CreateParam(ftLargeint, QString())->SetValue(Value(qint64(2)));
    masterNull.CreateParam(ftWideString, QString())->SetValue(Value::null());
    masterX.CreateParam(ftWideString, QString())->SetValue(Value(q("x")));
    masterX.CreateParam(ftLargeint, QString())->SetValue(Value(qint64(3)));
    masterQuote.CreateParam(ftWideString, QString())->SetValue(Value(q("o'k")));
    masterLong.CreateParam(ftLargeint, QString())->SetValue(Value(qint64(1)));
    masterLong.CreateParam(ftLargeint, QString())->SetValue(Value(qint64(1)));
    TIndexDefs defs;
    defs.Add(q("byB"), q("b;a"), 0);

    struct Case
    {
        const char *name;
        std::function<void(TTableSelectSource &)> setup;
        const char *sql;
        // For t this is the rowid, as it is selected first; for w it is k.
        const char *rows; // first column of each row
    };
    const Case cases[] = {
        {"rowid first", [](TTableSelectSource &) {}, "select rowid as rowid, [a], [b], [c] from [t]", "1,2,3,4,5"},
        {"no fields", [](TTableSelectSource &s) { s.FieldNames.clear(); }, "select rowid as rowid, * from [t]", "1,2,3,4,5"},
        {"rowid names are not listed twice",
         [](TTableSelectSource &s) { s.FieldNames = QStringList{q("ROWID"), q("b"), q("oid")}; },
         "select rowid as rowid, [b] from [t]", "1,2,3,4,5"},
        {"without rowid",
         [](TTableSelectSource &s) {
             // The qualified name must be split at the dot and quoted in two parts: [main.w] would
             // name a single table with a dot in its name.
             s.TableName = q("main.w");
             s.FieldNames = QStringList{q("k"), q("v")};
         },
         "select [k], [v] from [main].[w]", "p,q"},
        {"master value", [&](TTableSelectSource &s) { s.MasterValues = &masterTwo; },
         "select rowid as rowid, [a], [b], [c] from [t] WHERE ([a] = ?)", "2"},
        {"NULL master value",
         [&](TTableSelectSource &s) {
             // In SQL "b = NULL" is true for no row, so a NULL master value has to become IS NULL,
             // with no placeholder. Only row 4 has a NULL in b.
             s.MasterValues = &masterNull;
             s.DetailFields = QStringList{q("b")};
         },
         "select rowid as rowid, [a], [b], [c] from [t] WHERE ([b] IS NULL )", "4"},
        {"two master values",
         [&](TTableSelectSource &s) {
             // 'x' alone matches rows 1 and 3; the second value, 3, leaves only row 3. Swapping
             // the two fields would pair the values with the wrong columns.
             s.MasterValues = &masterX;
             s.DetailFields = QStringList{q("b"), q("a")};
         },
         "select rowid as rowid, [a], [b], [c] from [t] WHERE ([b] = ?) AND ([a] = ?)", "3"},
        {"master value with a quote",
         [&](TTableSelectSource &s) {
             s.MasterValues = &masterQuote;
             s.DetailFields = QStringList{q("b")};
         },
         "select rowid as rowid, [a], [b], [c] from [t] WHERE ([b] = ?)", "5"},
        {"filter", [](TTableSelectSource &s) { s.FilterCondition = q("a > 3"); },
         "select rowid as rowid, [a], [b], [c] from [t]\r\n WHERE a > 3", "4,5"},
        {"filter after master",
         [&](TTableSelectSource &s) {
             // AND binds tighter than OR, so the filter needs its own parentheses once a master
             // condition precedes it. With these rows the result is 2 either way; it is the
             // comparison of the text that catches missing ones.
             s.MasterValues = &masterTwo;
             s.FilterCondition = q("a > 1 or a < 0");
         },
         "select rowid as rowid, [a], [b], [c] from [t] WHERE ([a] = ?)\r\n AND (a > 1 or a < 0)", "2"},
        {"order fields with descending ones",
         [](TTableSelectSource &s) {
             // "A" has to match field a regardless of case. NULL sorts first in SQLite, then
             // 'o''k', then the two 'x' rows with a descending (3, 1), then 'y': 4,5,3,1,2.
             s.IndexFieldNames = q("b;a");
             s.DescFields = q("A");
         },
         "select rowid as rowid, [a], [b], [c] from [t]\r\n ORDER BY [b], [a] DESC", "4,5,3,1,2"},
        {"index name",
         [&](TTableSelectSource &s) {
             // The named index wins over the primary index fields: ordering by c would give
             // 1,2,3,4,5, while b;a gives 4,5,1,3,2.
             s.IndexName = q("byB");
             s.IndexDefs = &defs;
             s.PrimaryIndexFields = q("c");
         },
         "select rowid as rowid, [a], [b], [c] from [t]\r\n ORDER BY [b], [a]", "4,5,1,3,2"},
        {"default index",
         [](TTableSelectSource &s) {
             // With neither an index name nor index fields, the order falls back to the primary
             // index fields.
             s.TableName = q("w");
             s.FieldNames = QStringList{q("k"), q("v")};
             s.PrimaryIndexFields = q("v");
             s.IndexFieldNames.clear();
         },
         "select [k], [v] from [w]\r\n ORDER BY [v]", "p,q"},
        {"no default index",
         [](TTableSelectSource &s) {
             // Primary index fields are given but must be ignored, so no ORDER BY is written.
             s.PrimaryIndexFields = q("c");
             s.DefaultIndex = false;
         },
         "select rowid as rowid, [a], [b], [c] from [t]", "1,2,3,4,5"},
        {"limit and offset",
         [](TTableSelectSource &s) {
             // SQLite's two-number form takes the offset first: "LIMIT 1, 2" skips row 1 and
             // returns 2 and 3. The cases below add that an offset alone needs the count -1,
             // meaning no limit, and that a limit of 0 is a real limit, not an unset one.
             s.Limit = 2;
             s.Offset = 1;
             s.IndexFieldNames = q("a");
         },
         "select rowid as rowid, [a], [b], [c] from [t]\r\n ORDER BY [a]\r\n LIMIT 1, 2 ", "2,3"},
        {"offset without limit", [](TTableSelectSource &s) { s.Offset = 3; },
         "select rowid as rowid, [a], [b], [c] from [t]\r\n LIMIT 3, -1 ", "4,5"},
        {"limit 0", [](TTableSelectSource &s) { s.Limit = 0; },
         "select rowid as rowid, [a], [b], [c] from [t]\r\n LIMIT 0, 0 ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new source for each case keeps one case's settings out of the next. The defaults come
        // before setup so that a case can replace them.
        TTableSelectSource source;
        source.TableName = q("t");
        source.FieldNames = QStringList{q("a"), q("b"), q("c")};
        source.DetailFields = QStringList{q("a")};
        c.setup(source);
        TParams bound;
        // The call fills bound with the values for the placeholders it writes, so the text and
        // bound have to be used together.
        const QString sql = WriteTableSelectSQL(*db, source, bound);
        EXPECT_EQ(sql, q(c.sql));
        EXPECT_EQ(run(sql, bound), q(c.rows));
    }

    TTableSelectSource source;
    source.TableName = q("t");
    // An unequal number of values and fields must raise an error rather than leave a value out of
    // the condition.
    source.MasterValues = &masterLong; // two master values, one detail field
    source.DetailFields = QStringList{q("a")};
    TParams bound;
    EXPECT_THROW(WriteTableSelectSQL(*db, source, bound), EDatabaseError);
    // Without this the count mismatch would still raise, and the next check would pass without the
    // index name being looked at.
    source.MasterValues = nullptr;
    source.IndexName = q("missing");
    source.IndexDefs = &defs;
    EXPECT_THROW(WriteTableSelectSQL(*db, source, bound), EDatabaseError);
}

// The master's values reach SQLite as values: a real number in a locale with a decimal comma
// and a text holding quotes find their detail rows.
TEST_F(TableSQLTest, MasterValuesDoNotDependOnTheLocale)
{
    const QLocale saved;
    // In this locale 2.5 is written "2,5", which SQL would read as two items if the value were put
    // into the text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TParams master;
    master.CreateParam(ftFloat, QString())->SetValue(Value(2.5));
    TTableSelectSource source;
    source.TableName = q("t");
    source.FieldNames = QStringList{q("a"), q("c")};
    source.MasterValues = &master;
    source.DetailFields = QStringList{q("c")};
    TParams bound;
    const QString sql = WriteTableSelectSQL(*db, source, bound);
    // Restored before the assertions, since a failing ASSERT leaves the test at once and the tests
    // after it would run with the German locale.
    QLocale::setDefault(saved);
    ASSERT_EQ(bound.Count(), 1);
    EXPECT_EQ(run(sql, bound), q("2"));
}

TEST_F(TableSQLTest, IndexDefinitionsFromTheFile)
{
    // An INTEGER PRIMARY KEY is the rowid itself and has no index in the file, so its definition
    // is expected with an empty name. The UNIQUE column does get an automatic index.
    db->Execute(q("create table p(id integer primary key, b text, c text, d text unique)"));
    db->Execute(q("create index p_bc on p(b desc, c collate nocase)"));
    db->Execute(q("create unique index p_c on p(c)"));
    // An index over an expression has no column to name as a field, so it is expected to be
    // missing from the definitions.
    db->Execute(q("create index p_expr on p(lower(b))"));
    db->Execute(q("create table k2(a integer, b text, v text, primary key(a, b))"));
    db->Execute(q("create table tk(k text primary key, v text)"));
    db->Execute(q("create table plain(x)"));

    // Turns each definition into one line, such as "p_bc(b;c) desc=b nocase=c", with P for primary
    // and U for unique, so that the whole list, order included, is compared at once.
    auto describe = [&](const char *table) {
        TIndexDefs defs;
        db->UpdateIndexDefs(q(table), defs);
        QStringList out;
        for (int i = 0; i < defs.Count(); ++i) {
            const TIndexDef *d = defs.Items(i);
            QString flags;
            if (d->Options & ixPrimary)
                flags += u'P';
            if (d->Options & ixUnique)
                flags += u'U';
            out << QStringLiteral("%1(%2)%3 desc=%4 nocase=%5").arg(d->Name, d->Fields, flags, d->DescFields, d->CaseInsFields);
        }
        return out;
    };
    // The primary key comes first; p_c is expected before p_bc although it was created later.
    EXPECT_EQ(describe("p"), (QStringList{q("(id)PU desc= nocase="), q("p_c(c)U desc= nocase="),
                                          q("p_bc(b;c) desc=b nocase=c"),
                                          q("sqlite_autoindex_p_1(d)U desc= nocase=")}));
    // A composite key is one primary index over all its columns, even when it begins with an
    // INTEGER column.
    EXPECT_EQ(describe("k2"), QStringList{q("sqlite_autoindex_k2_1(a;b)PU desc= nocase=")});
    // Unlike an INTEGER key, a text key is backed by an automatic index, so the primary definition
    // carries that index's name.
    EXPECT_EQ(describe("tk"), QStringList{q("sqlite_autoindex_tk_1(k)PU desc= nocase=")});
    EXPECT_EQ(describe("main.w"), QStringList{q("sqlite_autoindex_w_1(k)PU desc= nocase=")});
    EXPECT_EQ(describe("plain"), QStringList{});
}

TEST_F(TableSQLTest, CreateTableScriptRunsAndReadsBack)
{
    TFieldDefs fieldDefs;
    // A hidden column must not reach the script: it is absent from the expected text, and four
    // columns are read back from five definitions.
    fieldDefs.Add(q("rowid"), ftLargeint)->Attributes = faHiddenCol | faRequired;
    fieldDefs.Add(q("id"), ftInteger, 0, true);
    TFieldDef *price = fieldDefs.Add(q("price"), ftFloat);
    price->Precision = 10;
    price->Scale = 2;
    TFieldDef *name = fieldDefs.Add(q("name"), ftWideString, 40);
    name->Scale = -1; // no scale: must not be written
    fieldDefs.Add(q("code"), ftWideString, 10);
    TIndexDefs indexDefs;
    indexDefs.Add(q("pk"), q("id"), ixPrimary | ixUnique);
    TIndexDef *byName = indexDefs.Add(q("by name"), q("name;price"), 0);
    // Written in another case than the field on purpose: the script must still put the collation
    // on [name], and the definition read back says "name".
    byName->CaseInsFields = q("NAME");
    byName->DescFields = q("price");
    // SQLite reserves names beginning with "sqlite_", so this index can't be created by name. It
    // is expected as an unnamed UNIQUE constraint inside the table, for which SQLite makes its own
    // index.
    indexDefs.Add(q("sqlite_autoindex_goods_2"), q("code"), ixUnique);
    TFields noFields(nullptr);

    const QString script = WriteCreateTableScript(*db, q("goods"), fieldDefs, noFields, indexDefs, QString(), false, false);
    // The type names are asked of the database, so the expected script follows its type mapping
    // instead of repeating it.
    const QString typeFloat = db->DataTypeToSQLStr(ftFloat);
    const QString typeText = db->DataTypeToSQLStr(ftWideString);
    const QString typeInt = db->DataTypeToSQLStr(ftInteger);
    EXPECT_EQ(script, QStringLiteral("CREATE TABLE [main].[goods](\r\n"
                                     "  [id] %1 NOT NULL, \r\n"
                                     "  [price] %2(10, 2), \r\n"
                                     "  [name] %3(40), \r\n"
                                     "  [code] %3(10), \r\n"
                                     "  CONSTRAINT [pk] PRIMARY KEY([id]), \r\n"
                                     "  UNIQUE([code]));\r\n"
                                     "CREATE INDEX [main].[by name]\r\n"
                                     "ON [goods](\r\n"
                                     "  [name] COLLATE [NOCASE], \r\n"
                                     "  [price] DESC);")
                          .arg(typeInt, typeFloat, typeText))
        << script.toUtf8().toPercentEncoding(" []()_,;.").toStdString();
    // The script holds two statements, the table and then its index, and both have to run for the
    // definitions to be read back.
    db->Execute(script);

    TIndexDefs readBack;
    db->UpdateIndexDefs(q("goods"), readBack);
    // The primary key, "by name" and the unique constraint on code. An ASSERT, because the lines
    // below index into the list.
    ASSERT_EQ(readBack.Count(), 3);
    EXPECT_EQ(readBack.Items(1)->Name, q("by name"));
    EXPECT_EQ(readBack.Items(1)->CaseInsFields, q("name"));
    EXPECT_EQ(readBack.Items(1)->DescFields, q("price"));
    std::vector<TFieldRecord> columns;
    db->GetFields(q("goods"), columns);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_TRUE(columns[0].Required);
    // The length has to survive the round trip as part of the declared type.
    EXPECT_EQ(columns[2].FullSQLType, typeText + q("(40)"));

    // The same definitions as a strict table without rowid.
    const QString strict = WriteCreateTableScript(*db, q("main.g2"), fieldDefs, noFields, TIndexDefs(), QString(), true, true);
    // "main.g2" gives the same [main] prefix that the unqualified "goods" got above.
    EXPECT_TRUE(strict.startsWith(q("CREATE TABLE [main].[g2](")));
    EXPECT_TRUE(strict.endsWith(q(") STRICT, WITHOUT ROWID;"))) << strict.toStdString();
}

} // namespace
