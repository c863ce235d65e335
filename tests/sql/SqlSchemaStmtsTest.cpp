/*
 * Builds schema statements field by field and compares the SQL that Text() writes for them, line
 * breaks included. A test often changes one object step by step, so a later expectation also
 * depends on fields set earlier. Keyword case comes from writer settings shared by the statements,
 * which ScopedWriterSettings changes until the end of its scope. ExpectUnderBothQuotes checks the
 * bracketed and the double-quoted form of names. Trigger bodies go through a parser when they are
 * set, so a test that wants one read as statements installs ScopedTestParser first.
 */
#include "SqlTestSupport.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLite3.SelectStmt.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_sql::exprOf;

namespace {

// Only the name is given; with the other arguments null or empty the column is written as its
// quoted name alone, such as [a].
std::unique_ptr<TIndexColumn> indexColumn(const QString &name)
{
    return std::make_unique<TIndexColumn>(nullptr, name, QString(), QString());
}

// Makes a SELECT that has result columns but no FROM. Each part is moved into the one that holds
// it, column into core and core into statement, so the caller owns just the returned statement.
// One name is written on a single line, SELECT [c]; two names go on a line each.
std::unique_ptr<TSelectStmt> selectColumns(const QStringList &names)
{
    auto core = std::make_unique<TSelectCore>();
    for (const QString &name : names) {
        auto c = std::make_unique<TResultColumn>();
        c->ColumnName = name;
        core->Columns.Add(std::move(c));
    }
    auto stmt = std::make_unique<TSelectStmt>();
    stmt->SetSelectCore(std::move(core));
    return stmt;
}

} // namespace

TEST(SqlSchemaStmts, CreateIndexLayouts)
{
    TCreateIndexStmt index;
    index.IndexName = QStringLiteral("ix");
    index.TableName = QStringLiteral("t");
    index.Columns.Add(indexColumn(QStringLiteral("a")));
    // An indexed column is an expression to SQLite: a double-quoted name it cannot find would
    // index a text constant.
    ExpectUnderBothQuotes(index, QStringLiteral("CREATE INDEX [ix] ON [t]([a])"),
                          QStringLiteral("CREATE INDEX \"ix\" ON \"t\"(a)"));

    // The same index goes on from one line to several: with two columns, ON starts a new line and
    // the columns stand one to a line.
    index.Unique = true;
    index.Columns.Add(indexColumn(QStringLiteral("b")));
    ExpectUnderBothQuotes(index, QStringLiteral("CREATE UNIQUE INDEX [ix]\r\nON [t](\r\n  [a], \r\n  [b])"),
                          QStringLiteral("CREATE UNIQUE INDEX \"ix\"\r\nON \"t\"(\r\n  a, \r\n  b)"));
    ScopedWriterSettings lower(csLower);
    // The index was built before the setting changed, yet its keywords come out in lower case: the
    // case is looked up when Text() runs, not when the fields are set.
    EXPECT_EQ(index.Text(), QStringLiteral("create unique index [ix]\r\non [t](\r\n  [a], \r\n  [b])"));
}

TEST(SqlSchemaStmts, CreateIndexLineLimitWhereAndNoColumns)
{
    // "CREATE INDEX [ix] ON [t]([" is 26 characters, "])" two more: 52 characters of
    // column name make exactly 80.
    TCreateIndexStmt index;
    index.IndexName = QStringLiteral("ix");
    index.TableName = QStringLiteral("t");
    index.Columns.Add(indexColumn(QString(52, QLatin1Char('c'))));
    EXPECT_EQ(index.Text().size(), 80);
    EXPECT_FALSE(index.Text().contains(QLatin1Char('\n')));
    // One more character makes 81, past the limit, so the text breaks before ON. The list itself
    // stays closed up, since it still has a single column.
    index.Columns[0]->ColumnName += QLatin1Char('c');
    EXPECT_EQ(index.Text(), "CREATE INDEX [ix]\r\nON [t]([" + QString(53, QLatin1Char('c')) + "])");

    TCreateIndexStmt partial;
    partial.IndexName = QStringLiteral("ix");
    partial.DatabaseName = QStringLiteral("main");
    partial.IfNotExists = true;
    partial.TableName = QStringLiteral("t");
    partial.Columns.Add(indexColumn(QStringLiteral("a")));
    partial.SetWhere(exprOf(QStringLiteral("a IS NOT NULL")));
    // Length is not the only reason to break. Written on one line this statement would take 72
    // characters, under the limit of 80, and still ON and WHERE start lines of their own. The
    // schema stands before the index name, not before the table.
    EXPECT_EQ(partial.Text(), QStringLiteral("CREATE INDEX IF NOT EXISTS [main].[ix]\r\nON [t]([a])\r\nWHERE\r\n  [a] IS NOT NULL"));

    TCreateIndexStmt none;
    none.IndexName = QStringLiteral("ix");
    none.TableName = QStringLiteral("t");
    // An index without columns is written with an empty list and does not throw, unlike a view
    // without a query.
    EXPECT_EQ(none.Text(), QStringLiteral("CREATE INDEX [ix]\r\nON [t](\r\n  )"));
    EXPECT_EQ(none.SQLCommand, scCreateIndex);
}

TEST(SqlSchemaStmts, CreateView)
{
    TCreateViewStmt view;
    view.ViewName = QStringLiteral("v");
    EXPECT_THROW(view.Text(), ESQLWriterError); // still the empty query of the constructor
    // The view takes over the statement through the moved pointer.
    view.SetSelectStmt(selectColumns({"a", "b"}));
    view.Columns = QStringList{"x", "y"};
    view.Temp = true;
    ExpectUnderBothQuotes(view, QStringLiteral("CREATE TEMP VIEW [v](\r\n  [x], \r\n  [y])\r\nAS\r\n"
                                               "SELECT \r\n       [a], \r\n       [b]"));
    view.SetSelectSQL(QStringLiteral("select 1"));
    // A view holds its query either as a statement or as text. Setting the text drops the
    // statement, and further down setting a statement empties the text.
    EXPECT_EQ(view.SelectStmt(), nullptr);
    view.Columns = QStringList{"x"};
    // Temp is still true from above. With both flags set the longer word is written, and just
    // once.
    view.Temporary = true;
    view.IfNotExists = true;
    view.DatabaseName = QStringLiteral("temp");
    // The query given as text is copied as it stands: select stays in lower case here, where a
    // statement object would be written anew.
    EXPECT_EQ(view.Text(), QStringLiteral("CREATE TEMPORARY VIEW IF NOT EXISTS [temp].[v]([x])\r\nAS\r\nselect 1\r\n  "));
    view.SetSelectStmt(selectColumns({"a"}));
    EXPECT_TRUE(view.SelectSQL().isEmpty());
    view.SetSelectSQL(QString());
    // Setting an empty text also drops the statement set just before, so the view has no query
    // left and Text() throws as it did for the new object.
    EXPECT_THROW(view.Text(), ESQLWriterError);
}

TEST(SqlSchemaStmts, CreateTrigger)
{
    // Has to stand before SetTriggerBody, which parses the body at once with the parser installed
    // at that moment.
    testing_sql::ScopedTestParser parser;
    TCreateTriggerStmt trigger;
    trigger.TriggerName = QStringLiteral("tr");
    // WhenClause holds the word for the timing, before or after. The condition that follows WHEN
    // is set separately, with SetWhenExpression. The words are given in lower case here and
    // written in the case of the writer settings.
    trigger.WhenClause = QStringLiteral("after");
    trigger.DatabaseEvent = QStringLiteral("insert");
    trigger.TableName = QStringLiteral("t");
    trigger.SetTriggerBody(QStringLiteral("SELECT a FROM t"));
    ASSERT_TRUE(trigger.HasValidBody());
    // The body comes back rewritten from its parsed statement: FROM on its own line, a semicolon
    // added, and each line indented by two spaces. The second text is needed because the column a
    // goes bare in double-quote style while the table keeps its quotes.
    ExpectUnderBothQuotes(trigger, QStringLiteral("CREATE TRIGGER [tr] AFTER INSERT ON [t]\r\nBEGIN\r\n"
                                                  "  SELECT [a]\r\n  FROM   [t];\r\nEND"),
                          QStringLiteral("CREATE TRIGGER \"tr\" AFTER INSERT ON \"t\"\r\nBEGIN\r\n"
                                         "  SELECT a\r\n  FROM   \"t\";\r\nEND"));

    trigger.TriggerAction = QStringLiteral("for each row");
    trigger.SetWhenExpression(exprOf(QStringLiteral("new.a > 0")));
    // The word OF is part of the event text; the names from Columns follow it directly, before ON.
    trigger.DatabaseEvent = QStringLiteral("update of");
    trigger.Columns = QStringList{"a", "b"};
    trigger.WhenClause = QStringLiteral("before");
    // Only the head is compared, as the body has not changed since the check above.
    EXPECT_TRUE(trigger.Text().startsWith(QStringLiteral(
        "CREATE TRIGGER [tr] BEFORE UPDATE OF [a], [b] ON [t] FOR EACH ROW WHEN [new].[a] > 0\r\nBEGIN\r\n")));
    ScopedWriterSettings lower(csLower);
    EXPECT_TRUE(trigger.Text().startsWith(QStringLiteral(
        "create trigger [tr] before update of [a], [b] on [t] for each row when [new].[a] > 0\r\nbegin\r\n")));
    EXPECT_TRUE(trigger.Text().endsWith(QStringLiteral(";\r\nend")));
}

TEST(SqlSchemaStmts, TriggerSchemaPlacement)
{
    TCreateTriggerStmt trigger;
    trigger.TriggerName = QStringLiteral("tr");
    trigger.DatabaseEvent = QStringLiteral("DELETE");
    trigger.TableName = QStringLiteral("t");
    trigger.DatabaseName = QStringLiteral("main");
    // Without a parser this text is simply kept, which is enough here, where the checks stop at
    // the head of the trigger.
    trigger.SetTriggerBody(QStringLiteral("no parser installed"));
    EXPECT_TRUE(trigger.Text().startsWith(QStringLiteral("CREATE TRIGGER [main].[tr] DELETE ON [t]\r\n")));
    // A temporary trigger carries the schema on its table: SQLite refuses
    // CREATE TEMP TRIGGER main.tr, whichever of the two words was written.
    trigger.Temporary = true;
    EXPECT_TRUE(trigger.Text().startsWith(QStringLiteral("CREATE TEMPORARY TRIGGER [tr] DELETE ON [main].[t]\r\n")));
    // Cleared so that the next check sees Temp alone and proves that this flag moves the schema to
    // the table too.
    trigger.Temporary = false;
    trigger.Temp = true;
    EXPECT_TRUE(trigger.Text().startsWith(QStringLiteral("CREATE TEMP TRIGGER [tr] DELETE ON [main].[t]\r\n")));
}

TEST(SqlSchemaStmts, TriggerBodyKeptWhenItDoesNotParse)
{
    testing_sql::ScopedTestParser parser;
    TCreateTriggerStmt trigger;
    trigger.TriggerName = QStringLiteral("tr");
    trigger.DatabaseEvent = QStringLiteral("INSERT");
    trigger.TableName = QStringLiteral("t");
    // The bracket opened before "broken" is never closed, so the body cannot be read as SQL.
    const QString body = QStringLiteral("UPDATE t SET a = [broken;\nSELECT 1");
    EXPECT_NO_THROW(trigger.SetTriggerBody(body));
    EXPECT_FALSE(trigger.HasValidBody());
    // The raw text is kept as given, with its bare line feed, and gets one line break at the end.
    EXPECT_EQ(trigger.TriggerBody(), body + QStringLiteral("\r\n"));
    // Text() still lays the raw body out: it splits it at the line feed, indents both lines and
    // joins them with CR LF. It adds no semicolon after SELECT 1, as it would for a parsed
    // statement.
    EXPECT_EQ(trigger.Text(), QStringLiteral("CREATE TRIGGER [tr] INSERT ON [t]\r\nBEGIN\r\n"
                                             "  UPDATE t SET a = [broken;\r\n  SELECT 1\r\nEND"));

    // A parsed body replaces the raw text, and any change of the statements drops it.
    trigger.SetTriggerBody(QStringLiteral("SELECT 1; SELECT 2"));
    EXPECT_EQ(trigger.Statements.Count(), 2);
    EXPECT_EQ(trigger.TriggerBody(), QStringLiteral("SELECT 1;\r\nSELECT 2;\r\n"));
    trigger.SetTriggerBody(QStringLiteral("[raw"));
    // A body that fails to parse also removes the statements of the one before it; neither SELECT
    // 1 nor SELECT 2 is left.
    EXPECT_EQ(trigger.TriggerBody(), QStringLiteral("[raw\r\n"));
    // The statement goes straight into the list, past SetTriggerBody, and the raw text must give
    // way all the same. Otherwise the trigger would go on writing "[raw".
    trigger.Statements.Add(selectColumns({"c"}));
    EXPECT_EQ(trigger.TriggerBody(), QStringLiteral("SELECT [c];\r\n"));
    trigger.Statements.Delete(0);
    // Removing the last statement does not bring the raw text back; an empty body is a line break
    // alone.
    EXPECT_EQ(trigger.TriggerBody(), QStringLiteral("\r\n"));
}

TEST(SqlSchemaStmts, VirtualTableAlterAndDrop)
{
    TCreateVirtualTableStmt vt;
    vt.TableName = QStringLiteral("docs");
    vt.ModuleName = QStringLiteral("fts5");
    // The parentheses are written even without arguments. One argument stays on the line, and
    // several go on a line each.
    EXPECT_EQ(vt.Text(), QStringLiteral("CREATE VIRTUAL TABLE [docs] USING [fts5](\r\n)"));
    vt.Arguments = QStringList{"body"};
    EXPECT_EQ(vt.Text(), QStringLiteral("CREATE VIRTUAL TABLE [docs] USING [fts5](body)"));
    vt.Arguments = QStringList{"title", "body UNINDEXED", "tokenize = 'porter'"};
    vt.IfNotExists = true;
    vt.DatabaseName = QStringLiteral("main");
    // Arguments are copied without quoting, because what they mean is up to the module: "body
    // UNINDEXED" in brackets would be one name. The names of table and module are quoted.
    EXPECT_EQ(vt.Text(), QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS [main].[docs] USING [fts5](\r\n"
                                        "  title, \r\n  body UNINDEXED, \r\n  tokenize = 'porter')"));

    TAlterTableStmt alter;
    alter.TableName = QStringLiteral("t");
    alter.IsRename = true;
    alter.NewTableName = QStringLiteral("u");
    ExpectUnderBothQuotes(alter, QStringLiteral("ALTER TABLE [t] RENAME TO [u]"));
    // Clears the target of the first rename, so that the pair of column names is what remains to
    // be renamed.
    alter.NewTableName.clear();
    alter.UseColumn = true;
    alter.OldColumnName = QStringLiteral("a");
    alter.NewColumnName = QStringLiteral("b");
    EXPECT_EQ(alter.Text(), QStringLiteral("ALTER TABLE [t] RENAME COLUMN [a] TO [b]"));
    alter.IsRename = false;
    alter.IsAddColumn = true;
    // Adding a column needs its definition, and none is set yet; Text() throws rather than write
    // half a statement.
    EXPECT_THROW(alter.Text(), ESQLWriterError);
    auto column = std::make_unique<TColumnDef>();
    column->ColumnName = QStringLiteral("c");
    column->TypeName().Names = QStringList{"TEXT"};
    alter.SetColumnDef(std::move(column));
    alter.DatabaseName = QStringLiteral("aux");
    EXPECT_EQ(alter.Text(), QStringLiteral("ALTER TABLE [aux].[t] ADD COLUMN [c] TEXT"));
    alter.IsAddColumn = false;
    alter.IsDropColumn = true;
    // UseColumn decides whether the optional word COLUMN is written: it was still true for ADD
    // COLUMN above, and without it the text is just DROP.
    alter.UseColumn = false;
    // This name brings its own double quotes and keeps them; it is not put into brackets on top of
    // that.
    alter.ColumnName = QStringLiteral("\"c\"");
    EXPECT_EQ(alter.Text(), QStringLiteral("ALTER TABLE [aux].[t] DROP \"c\""));

    TDropTableStmt dropTable;
    dropTable.TableName = QStringLiteral("t");
    dropTable.IfExists = true;
    dropTable.DatabaseName = QStringLiteral("main");
    ExpectUnderBothQuotes(dropTable, QStringLiteral("DROP TABLE IF EXISTS [main].[t]"));
    TDropIndexStmt dropIndex;
    dropIndex.IndexName = QStringLiteral("ix");
    TDropTriggerStmt dropTrigger;
    dropTrigger.TriggerName = QStringLiteral("tr");
    TDropViewStmt dropView;
    dropView.ViewName = QStringLiteral("v");
    // Set after the objects are filled and in force to the end of the test, so the three texts
    // below have their keywords in lower case.
    ScopedWriterSettings lower(csLower);
    EXPECT_EQ(dropIndex.Text(), QStringLiteral("drop index [ix]"));
    EXPECT_EQ(dropTrigger.Text(), QStringLiteral("drop trigger [tr]"));
    EXPECT_EQ(dropView.Text(), QStringLiteral("drop view [v]"));
    EXPECT_EQ(dropView.SQLCommand, scDropView);
}
