// The stored DDL of every schema and what changed between two reads, on real database files:
// additions, changes and removals per table and view, shadow tables of FTS5 and R-Tree, names
// that need quotes, rows that cannot be placed, and reads that fail because of a lock or damage.
#include "SchemaTestSupport.h"
#include "TestSupport.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DDLCache.h"
#include "Vmx.SQLite3.Database.h"
#include "SQLiteRows.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vmx;
using schematest::q;
using schematest::RandomSchema;

namespace {

// Sorted, so that the joined text compares the same whatever order the set hands its keys out in.
QStringList keys(const TDDLCache::TItemSet &set)
{
    QStringList result = set.keys();
    std::sort(result.begin(), result.end());
    return result;
}

// Puts all three sets into one string, so a single comparison also catches an object that turns up
// in the wrong set. A lone change to t reads "added: ; modified: t; deleted: ".
QString changes(const TDDLCache &cache)
{
    return QStringLiteral("added: ") + keys(cache.Added()).join(u',') + QStringLiteral("; modified: ") +
           keys(cache.Modified()).join(u',') + QStringLiteral("; deleted: ") + keys(cache.Deleted()).join(u',');
}

// Builds the file through a raw connection and then opens it with the database class under test. A
// failing script is recorded by EXPECT_EQ and the constructor still goes on to open the file,
// since the ASSERT macros cannot be used in a constructor.
struct Fixture
{
    Fixture(const char *script)
    {
        {
            // The inner block ends this connection's life before db opens the same file.
            schematest::Database raw(file);
            EXPECT_EQ(raw.Exec(q(script)), QString());
        }
        db.SetFileName(file);
        db.Open();
    }
    // The member order matters: file is initialized from dir, and db, declared last, is destroyed
    // before the directory that holds its file.
    testing_support::TempDir dir;
    QString file = dir.file(QStringLiteral("schema.db"));
    TDLSQLiteDatabase db;
};

} // namespace

TEST(DDLCache, FirstReadAddsEveryTableAndViewWithTheMasterTable)
{
    // The indexes and triggers are created against alphabetical order, so that the checks below
    // can tell read order from sorting by name.
    Fixture f("CREATE TABLE t (a, b); CREATE INDEX ix_b ON t(b); CREATE INDEX ix_a ON t(a);"
              "CREATE VIEW v AS SELECT a FROM t;"
              "CREATE TRIGGER tr2 AFTER INSERT ON t BEGIN SELECT 1; END;"
              "CREATE TRIGGER tr1 AFTER DELETE ON t BEGIN SELECT 1; END;");
    TDDLCache cache;
    cache.Refresh(&f.db);
    // Indexes and triggers get no entry of their own; they are reached through the table that owns
    // them.
    EXPECT_EQ(changes(cache), q("added: sqlite_master,t,v; modified: ; deleted: "));
    EXPECT_EQ(cache.Errors(), QStringList());
    // The lookup takes either one full name or schema and name apart. The second form is tried
    // with a capital T further down and must still find t.
    const TDDLItem *master = cache.GetTableDDL(q("main.sqlite_master"));
    ASSERT_NE(master, nullptr);
    // SQLite does not list the master table among its own rows, so this text has to come from the
    // cache, with its CRLF line ends.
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
    // The last argument decides whether system tables are listed: sqlite_master is missing with
    // false and present with true.
    cache.GetTableNames(q("main"), tables, false);
    cache.GetTableNames(q("main"), systemTables, true);
    cache.GetViewNames(views);
    EXPECT_EQ(tables, QStringList{q("t")});
    EXPECT_EQ(systemTables, (QStringList{q("sqlite_master"), q("t")}));
    EXPECT_EQ(views, QStringList{q("v")});

    // The change sets describe the latest read alone, so the additions of the first read must be
    // gone after this one.
    cache.Refresh(&f.db);
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: ")) << "an unchanged schema reads as unchanged";
}

TEST(DDLCache, EachChangeShowsOnlyOnItsTableOrView)
{
    Fixture f("CREATE TABLE t (a, b); CREATE TABLE t2 (x); CREATE TABLE t3 (y);"
              "CREATE VIEW v AS SELECT a FROM t;");
    // SQLite lists the temp schema once something is in it. Creating it before the first read
    // keeps its master table out of the later results, so the temporary trigger shows as a change
    // to t and nothing else.
    f.db.Execute(q("CREATE TEMP TABLE scratch (z)"));
    f.db.RefreshDatabaseList();
    TDDLCache cache;
    cache.Refresh(&f.db);
    schematest::Database other(f.file);
    // The cases run in this order against one cache, and each expectation is relative to the read
    // before it: dropping vt, for example, needs the case that created it. A view recreated with
    // one more space counts as modified, while t2, recreated as a virtual table, is both deleted
    // and added. Renaming a to z also touches v, because SQLite rewrites the view's text, whereas
    // renaming b leaves v alone.
    const struct
    {
        const char *script;
        const char *expected;
        // Picks the connection that runs the script; when left out, it is the cache's own.
        bool byOther = false;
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
        // Texts rewritten to the same length, by this connection and by another one.
        {"ALTER TABLE t RENAME COLUMN b TO c", "added: ; modified: t; deleted: "},
        {"ALTER TABLE t RENAME COLUMN c TO d", "added: ; modified: t; deleted: ", true},
        {"ALTER TABLE t RENAME COLUMN a TO z", "added: ; modified: t,v; deleted: ", true},
        {"DROP TABLE t4", "added: ; modified: ; deleted: t4"},
    };
    for (const auto &c : cases) {
        if (c.byOther)
            ASSERT_EQ(other.Exec(q(c.script)), QString()) << c.script;
        else
            f.db.Execute(q(c.script));
        f.db.RefreshDatabaseList();
        cache.Refresh(&f.db);
        EXPECT_EQ(changes(cache), q(c.expected)) << c.script;
        EXPECT_EQ(cache.Errors(), QStringList()) << c.script;
        // Compares the cached text with SQLite's row, because a correct change list alone would
        // not show that the new text was taken over. The list comparison also demands exactly one
        // row named t.
        const QStringList stored =
            testsupport::SQLiteRows(*f.db.SQLite3Driver(), f.db.Handle(), q("SELECT sql FROM main.sqlite_master WHERE name = 't'"));
        const TDDLItem *t = cache.GetTableDDL(q("t"));
        ASSERT_NE(t, nullptr) << c.script;
        EXPECT_EQ(QStringList{t->SQL}, stored) << c.script;
    }
    // After the loop t2 is the FTS5 table, so the item must carry the module and its arguments and
    // nothing of the plain table it replaced.
    const TDDLItem *t2 = cache.GetTableDDL(q("t2"));
    ASSERT_NE(t2, nullptr);
    EXPECT_TRUE(t2->IsVirtual);
    EXPECT_EQ(t2->ModuleName, q("fts5"));
    EXPECT_EQ(t2->ModuleArguments, q("x"));
}

TEST(DDLCache, ShadowTablesOfFtsAndRtree)
{
    // docs_stat and docs_segdir are ordinary tables whose suffixes belong to shadow tables of the
    // older FTS modules. An FTS5 table has no such shadows, so matching the suffix without regard
    // to the module would flag them wrongly.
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
    // The two overloads treat virtual and shadow tables in opposite ways. Over all schemas docs is
    // listed and geo_node is not; for main alone geo_node is listed and docs is not.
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
    // The name holds a space and double quotes, so it cannot be written bare, and wrapping it in
    // double quotes would need the inner ones doubled.
    Fixture f("CREATE TABLE [my \"t\"] (a); CREATE INDEX [my ix] ON [my \"t\"](a);");
    TDDLCache cache;
    cache.Refresh(&f.db);
    QStringList tables;
    cache.GetTableNames(q("main"), tables, false);
    ASSERT_EQ(tables.size(), 1);
    // The list gives names in quoted form. That same form must work as a lookup key below, without
    // unquoting it first.
    EXPECT_EQ(UnquoteIdentifier(tables[0]), q("my \"t\""));
    const TDDLItem *byName = cache.GetTableDDL(q("main"), tables[0]);
    ASSERT_NE(byName, nullptr);
    // Compares pointers: both ways of asking must lead to the same item, not to an equal copy.
    EXPECT_EQ(cache.GetTableDDL(byName->FullName), byName);
    EXPECT_EQ(byName->Indexes().size(), 1);

    // The quote style is not tied to a cache or a database, so it is put back right after the
    // read, before the check and before other tests run.
    const QString quotes = IdentifierQuotes();
    SetIdentifierQuotes(q("\"\""));
    // Reads the same schema under another quote style. Names written differently must not make the
    // table look removed and added again.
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
    // The setting belongs to one connection, so both need it: this one to get past the damaged
    // rows when reading, the raw one below to be allowed to update the master table.
    f.db.Execute(q("PRAGMA writable_schema = ON"));
    {
        schematest::Database raw(f.file);
        // Editing the master table by hand does not raise the schema version. Setting it to
        // another value makes the open connection notice the change and load the schema again.
        ASSERT_EQ(raw.Exec(q("PRAGMA writable_schema = ON;"
                             "UPDATE sqlite_master SET tbl_name = 'gone' WHERE name IN ('ix', 'tr');"
                             "UPDATE sqlite_master SET sql = 'CREATE VIRTUAL TABLE vt USING fts5(x, [y' WHERE name = 'vt';"
                             "PRAGMA schema_version = 99;")),
                  QString());
    }
    TDDLCache cache;
    cache.Refresh(&f.db);
    // One line for ix, one for tr and one for the text of vt, whose bracket before y is never
    // closed.
    ASSERT_EQ(cache.Errors().size(), 3) << cache.Errors().join(u'\n').toStdString();
    EXPECT_EQ(cache.Errors().mid(0, 2), (QStringList{q("Error parsing schema for gone"), q("Error parsing schema for gone")}));
    EXPECT_TRUE(cache.Errors()[2].startsWith(q("Parsing unsuccessful: "))) << cache.Errors()[2].toStdString();
    // A row whose text cannot be parsed is still listed as a table; it just lacks what parsing
    // would have told, so vt is not marked as virtual below.
    EXPECT_TRUE(cache.Added().contains(q("t")) && cache.Added().contains(q("u")) && cache.Added().contains(q("vt")));
    EXPECT_TRUE(cache.GetTableDDL(q("t"))->Indexes().isEmpty());
    EXPECT_TRUE(cache.GetTableDDL(q("t"))->Triggers().isEmpty());
    EXPECT_FALSE(cache.GetTableDDL(q("vt"))->IsVirtual);
}

// Another connection drops or renames what a temporary trigger of ours watches: SQLite keeps the
// trigger, unowned, and hands it to the next object of that name.
TEST(DDLCache, ATemporaryTriggerWhoseObjectAnotherConnectionRemovedIsNoError)
{
    // The names contain a double quote and brackets, so finding a trigger's owner also has to cope
    // with identifiers that need quoting.
    Fixture f("CREATE TABLE [x\"q] (a); CREATE TABLE kept (b); CREATE VIEW \"b[r]\" AS SELECT a FROM [x\"q];");
    f.db.Execute(q("CREATE TEMP TRIGGER t1 AFTER INSERT ON main.[x\"q] BEGIN SELECT 1; END;"
                   "CREATE TEMP TRIGGER t2 INSTEAD OF DELETE ON main.\"b[r]\" BEGIN SELECT 2; END;"
                   "CREATE TEMP TRIGGER t3 AFTER INSERT ON kept BEGIN SELECT 3; END"));
    f.db.RefreshDatabaseList();
    TDDLCache cache;
    cache.Refresh(&f.db);
    ASSERT_EQ(cache.Errors(), QStringList());
    schematest::Database other(f.file);
    // Temporary triggers are private to their connection. This one cannot see them, so the rename
    // does not rewrite t1, which goes on naming x"q.
    ASSERT_EQ(other.Exec(q("DROP VIEW \"b[r]\"; ALTER TABLE [x\"q] RENAME TO [x`q]")), QString());
    // Gives an empty string for a table without triggers and also for one the cache does not know.
    const auto triggerNames = [&](const char *table) {
        QStringList names;
        if (const TDDLItem *item = cache.GetTableDDL(q("main"), q(table)))
            for (const TDDLItem *trigger : item->Triggers())
                names << trigger->Name;
        return names.join(u',');
    };
    const auto sqliteTriggers = [&] {
        return testsupport::SQLiteRows(*f.db.SQLite3Driver(), f.db.Handle(),
                                       q("SELECT name || '|' || tbl_name FROM sqlite_temp_master WHERE type = 'trigger' "
                                         "ORDER BY name"));
    };
    // The first step changes the schema while t1 and t2 have no owner; the second brings back a
    // table named x"q. The checks inside the loop hold after both steps, and the new owner of t1
    // is checked after it.
    for (const char *step : {"CREATE TABLE unrelated (c)", "CREATE TABLE [x\"q] (d)"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(other.Exec(q(step)), QString());
        cache.Refresh(&f.db);
        EXPECT_EQ(cache.Errors(), QStringList());
        // SQLite's own rows still hold all three triggers with their old table names, so their
        // absence from the cached tables is a matter of ownership, not of lost triggers.
        EXPECT_EQ(sqliteTriggers(), (QStringList{q("t1|x\"q"), q("t2|b[r]"), q("t3|kept")}));
        EXPECT_EQ(triggerNames("kept"), q("t3"));
        EXPECT_EQ(triggerNames("x`q"), QString()) << "the renamed table took no temporary trigger along";
        EXPECT_TRUE(cache.GetViewDDL(q("main"), q("b[r]")) == nullptr);
    }
    EXPECT_EQ(triggerNames("x\"q"), q("t1")) << "a table of the trigger's name has it again";
}

TEST(DDLCache, ALockedReadFailsAndLeavesTheCacheAsItWas)
{
    Fixture f("CREATE TABLE t (a); CREATE TABLE u (b);");
    TDDLCache cache;
    cache.Refresh(&f.db);
    const TDDLItem *t = cache.GetTableDDL(q("t"));
    // Without a timeout the locked read fails at once instead of waiting for the other connection.
    f.db.Execute(q("pragma busy_timeout = 0"));
    {
        schematest::Database other(f.file);
        ASSERT_EQ(other.Exec(q("BEGIN EXCLUSIVE; CREATE TABLE w (c);")), QString());
        // This failure reaches the caller as an exception, unlike the damaged attached schema in
        // the next test, which ends as a line in Errors().
        EXPECT_EQ(testing_support::exceptionMessage([&] { cache.Refresh(&f.db); }),
                  q("Error reading schema main: database is locked"));
        // The first read had filled the added set. A failed read leaves the items alone but must
        // not go on showing those old changes.
        EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: "));
        // The same pointer shows that the items were neither replaced nor read anew.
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
        // The cut-off CREATE TABLE makes SQLite refuse the whole aux schema, since f.db, unlike in
        // the test of misplaced rows, has not turned writable_schema on. The new schema version
        // makes it load the schema again.
        schematest::Database aux(auxFile);
        ASSERT_EQ(aux.Exec(q("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE a (' "
                             "WHERE name = 'a'; PRAGMA schema_version = 99;")),
                  QString());
    }
    cache.Refresh(&f.db);
    ASSERT_EQ(cache.Errors().size(), 1);
    EXPECT_TRUE(cache.Errors()[0].startsWith(q("Error reading schema aux: malformed database schema")))
        << cache.Errors()[0].toStdString();
    // A schema that cannot be read is not an empty one: its objects from the last good read stay
    // and are not reported as deleted.
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: "));
    EXPECT_NE(cache.GetViewDDL(q("aux"), q("av")), nullptr);

    // Detaching, in contrast, does remove the schema, so its objects and its master table are now
    // reported, with the schema name in front.
    f.db.Detach(q("aux"));
    cache.Refresh(&f.db);
    EXPECT_EQ(changes(cache), q("added: ; modified: ; deleted: aux.a,aux.av,aux.sqlite_master"));
}

namespace {

using testing_support::envNumber;

// Everything a reader of the cache sees of one row, its indexes and triggers in their order.
QString describe(const TDDLItem &item)
{
    // The schema is part of the name because a temporary trigger can hang on a table of main. The
    // lists are not sorted, so a difference in their order makes two descriptions differ.
    QStringList indexes, triggers;
    for (const TDDLItem *i : item.Indexes())
        indexes << i->DatabaseName + u'.' + i->RawName;
    for (const TDDLItem *t : item.Triggers())
        triggers << t->DatabaseName + u'.' + t->RawName;
    return QStringList{item.DatabaseName, item.ItemType, item.RawName, item.Name, item.RawTableName, item.TableName,
                       item.SQL, item.FullName, item.ShortName, item.ModuleName, item.ModuleArguments,
                       QString::number(item.IsVirtual), QString::number(item.IsFtsShadow),
                       QString::number(item.IsRtreeShadow), QString::number(item.IsSystem), indexes.join(u','),
                       triggers.join(u',')}
        .join(u'|');
}

// Rows are sorted because their order in the cache is not compared; the order of indexes and
// triggers stays visible inside each row's text.
QStringList describe(const TDDLInternalCache &cache)
{
    QStringList rows;
    for (const auto &[schema, ddl] : cache.Schemas())
        for (const auto &row : ddl->Rows())
            rows << describe(*row);
    rows.sort();
    return rows;
}

// These rows exist in the cache but not in SQLite's own listing, so they are left out before the
// two are compared.
bool isMasterRow(const TDDLItem &item)
{
    return item.RawName == q("sqlite_master") || item.RawName == q("sqlite_temp_master");
}

// The master tables' rows and shadow tables as SQLite gives them on the cache's connection, and
// as the cache holds them.
QStringList sqliteRows(TDLSQLiteDatabase &db)
{
    QStringList rows = testsupport::SQLiteRows(
        *db.SQLite3Driver(), db.Handle(),
        q("SELECT 'main', type, name, tbl_name, ifnull(sql, '<null>'), ifnull(shadow, 0) FROM main.sqlite_master "
          "LEFT JOIN (SELECT name AS listed, type = 'shadow' AS shadow FROM pragma_table_list WHERE schema = 'main') "
          "ON listed = name UNION ALL SELECT 'temp', type, name, tbl_name, ifnull(sql, '<null>'), 0 FROM temp.sqlite_master"));
    rows.sort();
    return rows;
}

QStringList cachedRows(const TDDLCache &cache)
{
    // Builds the same six fields in the same order as sqliteRows: schema, type, name, table, text
    // and shadow flag. A plain table gives "main|table|t0|t0|CREATE TABLE ...|0".
    QStringList rows;
    for (const auto &[schema, ddl] : cache.Current().Schemas())
        for (const auto &row : ddl->Rows())
            if (!isMasterRow(*row))
                rows << QStringList{schema, row->ItemType, row->RawName, row->RawTableName,
                                    row->SQL.isEmpty() ? q("<null>") : row->SQL,
                                    QString::number(row->IsFtsShadow || row->IsRtreeShadow)}
                            .join(u'|');
    rows.sort();
    return rows;
}

// Per table and view, by SQLite's rows: its own text and the texts of its indexes and triggers
// in the master table's order. What differs between two of these changed.
QHash<QString, QString> objectTexts(TDLSQLiteDatabase &db)
{
    QHash<QString, QString> texts;
    // Main rows come first, then those of temp, both by rowid. The result is split at '|' below,
    // so names and texts must not contain that character.
    const QStringList rows = testsupport::SQLiteRows(
        *db.SQLite3Driver(), db.Handle(),
        q("SELECT type, lower(name), lower(tbl_name), ifnull(sql, ''), s FROM (SELECT *, rowid AS r, 0 AS s "
          "FROM main.sqlite_master UNION ALL SELECT *, rowid, 1 FROM temp.sqlite_master) ORDER BY s, r"));
    for (const QString &row : rows) {
        const QStringList c = row.split(u'|');
        // Keys are lower-case names, with "temp." in front for the temp schema, so equal names in
        // the two schemas stay apart. A temporary trigger on t0 goes to "t0" unless a "temp.t0"
        // has been seen, in which case it goes there.
        const QString schema = c[4] == q("1") ? q("temp.") : QString();
        // The object's own text is put in front whatever was collected before it. The clean-up at
        // the end relies on that: an entry that does not start with "table:" or "view:" has no
        // object.
        if (c[0] == q("table") || c[0] == q("view"))
            texts[schema + c[1]].prepend(c[0] + u':' + c[3] + u'\n');
        else if (c[0] == q("trigger") && !schema.isEmpty() && !texts.contains(schema + c[2]))
            texts[c[2]] += c[3] + u'\n'; // a temporary trigger of a table of the main schema
        else
            texts[schema + c[2]] += c[3] + u'\n';
    }
    // A temporary trigger whose table another connection dropped belongs to no object.
    for (auto it = texts.begin(); it != texts.end();)
        it = it->startsWith(q("table:")) || it->startsWith(q("view:")) ? std::next(it) : texts.erase(it);
    return texts;
}

} // namespace

// Random DDL from a printed seed, made by the cache's own connection and by another one, read
// again after every few statements: the cache then equals a first read of the same file, holds
// SQLite's master rows and shadow tables, and reports as changed exactly the tables and views
// whose text, or whose indexes' or triggers' texts, SQLite's rows show changed.
TEST(DDLCache, ReadsAfterRandomChangesEqualAFirstReadAndSqliteMaster)
{
    // Seed and number of rounds can be set through the environment; printing them lets a failed
    // run be repeated.
    const quint64 seed = envNumber("TAVIRO_DDL_AGREEMENT_SEED", 96);
    const int count = int(envNumber("TAVIRO_DDL_AGREEMENT_COUNT", 40));
    std::printf("DDL agreement: seed %llu, %d rounds\n", static_cast<unsigned long long>(seed), count);
    Fixture f("CREATE TABLE t0 (a INTEGER PRIMARY KEY, b TEXT, c); CREATE INDEX i0 ON t0(b);"
              "CREATE VIEW v0 AS SELECT * FROM t0; CREATE VIRTUAL TABLE fts0 USING fts5(body);");
    schematest::Database other(f.file);
    RandomSchema maker(seed);
    TDDLCache cache;
    f.db.Execute(q("CREATE TEMP TABLE scratch (z)"));
    f.db.RefreshDatabaseList();
    cache.Refresh(&f.db);
    // The baseline is taken right after the first read, so the cache's change sets and the two
    // text maps cover the same span in each round.
    QHash<QString, QString> before = objectTexts(f.db);
    int applied = 0;
    for (int round = 0; round < count; ++round) {
        const QStringList done = maker.Round(f.db, other);
        applied += int(done.size());
        const std::string context =
            QStringLiteral("seed %1, round %2:\n%3").arg(seed).arg(round).arg(done.join(u'\n')).toStdString();
        f.db.RefreshDatabaseList();
        cache.Refresh(&f.db);
        // An empty cache reads the same state from nothing, so whatever the long-lived one wrongly
        // kept or missed shows as a difference.
        TDDLCache first;
        first.Refresh(&f.db);
        // A temporary trigger outlives the view another connection drops: its row has no owner.
        ASSERT_EQ(cache.Errors(), first.Errors()) << context;
        ASSERT_EQ(describe(cache.Current()), describe(first.Current())) << context;
        ASSERT_EQ(cachedRows(cache), sqliteRows(f.db)) << context;

        const QHash<QString, QString> after = objectTexts(f.db);
        QStringList changed, reported;
        // Finds changed and new objects together: for a new one before.value gives an empty
        // string, which differs from any stored text because those begin with their kind. Removed
        // ones need the second loop.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key()) != it.value())
                changed << it.key();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (!after.contains(it.key()))
                changed << it.key();
        // Rebuilds the keys of objectTexts from the items, with lower-case names and "temp." for
        // the temp schema, so both lists can be compared directly.
        for (const TDDLCache::TItemSet *set : {&cache.Added(), &cache.Modified(), &cache.Deleted()})
            for (const TDDLItem *item : *set)
                reported << (item->DatabaseName == q("temp") ? q("temp.") : QString()) + item->RawName.toLower();
        changed.sort();
        reported.sort();
        // An object dropped and made again as another kind is both added and deleted, as t2 is in
        // the test of single changes, but stands once in the other list.
        reported.removeDuplicates();
        ASSERT_EQ(reported, changed) << context;
        before = after;
    }
    // Requires more than one applied statement per round on average, at least 41 in the default 40
    // rounds; otherwise the comparisons could pass on a schema that hardly changed.
    EXPECT_GT(applied, count) << "SQLite refused most of the changes: the game tests little";
}
