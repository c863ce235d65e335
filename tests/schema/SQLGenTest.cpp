// SQL written from schema objects: the statement texts as golden strings, and CREATE TABLE
// texts that go through the model and back into a second database file, where SQLite must
// report the same table as for the original text.
#include "EditorTestSupport.h"
#include "SchemaTestSupport.h"
#include "Vmx.SQLIdentifiers.h"
#include "TestSupport.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.SQLGen.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vmx;
using schematest::q;

namespace {

// Tables the corpus refers to; created first in both files.
const char *const kParents = "CREATE TABLE parent (id INTEGER PRIMARY KEY, code TEXT UNIQUE, a INT, b INT, "
                             "UNIQUE (a, b));";

// Each text creates the table "t" (or a table named in the text, listed second).
struct CorpusCase
{
    // Has no closing semicolon. The test joins it behind kParents, which ends in one, so the two
    // run as one script.
    const char *sql;
    // The bare name, without the quotes the text may need: the entry that creates "my table" in
    // quotes lists it as plain my table. The test quotes it for lookups in the model and passes it
    // bare to the queries on SQLite.
    const char *table;
};

// The position of an entry is its test name, so Case0 is the table with one untyped column. Add
// new texts at the end, since one put in the middle renames the cases behind it. A text must be
// valid SQL for SQLite, because the test starts from a real file made with it. A foreign key that
// names its parent columns can use the keys kParents declares: id, code, or a together with b.
const CorpusCase kCorpus[] = {
    {"CREATE TABLE t (a)", "t"},
    {"CREATE TABLE t (a INTEGER, b TEXT, c REAL, d BLOB, e NUMERIC)", "t"},
    {"CREATE TABLE t (a TEXT DEFAULT '')", "t"},
    {"CREATE TABLE t (a TEXT DEFAULT NULL)", "t"},
    {"CREATE TABLE t (a BOOLEAN DEFAULT TRUE, b BOOLEAN DEFAULT FALSE)", "t"},
    {"CREATE TABLE t (a INT DEFAULT -1, b REAL DEFAULT +2.5)", "t"},
    {"CREATE TABLE t (a INT DEFAULT (1 + 2), b TEXT DEFAULT (lower('X')))", "t"},
    {"CREATE TABLE t (a TEXT DEFAULT CURRENT_TIMESTAMP, b DEFAULT CURRENT_DATE, c DEFAULT CURRENT_TIME)", "t"},
    {"CREATE TABLE t (a BLOB DEFAULT x'00FF', b TEXT DEFAULT 'it''s')", "t"},
    {"CREATE TABLE t (a TEXT COLLATE NOCASE, b TEXT COLLATE RTRIM NOT NULL)", "t"},
    {"CREATE TABLE t (a INT, b INT GENERATED ALWAYS AS (a * 2) STORED, c INT AS (a + 1) VIRTUAL)", "t"},
    {"CREATE TABLE t (a INT, b TEXT AS (upper(a)))", "t"},
    {"CREATE TABLE t (a INT NOT NULL ON CONFLICT ROLLBACK, b INT UNIQUE ON CONFLICT IGNORE)", "t"},
    {"CREATE TABLE t (a INT PRIMARY KEY ON CONFLICT REPLACE, b INT NOT NULL ON CONFLICT FAIL)", "t"},
    {"CREATE TABLE t (a INT, b INT, UNIQUE (a, b) ON CONFLICT ABORT)", "t"},
    {"CREATE TABLE t (a INT, b INT, PRIMARY KEY (a, b) ON CONFLICT IGNORE)", "t"},
    {"CREATE TABLE t (a INT, b TEXT) STRICT", "t"},
    {"CREATE TABLE t (a INT PRIMARY KEY, b TEXT) WITHOUT ROWID", "t"},
    {"CREATE TABLE t (a INT, b TEXT, PRIMARY KEY (b, a)) STRICT, WITHOUT ROWID", "t"},
    {"CREATE TABLE \"my table\" (\"a b\" INT, [c\"d] TEXT, `e f` REAL)", "my table"},
    {"CREATE TABLE \"q\"\"t\" (\"x\"\"y\" INT, \"[z]\" INT)", "q\"t"},
    {"CREATE TABLE t ([order] INT, [select] TEXT, \"group\" BLOB)", "t"},
    {"CREATE TABLE [br[ack] ([br[ack] INT, b TEXT, UNIQUE ([br[ack]), CHECK ([br[ack] > 0))", "br[ack"},
    {"CREATE TABLE t (a INT, b INT, c INT, PRIMARY KEY (a, b DESC, c))", "t"},
    {"CREATE TABLE t (id INTEGER, PRIMARY KEY (id DESC))", "t"},
    {"CREATE TABLE t (id INTEGER PRIMARY KEY DESC, b TEXT)", "t"},
    {"CREATE TABLE t (id INTEGER, b TEXT, PRIMARY KEY (id))", "t"},
    {"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, b TEXT)", "t"},
    {"CREATE TABLE t (id INTEGER CONSTRAINT pk PRIMARY KEY ASC AUTOINCREMENT)", "t"},
    {"CREATE TABLE t (id INTEGER, b TEXT, CONSTRAINT pk PRIMARY KEY (id AUTOINCREMENT))", "t"},
    {"CREATE TABLE t (a TEXT, PRIMARY KEY (a COLLATE NOCASE))", "t"},
    {"CREATE TABLE t (a TEXT, b TEXT, UNIQUE (a COLLATE NOCASE DESC, b))", "t"},
    {"CREATE TABLE t (p INT REFERENCES parent (id))", "t"},
    {"CREATE TABLE t (p INT REFERENCES parent)", "t"},
    {"CREATE TABLE t (p INT REFERENCES parent (id) ON DELETE CASCADE ON UPDATE SET NULL)", "t"},
    {"CREATE TABLE t (p INT REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED)", "t"},
    {"CREATE TABLE t (p INT REFERENCES parent (id) NOT DEFERRABLE INITIALLY IMMEDIATE)", "t"},
    {"CREATE TABLE t (p INT, q INT, FOREIGN KEY (p, q) REFERENCES parent (a, b) ON DELETE RESTRICT)", "t"},
    {"CREATE TABLE t (p INT, CONSTRAINT fk FOREIGN KEY (p) REFERENCES parent (id) ON UPDATE NO ACTION)", "t"},
    {"CREATE TABLE t (p TEXT, FOREIGN KEY (p) REFERENCES parent (code) MATCH SIMPLE DEFERRABLE INITIALLY DEFERRED)", "t"},
    {"CREATE TABLE t (a INT CHECK (a > 0), b INT, CONSTRAINT ck CHECK (b < a))", "t"},
    {"CREATE TABLE t (a INT CONSTRAINT nn NOT NULL CONSTRAINT un UNIQUE CONSTRAINT df DEFAULT 5)", "t"},
    {"CREATE TABLE t (a TEXT CONSTRAINT co COLLATE NOCASE, b INT CONSTRAINT ge GENERATED ALWAYS AS (length(a)))", "t"},
    {"CREATE TABLE t (a DOUBLE PRECISION, b VARCHAR(20), c DECIMAL(10,2), d UNSIGNED BIG INT)", "t"},
    {"CREATE TABLE t (a NATIVE CHARACTER(70), b VARYING CHARACTER(255), c INT(11))", "t"},
    {"CREATE TABLE t (id INTEGER PRIMARY KEY, parent_id INT REFERENCES t (id), name TEXT NOT NULL UNIQUE)", "t"},
    {"CREATE TABLE t (a ANY, b INT) STRICT", "t"},
    {"CREATE TABLE t (a INT, b INT, c INT, UNIQUE (a), UNIQUE (b, c), CHECK (a <> b))", "t"},
};

// SQLite reports the default and the declared type as written. The writer parenthesises a
// signed default, writes an expression in its own letter case and spacing, and puts a blank
// after the comma of a size; none of it changes the value or the type's affinity, so those
// spellings are compared without them.
QString foldedOutsideLiterals(const QString &text)
{
    // Drops blanks and lowers letters, except between single quotes. Both (lower('X')) and (LOWER
    // ('X')) come out as (lower('X')), while a default of 'X' still differs from one of 'x'.
    QString result;
    bool inLiteral = false;
    for (const QChar c : text) {
        // A doubled quote switches the state off and on again, so 'it''s' is treated as one
        // literal from its first quote to its last.
        if (c == u'\'')
            inLiteral = !inLiteral;
        // Blanks and capitals inside the quotes belong to the value and are copied as they stand.
        // Of x'00FF' only the leading x can change case.
        if (inLiteral || c == u'\'')
            result += c;
        else if (!c.isSpace())
            result += c.toLower();
    }
    return result;
}

// Works on its own copy of the list and changes only the lines of columns. The other facts pass
// through untouched, so a difference in them still fails the comparison.
QStringList comparable(QStringList facts)
{
    // Matches a field that is nothing but a signed number in parentheses: |(-1)| becomes |-1| and
    // |(+2.5)| becomes |+2.5|. An expression such as (1 + 2) has no sign after the parenthesis and
    // keeps its own.
    static const QRegularExpression signedDefault(QStringLiteral("\\|\\(([-+][0-9.]+)\\)\\|"));
    // Turns DECIMAL(10, 2) back into DECIMAL(10,2).
    static const QRegularExpression sizeComma(QStringLiteral(",\\s+"));
    for (QString &fact : facts) {
        if (!fact.startsWith(QLatin1String("column ")))
            continue;
        // Field 2 holds the declared type and field 4 the default. The size checks below let a
        // shorter line through without reading past its end.
        QStringList parts = fact.split(QLatin1Char('|'));
        if (parts.size() > 2)
            parts[2].replace(sizeComma, QStringLiteral(","));
        if (parts.size() > 4)
            parts[4] = foldedOutsideLiterals(parts[4]);
        // The line is joined before the signed default is looked for, because the pattern needs
        // the bars on both sides of the field. The folding has already removed blanks by then, so
        // a spelling like ( -1 ) matches too.
        fact = parts.join(QLatin1Char('|'));
        fact.replace(signedDefault, QStringLiteral("|\\1|"));
    }
    return facts;
}

// Adds nothing to the base class. It only ties the corpus type to the test, and the instantiation
// below supplies the entries.
class SQLGenRoundTrip : public ::testing::TestWithParam<CorpusCase>
{
};

TEST_P(SQLGenRoundTrip, SQLiteSeesTheSameTable)
{
    // Follows one table through text, model, text and model again. SQLite is asked about the first
    // and the second file, so a mistake made by both the reader and the writer still shows as a
    // difference between what SQLite reports for the two.
    const CorpusCase &c = GetParam();
    const QString name = QuoteNameIfNeeded(q(c.table));
    // The table as the schema component reads it from a file, the way the designer gets it.
    schematest::SchemaFile original(q(kParents) + q(c.sql));
    // The result is used until the last check of the test, so the object called original has to
    // live as long as the test body.
    const TSQLiteTableInfo *table = original.table(name);
    ASSERT_NE(table, nullptr) << c.sql;
    // With false the text carries keys, defaults and the other constraints. The golden texts below
    // show that true leaves just column names and types.
    const QString generated = TableCreateSQL(*table, false);
    testing_support::TempDir dir;
    {
        // The generated text first runs on a plain connection. Exec returns an empty string on
        // success, so a refusal by SQLite is printed here with its message and the text, before
        // the schema component reads it.
        schematest::Database check(dir.file(q("check.db")));
        ASSERT_EQ(check.Exec(q(kParents) + generated), QString()) << qPrintable(generated);
    }
    schematest::SchemaFile written(q(kParents) + generated);

    // Both files are opened again without the schema component, so the facts come from SQLite and
    // not from the model under test.
    schematest::Database originalFacts(original.file);
    schematest::Database writtenFacts(written.file);
    EXPECT_EQ(comparable(writtenFacts.TableFacts(q(c.table))), comparable(originalFacts.TableFacts(q(c.table))))
        << qPrintable(generated);
    // These rows are compared without any folding, so they have to agree exactly.
    EXPECT_EQ(writtenFacts.MasterRows(), originalFacts.MasterRows()) << qPrintable(generated);
    // What was written reads back into the same model.
    ASSERT_NE(written.table(name), nullptr);
    // A second pass must change nothing more. A default of -1 is written as (-1), for example, and
    // reading that back must not add another pair of parentheses.
    EXPECT_EQ(TableCreateSQL(*written.table(name), false), generated);
    // A table without indexes and triggers generates just its CREATE text and a semicolon. Tables
    // that have them get further statements, as a later test shows.
    EXPECT_EQ(table->GeneratedSQL(), generated + q(";"));
}

// Cases are named by their place in the corpus: the default name prints the case's pointers,
// which differ from run to run.
INSTANTIATE_TEST_SUITE_P(Corpus, SQLGenRoundTrip, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase> &info) { return "Case" + std::to_string(info.index); });

// ---- golden texts --------------------------------------------------------------------------

std::unique_ptr<TSQLiteTableInfo> orders(const QString &name = q("orders"))
{
    // The name goes into the text unquoted, so aux.t1 is read as the table t1 in the schema aux.
    return schematest::TableFromDDL(q("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name TEXT)").arg(name));
}

// Names in the model may carry their schema: aux.t1 becomes [aux].[t1], and a bare name gets
// [main]. Indexes and triggers take the schema of the table they are dropped from. The new name of
// a rename loses its schema, so aux.t2 ends as [t2], because ALTER TABLE accepts only a bare name
// there.
TEST(SQLGen, NameBasedStatementsAsGoldenTexts)
{
    auto table = orders();
    auto aux = orders(q("aux.t1"));
    TSQLiteIndexInfo index;
    index.SetIndexName(q("ix"));
    TSQLiteTriggerInfo trigger;
    trigger.SetTriggerName(q("tr"));
    TSQLiteViewInfo view;
    view.SetViewName(q("temp.v"));
    TColumnMappingList mapping;
    mapping.Add(new TColumnMapping(q("id"), q("id")));
    mapping.Add(new TColumnMapping(q("name"), q("name")));
    TColumnMappingList none;

    const struct
    {
        QString actual;
        const char *expected;
    } cases[] = {
        {DropTableSQL(QString(), q("orders")), "DROP TABLE IF EXISTS [main].[orders]"},
        {TableDropSQL(*aux), "DROP TABLE IF EXISTS [aux].[t1]"},
        {DeleteFromSQL(QString(), q("orders")), "DELETE FROM\r\n  [main].[orders]"},
        {TableDeleteFromSQL(*aux), "DELETE FROM\r\n  [aux].[t1]"},
        {IndexDropSQL(*table, index), "DROP INDEX [main].[ix]"},
        {TriggerDropSQL(*aux, trigger), "DROP TRIGGER [aux].[tr]"},
        {DropTriggerSQL(QString(), trigger), "DROP TRIGGER [main].[tr]"},
        {ViewDropSQL(view), "DROP VIEW IF EXISTS [temp].[v]"},
        {RenameTableSQL(q("aux.t1"), q("aux.t2")), "ALTER TABLE [aux].[t1] RENAME TO [t2]"},
        {TableRenameSQL(*table, q("o2")), "ALTER TABLE [main].[orders] RENAME TO [o2]"},
        {BeginTransactionSQL(), "BEGIN"},
        {CommitSQL(), "COMMIT"},
        {SavepointSQL(q("taviro_apply_design_transaction")), "SAVEPOINT [taviro_apply_design_transaction]"},
        {RollbackToSavepointSQL(q("taviro_apply_design_transaction")), "ROLLBACK TO [taviro_apply_design_transaction]"},
        {ReleaseSavepointSQL(q("taviro_apply_design_transaction")), "RELEASE [taviro_apply_design_transaction]"},
        {PragmaSQL(q("main"), q("foreign_keys"), q("off")), "PRAGMA [main].foreign_keys = 'off'"},
        {PragmaSQL(q("main"), q("user_version"), q("-5")), "PRAGMA [main].user_version = -5"},
        {PragmaSQL(QString(), q("application_id"), q("it's")), "PRAGMA application_id = 'it''s'"},
        {PragmaSQL(q("main"), q("journal_mode"), QString()), "PRAGMA [main].journal_mode"},
        {PragmaIntSQL(q("aux"), q("user_version"), 3), "PRAGMA [aux].user_version = 3"},
        {InsertSelectSQL(q("_taviro_temp_table_1"), q("orders"), mapping),
         "INSERT INTO [main].[orders]([id], [name])\r\nSELECT [id], [name]\r\nFROM [main].[_taviro_temp_table_1]"},
        {InsertSelectSQL(q("aux.a"), q("aux.b"), none), "INSERT INTO [aux].[b]()\r\nSELECT \r\nFROM [aux].[a]"},
    };
    // Goes on after a mismatch, so one run shows each text that differs.
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, q(c.expected));
}

// Also fixes the layout: a table with a single entry stays on one line, and one with several
// entries puts each on its own line after a CRLF.
TEST(SQLGen, CreateTextsAsGoldenTexts)
{
    // One source goes through three writers. With true only names and types remain, with false the
    // whole definition is kept, and BaseTableCreateSQL keeps NOT NULL but drops the primary key,
    // UNIQUE, the default and the schema in front of the name.
    auto plainSource = schematest::TableFromDDL(
        q("CREATE TABLE t (id INTEGER PRIMARY KEY, a DOUBLE PRECISION NOT NULL UNIQUE, b DECIMAL(10,2) DEFAULT 0)"));
    // A temporary table is written without a schema, since the keyword TEMPORARY already places it
    // in temp.
    auto temporary = schematest::TableFromDDL(q("CREATE TEMP TABLE tt (a INT)"));
    auto collated = schematest::TableFromDDL(q("CREATE TABLE t (a TEXT PRIMARY KEY COLLATE NOCASE, b INT)"));
    // The COLLATE in the text belongs to the column. Giving the key its own collation forces the
    // key out of the column definition, because a PRIMARY KEY written on a column has no place for
    // one.
    collated->PrimaryKeyColumns().Items(0)->SetCollate(q("NOCASE"));
    auto typed = schematest::TableFromDDL(q("CREATE TABLE t (id INT PRIMARY KEY AUTOINCREMENT)"));
    // A key over one column is written on that column, and a key over two can only stand as a
    // table constraint. This table has one of each.
    auto twoKeys = schematest::TableFromDDL(
        q("CREATE TABLE t (p INT, q INT, r INT REFERENCES parent (id), FOREIGN KEY (p, q) REFERENCES parent (a, b))"));

    const struct
    {
        QString actual;
        const char *expected;
    } cases[] = {
        {TableCreateSQL(*plainSource, true),
         "CREATE TABLE [main].[t](\r\n  [id] INTEGER, \r\n  [a] DOUBLE PRECISION, \r\n  [b] DECIMAL(10, 2))"},
        {TableCreateSQL(*plainSource, false),
         "CREATE TABLE [main].[t](\r\n  [id] INTEGER PRIMARY KEY, \r\n  [a] DOUBLE PRECISION NOT NULL UNIQUE, "
         "\r\n  [b] DECIMAL(10, 2) DEFAULT 0)"},
        {TableCreateSQL(*temporary, false), "CREATE TEMPORARY TABLE [tt]([a] INT)"},
        {TableCreateSQL(*collated, false),
         "CREATE TABLE [main].[t](\r\n  [a] TEXT COLLATE NOCASE, \r\n  [b] INT, \r\n  PRIMARY KEY([a] COLLATE [NOCASE]))"},
        // AUTOINCREMENT is kept on a type SQLite refuses it for, so the refusal is seen.
        {TableCreateSQL(*typed, false), "CREATE TABLE [main].[t]([id] INT PRIMARY KEY AUTOINCREMENT)"},
        {TableCreateSQL(*twoKeys, false),
         "CREATE TABLE [main].[t](\r\n  [p] INT, \r\n  [q] INT, \r\n  [r] INT REFERENCES [parent]([id]), "
         "\r\n  FOREIGN KEY([p], [q]) REFERENCES [parent]([a], [b]))"},
        {BaseTableCreateSQL(*plainSource, false, q("copy")),
         "CREATE TABLE [copy](\r\n  [id] INTEGER, \r\n  [a] DOUBLE PRECISION NOT NULL, \r\n  [b] DECIMAL(10, 2))"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, q(c.expected));
}

// Keys are normally written beside their column. Here the columns gone and missing do not exist,
// and the keys must still appear in the text instead of being lost without a sign.
TEST(SQLGen, KeysThatMatchNoColumnAreWrittenAsTableConstraints)
{
    auto table = schematest::TableFromDDL(q("CREATE TABLE t (a INT, b INT)"));
    auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
    key->SetFieldName(q("gone"));
    // AddCreated takes over the object, so the local pointer must not be used after the move.
    table->PrimaryKeyColumns().AddCreated(std::move(key));
    auto fk = std::make_unique<TSQLiteForeignKeyInfo>();
    fk->SetChildKey({q("missing")});
    fk->SetParentTableName(q("parent"));
    table->ForeignKeys().AddCreated(std::move(fk));
    // The foreign key was given no parent columns, so the text names only the parent table and has
    // no empty parentheses behind it.
    EXPECT_EQ(TableCreateSQL(*table, false),
              q("CREATE TABLE [main].[t](\r\n  [a] INT, \r\n  [b] INT, \r\n  PRIMARY KEY([gone]), "
                "\r\n  FOREIGN KEY([missing]) REFERENCES [parent])"));
}

TEST(SQLGen, ImplicitParentKeyIsShownButNotWritten)
{
    auto table = schematest::TableFromDDL(q("CREATE TABLE t (p INT REFERENCES parent)"));
    TSQLiteForeignKeyInfo *key = table->ForeignKeys().Items(0);
    // Sets the columns that the parent's primary key supplies when the text names none. They are
    // for display only: writing them would tie the key to id and stop it from following a later
    // change of the parent's primary key.
    key->SetImplicitParentKey({q("id")});
    EXPECT_EQ(key->ParentKeyDisplay(), q("id"));
    EXPECT_EQ(TableCreateSQL(*table, false), q("CREATE TABLE [main].[t]([p] INT REFERENCES [parent])"));
    // A parent column the user sets is the user's, and is written.
    key->SetParentKey({q("code")});
    EXPECT_EQ(TableCreateSQL(*table, false), q("CREATE TABLE [main].[t]([p] INT REFERENCES [parent]([code]))"));
}

TEST(SQLGen, IndexTriggerViewAndVirtualTable)
{
    // The index is not added to the table. The writer needs the table just for its name and
    // schema.
    auto table = orders();
    TSQLiteIndexInfo index;
    index.SetIndexName(q("ix_name"));
    auto column = std::make_unique<TSQLiteIndexFieldInfo>();
    column->SetFieldName(q("name"));
    column->SetCollate(q("NOCASE"));
    column->SetSortOrder(q("DESC"));
    index.IndexFields().AddCreated(std::move(column));
    EXPECT_EQ(IndexCreateSQL(*table, index), q("CREATE INDEX [main].[ix_name] ON [orders]([name] COLLATE [NOCASE] DESC)"));
    index.SetUnique(true);
    index.SetWhere(q("id > 0"));
    // An index term has either a column name or an expression. The name stays empty for this one,
    // and its text goes through the formatter, so lower(name) comes out as LOWER ([name]).
    auto expression = std::make_unique<TSQLiteIndexFieldInfo>();
    expression->SetExpression(q("lower(name)"));
    index.IndexFields().AddCreated(std::move(expression));
    // A second term and a WHERE clause switch the text from one line to the layout with one term
    // per line.
    EXPECT_EQ(IndexCreateSQL(*table, index),
              q("CREATE UNIQUE INDEX [main].[ix_name]\r\nON [orders](\r\n  [name] COLLATE [NOCASE] DESC, "
                "\r\n  LOWER ([name]))\r\nWHERE\r\n  [id] > 0"));

    TSQLiteTriggerInfo trigger;
    trigger.SetTriggerName(q("t1"));
    // A temporary trigger lives in temp, so its name is written without a schema. The table then
    // needs its own, [main].[orders], to show which table is meant.
    trigger.SetIsTemporary(true);
    trigger.SetWhenClause(q("AFTER"));
    trigger.SetDatabaseEvent(q("UPDATE OF"));
    trigger.SetColumns({q("name")});
    trigger.SetTriggerBody(q("DELETE FROM orders WHERE id = 0;"));
    EXPECT_EQ(TableTriggerCreateSQL(*table, trigger),
              q("CREATE TEMPORARY TRIGGER [t1] AFTER UPDATE OF [name] ON [main].[orders]\r\nBEGIN\r\n"
                "  DELETE FROM\r\n    [orders]\r\n  WHERE\r\n    [id] = 0;\r\nEND"));

    TSQLiteViewInfo view;
    view.SetViewName(q("v"));
    view.SetAsClause(q("select id from orders"));
    EXPECT_EQ(ViewCreateSQL(view), q("CREATE VIEW [main].[v]\r\nAS\r\nSELECT [id]\r\nFROM   [orders]"));
    // A text that cannot be parsed as a query is written as the user typed it, not reformatted and
    // not refused.
    view.SetAsClause(q("not a query"));
    EXPECT_TRUE(ViewCreateSQL(view).contains(q("AS\r\nnot a query")));

    TSQLiteVirtualTableInfo fts;
    fts.SetTableName(q("docs"));
    fts.SetModuleName(q("fts5"));
    // Module arguments have a syntax of their own, so they are passed on without formatting or
    // quoting.
    fts.SetModuleArguments(q("title, body"));
    EXPECT_EQ(VirtualTableCreateSQL(fts), q("CREATE VIRTUAL TABLE [main].[docs] USING [fts5](title, body)"));
    EXPECT_EQ(fts.GeneratedSQL(), VirtualTableCreateSQL(fts));
}

TEST(SQLGen, GeneratedTablesAndViewsPrepareInSQLite)
{
    testing_support::TempDir dir;
    schematest::Database db(dir.file(q("g.db")));
    ASSERT_EQ(db.Exec(q("CREATE TABLE orders (id INTEGER PRIMARY KEY, name TEXT);")), QString());
    auto table = orders(q("copy"));
    TSQLiteIndexInfo *index = nullptr;
    {
        // The raw pointer is taken before the move, because the list owns the index afterwards and
        // the pointer is the way back to it for the settings below.
        auto created = table->CreateIndex();
        index = static_cast<TSQLiteIndexInfo *>(created.get());
        table->Indexes().AddCreated(std::move(created));
    }
    index->SetIndexName(q("ix_copy"));
    index->IndexFields().AddCreated(std::make_unique<TSQLiteIndexFieldInfo>());
    static_cast<TSQLiteIndexFieldInfo *>(index->IndexFields().Items(0))->SetFieldName(q("name"));
    auto trigger = std::make_unique<TSQLiteTriggerInfo>();
    trigger->SetTriggerName(q("tr_copy"));
    trigger->SetWhenClause(q("AFTER"));
    trigger->SetDatabaseEvent(q("INSERT"));
    trigger->SetTriggerBody(q("UPDATE copy SET name = upper(new.name) WHERE id = new.id;"));
    table->Triggers().AddCreated(std::move(trigger));
    // The generated text is a script: the table, then its index and its trigger. It runs in one
    // call, so a wrong order or a missing semicolon between the statements fails here.
    ASSERT_EQ(db.Exec(table->GeneratedSQL()), QString()) << qPrintable(table->GeneratedSQL());
    EXPECT_EQ(db.Rows(q("SELECT type, name FROM sqlite_master WHERE tbl_name = 'copy' ORDER BY name")),
              (QStringList{q("table|copy"), q("index|ix_copy"), q("trigger|tr_copy")}));
    ASSERT_EQ(db.Exec(q("INSERT INTO copy (name) VALUES ('abc')")), QString());
    // Shows that the trigger really runs: abc goes in, and the UPDATE in its body turns the new
    // row into ABC.
    EXPECT_EQ(db.Rows(q("SELECT name FROM copy")), QStringList{q("ABC")});

    TSQLiteViewInfo view;
    view.SetViewName(q("v"));
    view.SetColumns({q("k"), q("label")});
    view.SetAsClause(q("SELECT id, name FROM copy"));
    ASSERT_EQ(db.Exec(view.GeneratedSQL()), QString()) << qPrintable(view.GeneratedSQL());
    // The column names given to the view replace id and name. The row inserted above got the key
    // 1.
    EXPECT_EQ(db.Rows(q("SELECT k, label FROM v")), QStringList{q("1|ABC")});
}

TEST(SQLGen, TriggerWithEmptyBodyKeepsItsTextOnlyWhileUnedited)
{
    TSQLiteTriggerInfo trigger;
    trigger.SetTriggerName(q("t1"));
    trigger.SetSQL(q("CREATE TRIGGER t1 AFTER INSERT ON orders BEGIN SELECT 1; END"));
    // Makes the state so far count as loaded. Without this call the name and text set above would
    // already be edits, and the stored text could not be used.
    trigger.MarkUnmodified();
    EXPECT_EQ(TriggerCreateSQL(q("orders"), trigger), trigger.SQL());
    // After this edit the stored text still says AFTER and no longer fits the object. With an
    // empty body no new text can be made either, so the writer raises.
    trigger.SetWhenClause(q("BEFORE"));
    EXPECT_EQ(testing_support::exceptionMessage([&] { TriggerCreateSQL(q("orders"), trigger); }),
              q("Trigger t1 has an empty body"));
    // The table's generated text shows why it cannot be written instead of failing every edit.
    auto table = orders();
    // The list deletes what it holds, so it gets a copy and not the trigger on the stack. The copy
    // has to carry the edited state too, or the table would show the stored text.
    table->Triggers().AddCreated(CloneObject(&trigger));
    EXPECT_TRUE(table->GeneratedSQL().endsWith(q("-- Trigger t1 has an empty body"))) << qPrintable(table->GeneratedSQL());
}

} // namespace
