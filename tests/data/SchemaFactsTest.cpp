// The connection's facts of tables and views: asked of the file once per schema generation,
// kept apart by name as SQLite keeps names apart, and never older than the schema.
#include "DataTestSupport.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SchemaFacts.h"
#include "Vmx.SQLite3.Table.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

class SchemaFactsTest : public datatest::DatabaseFileTest
{
protected:
    void SetUp() override
    {
        DatabaseFileTest::SetUp();
        db->BeforePrepare = [this](TDLSQLiteDatabase *, const QString &sql) { prepared << sql; };
    }
    void exec(const char *sql) { db->Execute(q(sql)); }
    // The schema questions among the statements compiled since the last call.
    QStringList schemaQuestions()
    {
        QStringList questions;
        for (const QString &sql : std::as_const(prepared))
            if (sql.contains(q("sqlite_master"), Qt::CaseInsensitive) || sql.startsWith(q("pragma"), Qt::CaseInsensitive))
                questions << sql;
        prepared.clear();
        return questions;
    }
    QStringList prepared;
};

TEST_F(SchemaFactsTest, PostsAskTheSchemaOnlyOnce)
{
    exec("create table t(id integer primary key, name text, n integer)");
    exec("insert into t values(1, 'a', 1), (2, 'b', 2)");
    TDLTable table;
    table.SetDatabase(db.get());
    table.SetTableName(q("t"));
    table.Open();
    db->BeginTransaction();
    table.Edit();
    table.FieldByName(q("name"))->SetAsString(q("first"));
    table.Post();
    schemaQuestions();
    for (int i = 0; i < 5; ++i) {
        table.Edit();
        table.FieldByName(q("name"))->SetAsString(q("edit %1").arg(i));
        table.FieldByName(q("id"))->SetAsInteger(i % 2 ? 1 : 7); // the rowid alias changes too
        table.Post();
    }
    EXPECT_EQ(schemaQuestions(), QStringList());
    db->Commit();
    EXPECT_EQ(db->GetStringValue(q("select name from t where id = 7")), q("edit 4"));
}

TEST_F(SchemaFactsTest, NamesFoldAsSQLiteFoldsThem)
{
    // "é" and "É" are two names to SQLite; "t" and "T" are one.
    exec("create table \"\u00e9\"(x)");
    exec("create view \"\u00c9\" as select 1 as x");
    exec("create table t(id integer primary key)");
    TSQLiteSchemaFacts &facts = db->SchemaFacts();
    struct Case
    {
        const char *name;
        bool table, view;
    } const cases[] = {
        {"\u00e9", true, false}, {"\u00c9", false, true},  {"main.\u00c9", false, true},
        {"T", true, false},      {"[MAIN].[T]", true, false}, {"nothere", false, false},
        {"nowhere.t", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(facts.IsTable(q(c.name)), c.table);
        EXPECT_EQ(facts.IsView(q(c.name)), c.view);
        // Asked again, from what is kept.
        EXPECT_EQ(db->TableExists(q(c.name)), c.table);
        EXPECT_EQ(db->ViewExists(q(c.name)), c.view);
    }
    EXPECT_EQ(facts.RowIDAlias(q("T")), q("id"));
}

TEST_F(SchemaFactsTest, AnswersFollowTheSchema)
{
    exec("create table t(id integer primary key, a)");
    TSQLiteSchemaFacts &facts = db->SchemaFacts();
    EXPECT_TRUE(facts.IsTable(q("t")));
    EXPECT_EQ(facts.RowIDAlias(q("t")), q("id"));
    EXPECT_EQ(facts.Columns(q("t")), QStringList({q("id"), q("a")}));

    // Another connection makes t a view: the next change check drops what was known.
    {
        TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(q("drop table t"));
        other.Execute(q("create view t as select 1 as rowid_, 2 as b"));
    }
    db->CheckDatabaseChanges();
    EXPECT_FALSE(facts.IsTable(q("t")));
    EXPECT_TRUE(facts.IsView(q("t")));
    EXPECT_EQ(facts.RowIDAlias(q("t")), QString());
    EXPECT_EQ(facts.RowIDNames(q("t")), QStringList());

    // While change notices are held back (a script runs), a change through this connection
    // still counts.
    db->DisableChangeNotifications();
    exec("drop view t");
    exec("create table t(k text primary key, oid) without rowid");
    EXPECT_TRUE(facts.IsTable(q("t")));
    EXPECT_TRUE(facts.IsWithoutRowID(q("t")));
    EXPECT_EQ(facts.KeyColumns(q("t")), QStringList({q("k")}));
    EXPECT_EQ(facts.RowIDNames(q("t")), QStringList());
    db->EnableChangeNotifications();

    exec("create table r(a, oid)");
    EXPECT_EQ(facts.RowIDNames(q("r")), QStringList({q("rowid"), q("_rowid_")}));
}

// The key columns come from the table's columns alone; only the rowid alias reads the list of
// indexes, and only for a key that may be one. Judged by SQLite: a text stored in the rowid
// itself is refused ("datatype mismatch"), in any other key column it is kept.
TEST_F(SchemaFactsTest, TheRowidAliasIsTheKeySQLiteKeepsAsTheRowid)
{
    const char *const tables[] = {
        "create table a(id integer primary key, b)",
        "create table b(id INTEGER PRIMARY KEY DESC, b)",
        "create table c(id integer, b, primary key(id desc))",
        "create table d(id int primary key, b)",
        "create table e(x integer, y integer, primary key(y, x))",
        "create table f(id integer primary key, b) without rowid",
        "create table g(id Integer not null primary key)",
        "create table h(k text primary key, n integer)",
        "create table i(n integer)",
    };
    for (const char *sql : tables)
        exec(sql);
    TSQLiteSchemaFacts &facts = db->SchemaFacts();
    schemaQuestions();
    for (const char *sql : tables) {
        SCOPED_TRACE(sql);
        const QString name = q(sql).section(u' ', 2, 2).section(u'(', 0, 0);
        const QStringList keys = facts.KeyColumns(name);
        EXPECT_EQ(schemaQuestions().filter(q("index_list")), QStringList());
        QStringList sqliteKeys;
        for (const QString &row : db->GetStringValue(
                                        QStringLiteral("select group_concat(name, ',') from (select name from "
                                                       "pragma_table_xinfo('%1') where pk > 0 order by pk)")
                                            .arg(name))
                                      .split(u',', Qt::SkipEmptyParts))
            sqliteKeys << row;
        EXPECT_EQ(keys, sqliteKeys);
        QString sqliteAlias;
        for (const QString &key : keys) {
            db->Execute(q("savepoint probe"));
            try {
                db->Execute(QStringLiteral("insert into %1(%2) values('text')").arg(name, key));
            } catch (const ESQLiteException &e) {
                if ((e.ErrorCode() & 0xff) == SQLITE_MISMATCH)
                    sqliteAlias = key;
            }
            db->Execute(q("rollback to probe"));
            db->Execute(q("release probe"));
        }
        schemaQuestions();
        EXPECT_EQ(facts.RowIDAlias(name), sqliteAlias);
        const QStringList indexLists = schemaQuestions().filter(q("index_list"));
        if (keys.size() != 1 || facts.TableColumns(name).front().DeclaredType.compare(q("integer"), Qt::CaseInsensitive) != 0)
            EXPECT_EQ(indexLists, QStringList()) << "no key that may be an alias";
    }
}

} // namespace
