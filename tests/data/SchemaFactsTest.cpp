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

} // namespace
