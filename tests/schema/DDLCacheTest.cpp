// The stored DDL of every schema and what changed between two reads, on real database files:
// additions, changes and removals per table and view, shadow tables of FTS5 and R-Tree, names
// that need quotes, rows that cannot be placed, and reads that fail because of a lock or damage.
#include "SchemaTestSupport.h"
#include "TestSupport.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DDLCache.h"
#include "Vmx.SQLite3.Database.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vmx;
using schematest::q;

namespace {

QStringList keys(const TDDLCache::TItemSet &set)
{
    QStringList result = set.keys();
    std::sort(result.begin(), result.end());
    return result;
}

QString changes(const TDDLCache &cache)
{
    return QStringLiteral("added: ") + keys(cache.Added()).join(u',') + QStringLiteral("; modified: ") +
           keys(cache.Modified()).join(u',') + QStringLiteral("; deleted: ") + keys(cache.Deleted()).join(u',');
}

struct Fixture
{
    Fixture(const char *script)
    {
        {
            schematest::Database raw(file);
            EXPECT_EQ(raw.Exec(q(script)), QString());
        }
        db.SetFileName(file);
        db.Open();
    }
    testing_support::TempDir dir;
    QString file = dir.file(QStringLiteral("schema.db"));
    TDLSQLiteDatabase db;
};

} // namespace

TEST(DDLCache, FirstReadAddsEveryTableAndViewWithTheMasterTable)
{
    Fixture f("CREATE TABLE t (a, b); CREATE INDEX ix_b ON t(b); CREATE INDEX ix_a ON t(a);"
              "CREATE VIEW v AS SELECT a FROM t;"
              "CREATE TRIGGER tr2 AFTER INSERT ON t BEGIN SELECT 1; END;"
              "CREATE TRIGGER tr1 AFTER DELETE ON t BEGIN SELECT 1; END;");
    TDDLCache cache;
    cache.Refresh(&f.db);
    EXPECT_EQ(changes(cache), q("added: sqlite_master,t,v; modified: ; deleted: "));
    EXPECT_EQ(cache.Errors(), QStringList());
    const TDDLItem *master = cache.GetTableDDL(q("main.sqlite_master"));
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->SQL, q("CREATE TABLE sqlite_master(\r\n    type TEXT,\r\n    name TEXT,\r\n"
                             "    tbl_name TEXT,\r\n    rootpage INTEGER,\r\n    sql TEXT)"));
    EXPECT_TRUE(master->IsSystem);
    const TDDLItem *t = cache.GetTableDDL(q("main"), q("T"));
    ASSERT_NE(t, nullptr);
    QStringList indexes, triggers;
    for (const TDDLItem *i : t->Indexes())
        indexes << i->Name;
    for (const TDDLItem *i : t->Triggers())
        triggers << i->Name;
    EXPECT_EQ(indexes, (QStringList{q("ix_b"), q("ix_a")})) << "read order is kept";
    EXPECT_EQ(triggers, (QStringList{q("tr2"), q("tr1")}));
    QStringList tables, systemTables, views;
    cache.GetTableNames(q("main"), tables, false);
    cache.GetTableNames(q("main"), systemTables, true);
    cache.GetViewNames(views);
    EXPECT_EQ(tables, QStringList{q("t")});
    EXPECT_EQ(systemTables, (QStringList{q("sqlite_master"), q("t")}));
    EXPECT_EQ(views, QStringList{q("v")});

    cache.Refresh(&f.db);
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: ")) << "an unchanged schema reads as unchanged";
}

TEST(DDLCache, EachChangeShowsOnlyOnItsTableOrView)
{
    Fixture f("CREATE TABLE t (a, b); CREATE TABLE t2 (x); CREATE TABLE t3 (y);"
              "CREATE VIEW v AS SELECT a FROM t;");
    f.db.Execute(q("CREATE TEMP TABLE scratch (z)"));
    f.db.RefreshDatabaseList();
    TDDLCache cache;
    cache.Refresh(&f.db);
    const struct
    {
        const char *script;
        const char *expected;
    } cases[] = {
        {"CREATE INDEX ix ON t(a)", "added: ; modified: t; deleted: "},
        {"CREATE TRIGGER vt INSTEAD OF INSERT ON v BEGIN SELECT 1; END", "added: ; modified: v; deleted: "},
        {"DROP TRIGGER vt", "added: ; modified: v; deleted: "},
        {"DROP VIEW v; CREATE VIEW v AS select  a FROM t", "added: ; modified: v; deleted: "},
        {"DROP TABLE t2; CREATE VIRTUAL TABLE t2 USING fts5(x)",
         "added: t2,t2_config,t2_content,t2_data,t2_docsize,t2_idx; modified: ; deleted: t2"},
        {"ALTER TABLE t3 RENAME TO t4", "added: t4; modified: ; deleted: t3"},
        {"CREATE TEMP TRIGGER tt AFTER INSERT ON main.t BEGIN SELECT 1; END", "added: ; modified: t; deleted: "},
        {"DROP TRIGGER temp.tt", "added: ; modified: t; deleted: "},
        {"DROP TABLE t4", "added: ; modified: ; deleted: t4"},
    };
    for (const auto &c : cases) {
        f.db.Execute(q(c.script));
        f.db.RefreshDatabaseList();
        cache.Refresh(&f.db);
        EXPECT_EQ(changes(cache), q(c.expected)) << c.script;
        EXPECT_EQ(cache.Errors(), QStringList()) << c.script;
    }
    const TDDLItem *t2 = cache.GetTableDDL(q("t2"));
    ASSERT_NE(t2, nullptr);
    EXPECT_TRUE(t2->IsVirtual);
    EXPECT_EQ(t2->ModuleName, q("fts5"));
    EXPECT_EQ(t2->ModuleArguments, q("x"));
}

TEST(DDLCache, ShadowTablesOfFtsAndRtree)
{
    Fixture f("CREATE VIRTUAL TABLE docs USING fts5(body); CREATE TABLE docs_stat (a); CREATE TABLE docs_segdir (a);"
              "CREATE VIRTUAL TABLE geo USING rtree(id, x0, x1);");
    TDDLCache cache;
    cache.Refresh(&f.db);
    const struct
    {
        const char *name;
        bool fts, rtree;
    } cases[] = {
        {"docs_content", true, false}, {"docs_docsize", true, false}, {"docs_config", true, false},
        {"docs_data", true, false},    {"docs_idx", true, false},     {"docs_stat", false, false},
        {"docs_segdir", false, false}, {"geo_node", false, true},     {"geo_rowid", false, true},
        {"geo_parent", false, true},   {"docs", false, false},
    };
    for (const auto &c : cases) {
        const TDDLItem *item = cache.GetTableDDL(q("main"), q(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->IsFtsShadow, c.fts) << c.name;
        EXPECT_EQ(item->IsRtreeShadow, c.rtree) << c.name;
    }
    QStringList all, main;
    cache.GetTableNames(all, false);
    cache.GetTableNames(q("main"), main, false);
    EXPECT_FALSE(all.contains(q("geo_node")));
    EXPECT_TRUE(all.contains(q("docs"))) << "virtual tables count as tables over all schemas";
    EXPECT_TRUE(main.contains(q("geo_node")));
    EXPECT_FALSE(main.contains(q("docs"))) << "but not in one schema's list";
}

TEST(DDLCache, QuotedNamesRoundTripAndTheQuoteStyleChangesNothing)
{
    Fixture f("CREATE TABLE [my \"t\"] (a); CREATE INDEX [my ix] ON [my \"t\"](a);");
    TDDLCache cache;
    cache.Refresh(&f.db);
    QStringList tables;
    cache.GetTableNames(q("main"), tables, false);
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(UnquoteIdentifier(tables[0]), q("my \"t\""));
    const TDDLItem *byName = cache.GetTableDDL(q("main"), tables[0]);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(cache.GetTableDDL(byName->FullName), byName);
    EXPECT_EQ(byName->Indexes().size(), 1);

    const QString quotes = IdentifierQuotes();
    SetIdentifierQuotes(q("\"\""));
    cache.Refresh(&f.db);
    SetIdentifierQuotes(quotes);
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: "));
}

TEST(DDLCache, RowsThatCannotBePlacedAreErrorLinesWhileTheRestIsRead)
{
    // A damaged schema as a recovering connection reads it: SQLite itself would refuse the file.
    Fixture f("CREATE TABLE t (a); CREATE TABLE u (b); CREATE INDEX ix ON t(a);"
              "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"
              "CREATE VIRTUAL TABLE vt USING fts5(x);");
    f.db.Execute(q("PRAGMA writable_schema = ON"));
    {
        schematest::Database raw(f.file);
        ASSERT_EQ(raw.Exec(q("PRAGMA writable_schema = ON;"
                             "UPDATE sqlite_master SET tbl_name = 'gone' WHERE name IN ('ix', 'tr');"
                             "UPDATE sqlite_master SET sql = 'CREATE VIRTUAL TABLE vt USING fts5(x, [y' WHERE name = 'vt';"
                             "PRAGMA schema_version = 99;")),
                  QString());
    }
    TDDLCache cache;
    cache.Refresh(&f.db);
    ASSERT_EQ(cache.Errors().size(), 3) << cache.Errors().join(u'\n').toStdString();
    EXPECT_EQ(cache.Errors().mid(0, 2), (QStringList{q("Error parsing schema for gone"), q("Error parsing schema for gone")}));
    EXPECT_TRUE(cache.Errors()[2].startsWith(q("Parsing unsuccessful: "))) << cache.Errors()[2].toStdString();
    EXPECT_TRUE(cache.Added().contains(q("t")) && cache.Added().contains(q("u")) && cache.Added().contains(q("vt")));
    EXPECT_TRUE(cache.GetTableDDL(q("t"))->Indexes().isEmpty());
    EXPECT_TRUE(cache.GetTableDDL(q("t"))->Triggers().isEmpty());
    EXPECT_FALSE(cache.GetTableDDL(q("vt"))->IsVirtual);
}

TEST(DDLCache, ALockedReadFailsAndLeavesTheCacheAsItWas)
{
    Fixture f("CREATE TABLE t (a); CREATE TABLE u (b);");
    TDDLCache cache;
    cache.Refresh(&f.db);
    const TDDLItem *t = cache.GetTableDDL(q("t"));
    f.db.Execute(q("pragma busy_timeout = 0"));
    {
        schematest::Database other(f.file);
        ASSERT_EQ(other.Exec(q("BEGIN EXCLUSIVE; CREATE TABLE w (c);")), QString());
        EXPECT_EQ(testing_support::exceptionMessage([&] { cache.Refresh(&f.db); }),
                  q("Error reading schema main: database is locked"));
        EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: "));
        EXPECT_EQ(cache.GetTableDDL(q("t")), t) << "the previous read stays current";
        ASSERT_EQ(other.Exec(q("ROLLBACK")), QString());
    }
    cache.Refresh(&f.db);
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: ")) << "no duplicates after the failed read";
}

TEST(DDLCache, AnUnreadableAttachedSchemaKeepsItsObjects)
{
    Fixture f("CREATE TABLE t (a);");
    const QString auxFile = f.dir.file(q("aux.db"));
    {
        schematest::Database aux(auxFile);
        ASSERT_EQ(aux.Exec(q("CREATE TABLE a (x); CREATE VIEW av AS SELECT x FROM a;")), QString());
    }
    f.db.Attach(auxFile, q("aux"), QByteArray());
    TDDLCache cache;
    cache.Refresh(&f.db);
    ASSERT_NE(cache.GetViewDDL(q("aux.av")), nullptr);
    {
        schematest::Database aux(auxFile);
        ASSERT_EQ(aux.Exec(q("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE a (' "
                             "WHERE name = 'a'; PRAGMA schema_version = 99;")),
                  QString());
    }
    cache.Refresh(&f.db);
    ASSERT_EQ(cache.Errors().size(), 1);
    EXPECT_TRUE(cache.Errors()[0].startsWith(q("Error reading schema aux: malformed database schema")))
        << cache.Errors()[0].toStdString();
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: "));
    EXPECT_NE(cache.GetViewDDL(q("aux"), q("av")), nullptr);

    f.db.Detach(q("aux"));
    cache.Refresh(&f.db);
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: aux.a,aux.av,aux.sqlite_master"));
}
