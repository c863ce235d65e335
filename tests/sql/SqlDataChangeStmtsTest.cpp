/*
 * Builds INSERT, upsert, UPDATE and DELETE trees by hand and compares the text they write, line
 * breaks included. The helpers return small owned parts that are moved into a statement through
 * setters or lists. Where a required part is missing or does not match, the tests expect the error
 * from Text(), not from putting the tree together. Under double quotes a name standing alone in an
 * expression is written bare, while dotted names, targets and assigned columns are quoted, because
 * SQLite may take an unmatched double-quoted word for a string.
 */
#include "SqlTestSupport.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.DataChangeStmts.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_sql::exprOf;

namespace {

// Makes a VALUES source of one row. Each string becomes an expression of its own in the row, and
// the row is moved into the core, which then owns the expressions.
std::unique_ptr<TSelectStmt> valuesOf(std::initializer_list<const char *> values)
{
    auto core = std::make_unique<TSelectCore>();
    TExprList row;
    for (const char *v : values)
        row.Add(exprOf(QString::fromUtf8(v)));
    core->Values.push_back(std::move(row));
    auto stmt = std::make_unique<TSelectStmt>();
    stmt->SetSelectCore(std::move(core));
    return stmt;
}

// Makes the plain form of an assignment, one column and one value. UseColumnList is left at its
// default, so no parentheses are written.
std::unique_ptr<TUpdateItem> assignment(const QString &column, const QString &value)
{
    auto item = std::make_unique<TUpdateItem>();
    item->Columns = QStringList{column};
    item->Values.Add(exprOf(value));
    return item;
}

// Sets just the table name. Tests that need an alias, a database or an index hint add it
// afterwards through the statement's QualifiedTableName().
std::unique_ptr<TQualifiedTableName> target(const QString &name)
{
    auto t = std::make_unique<TQualifiedTableName>();
    t->TableName = name;
    return t;
}

} // namespace

TEST(SqlDataChangeStmts, InsertForms)
{
    TInsertStmt insert;
    insert.TableName = QStringLiteral("t");
    // With two columns, each goes on a line of its own after the opening parenthesis; the single
    // column used further down stays on the parenthesis line.
    insert.Columns = QStringList{"a", "b"};
    insert.SetSelectStmt(valuesOf({"1", "2"}));
    ExpectUnderBothQuotes(insert, QStringLiteral("INSERT INTO [t]\r\n"
                                                 "  (\r\n"
                                                 "  [a], \r\n"
                                                 "  [b])\r\n"
                                                 "  VALUES (1, 2)"));
    EXPECT_EQ(insert.SQLCommand, scInsert);

    TInsertStmt bare;
    bare.TableName = QStringLiteral("t");
    // Without columns, source or DEFAULT VALUES the writer does not throw: the text ends after the
    // indent at which the source would start.
    EXPECT_EQ(bare.Text(), QStringLiteral("INSERT INTO [t]\r\n  "));
    bare.Columns = QStringList{"a"};
    bare.DatabaseName = QStringLiteral("main");
    bare.Alias = QStringLiteral("x");
    EXPECT_EQ(bare.Text(), QStringLiteral("INSERT INTO [main].[t] AS [x]\r\n  ([a])\r\n  "));
    bare.DefaultValues = true;
    // The column list stays: SQLite checks it against the table even for DEFAULT VALUES.
    EXPECT_EQ(bare.Text(), QStringLiteral("INSERT INTO [main].[t] AS [x]\r\n  ([a])\r\n  DEFAULT VALUES"));

    ScopedWriterSettings lower(csLower);
    TInsertStmt replace;
    // InsertKind holds the whole opening, including OR REPLACE, and the writer adds INTO. The
    // other inserts leave it at its default and get INSERT.
    replace.InsertKind = QStringLiteral("INSERT OR REPLACE");
    replace.TableName = QStringLiteral("t");
    replace.SetSelectStmt(valuesOf({"1"}));
    EXPECT_EQ(replace.Text(), QStringLiteral("insert or replace into [t]\r\n  values (1)"));
}

TEST(SqlDataChangeStmts, UpsertAndReturning)
{
    TInsertStmt insert;
    insert.TableName = QStringLiteral("t");
    insert.Columns = QStringList{"a"};
    insert.SetSelectStmt(valuesOf({"1"}));
    auto upsert = std::make_unique<TUpsertClause>();
    // The conflict target is made of index columns, not plain names, because SQLite matches it
    // against a unique index. That is why a is bare here under double quotes while the same name
    // in the insert column list is quoted.
    upsert->IndexedColumns.Add(std::make_unique<TIndexColumn>(nullptr, QStringLiteral("a"), QString(), QString()));
    upsert->UpdateList.Add(assignment(QStringLiteral("b"), QStringLiteral("1")));
    insert.UpsertClauses.Add(std::move(upsert));
    auto nothing = std::make_unique<TUpsertClause>();
    // A clause without a target catches whatever conflict is left, so it has to come last: SQLite
    // accepts a missing target on the final clause alone.
    nothing->Nothing = true;
    insert.UpsertClauses.Add(std::move(nothing));
    auto returning = std::make_unique<TReturningClause>();
    auto all = std::make_unique<TReturningTerm>();
    all->All = true;
    returning->ReturningTerms.Add(std::move(all));
    auto aliased = std::make_unique<TReturningTerm>();
    aliased->SetExpr(exprOf(QStringLiteral("a + 1")));
    aliased->ColumnAlias = QStringLiteral("n");
    aliased->UseAs = true;
    returning->ReturningTerms.Add(std::move(aliased));
    insert.SetReturningClause(std::move(returning));
    ExpectUnderBothQuotes(insert, QStringLiteral("INSERT INTO [t]\r\n"
                                                 "  ([a])\r\n"
                                                 "  VALUES (1)\r\n"
                                                 "ON CONFLICT\r\n"
                                                 "  ([a])\r\n"
                                                 "DO\r\n"
                                                 "UPDATE SET\r\n"
                                                 "  [b] = 1\r\n"
                                                 "ON CONFLICT\r\n"
                                                 "DO NOTHING\r\n"
                                                 "RETURNING *, \r\n"
                                                 "[a] + 1 AS [n]"),
                          QStringLiteral("INSERT INTO \"t\"\r\n"
                                         "  (\"a\")\r\n"
                                         "  VALUES (1)\r\n"
                                         "ON CONFLICT\r\n"
                                         "  (a)\r\n"
                                         "DO\r\n"
                                         "UPDATE SET\r\n"
                                         "  \"b\" = 1\r\n"
                                         "ON CONFLICT\r\n"
                                         "DO NOTHING\r\n"
                                         "RETURNING *, \r\n"
                                         "a + 1 AS \"n\""));

    // A target column with a collation is written as its own text inside the parentheses;
    // both WHERE clauses start lines of their own.
    TUpsertClause full;
    full.IndexedColumns.Add(std::make_unique<TIndexColumn>(nullptr, QStringLiteral("a"), QStringLiteral("NOCASE"), QString()));
    full.IndexedColumns.Add(std::make_unique<TIndexColumn>(nullptr, QStringLiteral("b"), QString(), QString()));
    // This condition belongs to the conflict target and is written before DO. The one set after
    // the update list limits the update and comes last; swapping the two would give SQL with
    // another meaning.
    full.SetConflictWhereExpr(exprOf(QStringLiteral("a > 0")));
    // In an upsert, excluded is SQLite's name for the row that could not be inserted. It is quoted
    // like a table name before the dot.
    full.UpdateList.Add(assignment(QStringLiteral("c"), QStringLiteral("excluded.c")));
    full.UpdateList.Add(assignment(QStringLiteral("d"), QStringLiteral("2")));
    full.SetUpdateWhereExpr(exprOf(QStringLiteral("d < 9")));
    EXPECT_EQ(full.Text(), QStringLiteral("ON CONFLICT\r\n  ([a] COLLATE [NOCASE], \r\n  [b])\r\nWHERE \r\n  [a] > 0\r\n"
                                          "DO\r\nUPDATE SET\r\n  [c] = [excluded].[c], \r\n  [d] = 2\r\n"
                                          "WHERE\r\n  [d] < 9"));
    TUpsertClause empty;
    // Neither Nothing nor an update list is set, so there is no action to write after DO, and
    // Text() throws.
    EXPECT_THROW(empty.Text(), ESQLWriterError);
}

TEST(SqlDataChangeStmts, UpdateStatement)
{
    TUpdateStmt update;
    update.UpdateKind = QStringLiteral("update or ignore");
    update.SetQualifiedTableName(target(QStringLiteral("t")));
    // The statement owns the target by now, so it is completed through the accessor; the setter
    // has to run first.
    update.QualifiedTableName()->Alias = QStringLiteral("x");
    update.QualifiedTableName()->IndexedBy = QStringLiteral("ix");
    update.UpdateList.Add(assignment(QStringLiteral("a"), QStringLiteral("1")));
    auto list = std::make_unique<TUpdateItem>();
    // Several columns are set from a list of equal length, paired by position: b and c with 2 and
    // 3 give ([b], [c]) = (2, 3).
    list->UseColumnList = true;
    list->Columns = QStringList{"b", "c"};
    list->Values.Add(exprOf(QStringLiteral("2")));
    list->Values.Add(exprOf(QStringLiteral("3")));
    update.UpdateList.Add(std::move(list));
    auto from = std::make_unique<TJoinSource>();
    auto src = std::make_unique<TSingleSourceTable>();
    src->TableName = QStringLiteral("s");
    from->SetSingleSource(std::move(src));
    update.SetJoinSource(std::move(from));
    update.SetWhereExpression(exprOf(QStringLiteral("x.id = s.id")));
    auto order = std::make_unique<TOrderingTerm>();
    order->SetExpr(exprOf(QStringLiteral("a")));
    update.OrderingTerms.Add(std::move(order));
    // The keyword and its number are set separately, here and for OFFSET below.
    update.Limit = QStringLiteral("LIMIT");
    update.SetLimitExpr(exprOf(QStringLiteral("5")));
    update.Offset = QStringLiteral("OFFSET");
    update.SetOffsetExpr(exprOf(QStringLiteral("2")));
    ExpectUnderBothQuotes(update, QStringLiteral("UPDATE OR IGNORE\r\n"
                                                 "  [t] AS [x] INDEXED BY ix\r\n"
                                                 "SET\r\n"
                                                 "  [a] = 1, \r\n"
                                                 "  ([b], [c]) = (2, 3)\r\n"
                                                 "FROM\r\n"
                                                 "  [s]\r\n"
                                                 "WHERE\r\n"
                                                 "  [x].[id] = [s].[id]\r\n"
                                                 "ORDER BY [a]\r\n"
                                                 "LIMIT 5\r\n"
                                                 "OFFSET 2"),
                          QStringLiteral("UPDATE OR IGNORE\r\n"
                                         "  \"t\" AS \"x\" INDEXED BY ix\r\n"
                                         "SET\r\n"
                                         "  \"a\" = 1, \r\n"
                                         "  (\"b\", \"c\") = (2, 3)\r\n"
                                         "FROM\r\n"
                                         "  \"s\"\r\n"
                                         "WHERE\r\n"
                                         "  \"x\".\"id\" = \"s\".\"id\"\r\n"
                                         "ORDER BY a\r\n"
                                         "LIMIT 5\r\n"
                                         "OFFSET 2"));
    EXPECT_EQ(update.SQLCommand, scUpdate);

    // Replacing a child frees the one before it (the sanitizer build would report a leak).
    update.SetWhereExpression(exprOf(QStringLiteral("1")));
    // Finding 1 directly between WHERE and the next break shows that nothing of the old condition
    // is left in the text.
    EXPECT_TRUE(update.Text().contains(QStringLiteral("WHERE\r\n  1\r\n")));

    TUpdateItem bad;
    // Two columns against one value cannot be paired, so asking for the text throws.
    bad.Columns = QStringList{"a", "b"};
    bad.Values.Add(exprOf(QStringLiteral("1")));
    EXPECT_THROW(bad.Text(), ESQLWriterError);
    TUpdateStmt noTarget;
    EXPECT_THROW(noTarget.Text(), ESQLWriterError);
}

TEST(SqlDataChangeStmts, DeleteStatement)
{
    TDeleteStmt del;
    del.SetQualifiedTableName(target(QStringLiteral("t")));
    del.SetWhereExpression(exprOf(QStringLiteral("a = 1")));
    ExpectUnderBothQuotes(del, QStringLiteral("DELETE FROM\r\n  [t]\r\nWHERE\r\n  [a] = 1"),
                          QStringLiteral("DELETE FROM\r\n  \"t\"\r\nWHERE\r\n  a = 1"));

    del.QualifiedTableName()->DatabaseName = QStringLiteral("main");
    del.QualifiedTableName()->NotIndexed = true;
    auto returning = std::make_unique<TReturningClause>();
    auto term = std::make_unique<TReturningTerm>();
    term->SetExpr(exprOf(QStringLiteral("a")));
    returning->ReturningTerms.Add(std::move(term));
    // RETURNING is written after the WHERE part and before ORDER BY and LIMIT, the place SQLite's
    // DELETE grammar gives it, although in the INSERT above it closes the statement.
    del.SetReturningClause(std::move(returning));
    // Two ordering terms go on lines of their own under ORDER BY; the single one in the UPDATE
    // test stays beside it.
    for (const char *name : {"a", "b"}) {
        auto order = std::make_unique<TOrderingTerm>();
        order->SetExpr(exprOf(QString::fromUtf8(name)));
        del.OrderingTerms.Add(std::move(order));
    }
    del.Limit = QStringLiteral("LIMIT");
    del.SetLimitExpr(exprOf(QStringLiteral("5")));
    del.Offset = QStringLiteral("OFFSET");
    del.SetOffsetExpr(exprOf(QStringLiteral("2")));
    // Unlike SELECT and UPDATE, DELETE keeps LIMIT and OFFSET on one line.
    EXPECT_EQ(del.Text(), QStringLiteral("DELETE FROM\r\n  [main].[t] NOT INDEXED \r\nWHERE\r\n  [a] = 1\r\n"
                                         "RETURNING [a]\r\nORDER BY\r\n  [a], \r\n  [b]\r\nLIMIT 5 OFFSET 2"));
    ScopedWriterSettings lower(csLower);
    // Just the head is compared here. It covers NOT INDEXED, which follows the case setting like
    // the other keywords.
    EXPECT_TRUE(del.Text().startsWith(QStringLiteral("delete from\r\n  [main].[t] not indexed \r\nwhere\r\n")));
    EXPECT_EQ(del.SQLCommand, scDelete);
}
