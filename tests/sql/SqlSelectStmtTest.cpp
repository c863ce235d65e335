/*
 * Builds SELECT syntax trees by hand and compares the SQL they write with literal strings, down to
 * blanks and line breaks. Small factories turn expression text into owned nodes; the tests move
 * these into cores, join sources and statements and then call Text(). Expected strings take
 * upper-case keywords and bracket quotes as the starting state; these are global settings, so the
 * tests change them through scoped helpers. Several tests edit one tree between calls to Text(),
 * so each later expectation builds on the earlier steps.
 */
#include "SqlTestSupport.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.SelectStmt.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_sql::exprOf;

namespace {

// Without an alias only the expression is written: column("a") prints [a], and column("x", "y")
// prints [x] [y]. The flag useAs puts the word AS between the two.
std::unique_ptr<TResultColumn> column(const QString &exprText, const QString &alias = QString(),
                                      bool useAs = false)
{
    auto c = std::make_unique<TResultColumn>();
    c->SetExpr(exprOf(exprText));
    c->ColumnAlias = alias;
    c->UseAs = useAs;
    return c;
}

// UseAs stays at its default here, so an alias follows the name after a plain blank, as in [t]
// [x]. A caller that wants the word has to set the flag on the returned node.
std::unique_ptr<TSingleSourceTable> table(const QString &name, const QString &alias = QString())
{
    auto t = std::make_unique<TSingleSourceTable>();
    t->TableName = name;
    t->TableAlias = alias;
    return t;
}

// The direction is stored as given and printed in that same case: "desc" stays lower-case even
// while the writer's own keywords are upper-case.
std::unique_ptr<TOrderingTerm> term(const QString &exprText, const QString &dir = QString())
{
    auto t = std::make_unique<TOrderingTerm>();
    t->SetExpr(exprOf(exprText));
    t->OrderDir = dir;
    return t;
}

// Takes over the core, so callers finish it first or reach it later through SelectCore(). The
// statement needs one: Text() throws when the core is absent.
std::unique_ptr<TSelectStmt> selectOf(std::unique_ptr<TSelectCore> core)
{
    auto stmt = std::make_unique<TSelectStmt>();
    stmt->SetSelectCore(std::move(core));
    return stmt;
}

// The query of the documented example: two columns, a LEFT JOIN, WHERE, ORDER BY and LIMIT.
std::unique_ptr<TSelectStmt> exampleQuery(bool useAs = false)
{
    auto core = std::make_unique<TSelectCore>();
    core->Columns.Add(column(QStringLiteral("a")));
    core->Columns.Add(column(QStringLiteral("b")));
    auto from = std::make_unique<TJoinSource>();
    // The table stays in a local variable until its flag is set, because the join source owns it
    // after the move.
    auto t = table(QStringLiteral("t"), QStringLiteral("x"));
    t->UseAs = useAs;
    from->SetSingleSource(std::move(t));
    auto on = std::make_unique<TJoinConstraint>();
    on->Kind = QStringLiteral("ON");
    on->SetExpr(exprOf(QStringLiteral("x.id = u.id")));
    // A join item holds the operator, the constraint and the right-hand source; the left side is
    // whatever the join source already contains.
    from->Joins.Emplace<TJoinItem>(QStringLiteral("LEFT JOIN"), std::move(on), table(QStringLiteral("u")));
    core->SetJoinSource(std::move(from));
    core->SetWhere(exprOf(QStringLiteral("a > 1")));
    // From here on the local core pointer is null. Ordering and limit are set on the statement,
    // not on the core, so they follow the whole select, compound parts included.
    auto stmt = selectOf(std::move(core));
    stmt->OrderingTerms.Add(term(QStringLiteral("a")));
    stmt->Limit = QStringLiteral("LIMIT");
    stmt->SetLimitExpr(exprOf(QStringLiteral("10")));
    return stmt;
}

} // namespace

TEST(SqlSelectStmt, DocumentedExampleUnderEverySetting)
{
    // Clause words are padded to six letters plus a blank, so FROM is followed by three blanks and
    // WHERE by two, and names line up seven characters in. ORDER is padded the same way before BY,
    // while LIMIT gets a single blank. With two columns each one takes its own line, and the comma
    // keeps a blank before the line break.
    const QString brackets = QStringLiteral("SELECT \r\n"
                                            "       [a], \r\n"
                                            "       [b]\r\n"
                                            "FROM   [t] [x]\r\n"
                                            "       LEFT JOIN [u] ON [x].[id] = [u].[id]\r\n"
                                            "WHERE  [a] > 1\r\n"
                                            "ORDER  BY [a]\r\n"
                                            "LIMIT 10");
    // Names standing alone in an expression are never double-quoted: SQLite would read one it
    // cannot find as a text.
    ExpectUnderBothQuotes(*exampleQuery(), brackets,
                          QStringLiteral("SELECT \r\n"
                                         "       a, \r\n"
                                         "       b\r\n"
                                         "FROM   \"t\" \"x\"\r\n"
                                         "       LEFT JOIN \"u\" ON \"x\".\"id\" = \"u\".\"id\"\r\n"
                                         "WHERE  a > 1\r\n"
                                         "ORDER  BY a\r\n"
                                         "LIMIT 10"));

    // In force until the end of the test, so it has to come after the upper-case checks. Its
    // default arguments also select bracket quotes.
    ScopedWriterSettings lower(csLower);
    auto query = exampleQuery(true);
    // The finished tree can still be changed through its accessors, since Text() works from the
    // fields as they are at the time of the call. Only the first column gets an alias, so the
    // second shows the plain form next to it.
    query->SelectCore()->Columns[0]->ColumnAlias = QStringLiteral("first");
    query->SelectCore()->Columns[0]->UseAs = true;
    // LIMIT keeps the case it was written in, as does the AS of a result-column alias.
    EXPECT_EQ(query->Text(), QStringLiteral("select \r\n"
                                            "       [a] AS [first], \r\n"
                                            "       [b]\r\n"
                                            "from   [t] as [x]\r\n"
                                            "       left join [u] on [x].[id] = [u].[id]\r\n"
                                            "where  [a] > 1\r\n"
                                            "order  by [a]\r\n"
                                            "LIMIT 10"));
}

TEST(SqlSelectStmt, ColumnsAndHeads)
{
    auto core = std::make_unique<TSelectCore>();
    // A single column stays on the line of SELECT; the second one added below moves both to lines
    // of their own.
    core->Columns.Add(column(QStringLiteral("a")));
    EXPECT_EQ(core->Text(), QStringLiteral("SELECT [a]"));
    core->Distinct = true;
    core->Columns.Add(column(QStringLiteral("b")));
    // Columns start where the head ends: "SELECT DISTINCT " is 6 + 1 + 8 + 1 = 16 characters,
    // against 7 for a plain SELECT.
    const QString sixteen(16, QLatin1Char(' '));
    EXPECT_EQ(core->Text(), "SELECT DISTINCT \r\n" + sixteen + "[a], \r\n" + sixteen + "[b]");
    // A core without columns writes its head with the trailing blank and does not throw, unlike a
    // statement without a core.
    TSelectCore empty;
    EXPECT_EQ(empty.Text(), QStringLiteral("SELECT "));

    TResultColumn star;
    // All writes the asterisk after whatever qualifiers are set, here database and table, with no
    // expression on the node.
    star.All = true;
    star.TableName = QStringLiteral("t");
    star.DatabaseName = QStringLiteral("main");
    EXPECT_EQ(star.Text(), QStringLiteral("[main].[t].*"));
    // A column can also be given by its name parts instead of an expression. The unset database
    // leaves no stray dot, and the alias is quoted as one identifier, blank included.
    TResultColumn named;
    named.TableName = QStringLiteral("t");
    named.ColumnName = QStringLiteral("c");
    named.ColumnAlias = QStringLiteral("my c");
    EXPECT_EQ(named.Text(), QStringLiteral("[t].[c] [my c]"));

    // A multi-line column continues in its own column.
    auto wide = std::make_unique<TSelectCore>();
    wide->Columns.Add(column(QStringLiteral("x"), QStringLiteral("y")));
    // The expression breaks before each OR. Its later lines begin nine blanks in: seven for the
    // position of the column and two more for the continuation.
    wide->Columns.Add(column(QStringLiteral("aaaaaaaaaaaaaaaa = 1 OR bbbbbbbbbbbbbbbbbbbb = 2 OR ccccccccc = 3")));
    EXPECT_EQ(wide->Text(), QStringLiteral("SELECT \r\n       [x] [y], \r\n"
                                           "       [aaaaaaaaaaaaaaaa] = 1\r\n"
                                           "         OR [bbbbbbbbbbbbbbbbbbbb] = 2\r\n"
                                           "         OR [ccccccccc] = 3"));
}

TEST(SqlSelectStmt, OrderingGroupingAndLimits)
{
    auto core = std::make_unique<TSelectCore>();
    core->Columns.Add(column(QStringLiteral("a")));
    core->GroupByTerms.Add(exprOf(QStringLiteral("a")));
    core->GroupByTerms.Add(exprOf(QStringLiteral("b")));
    core->GroupByTerms.Add(exprOf(QStringLiteral("c")));
    // A function call is written with its name in the case set for functions and a blank before
    // the parenthesis, so count(*) becomes COUNT (*).
    core->SetHaving(exprOf(QStringLiteral("count(*) > 1")));
    auto stmt = selectOf(std::move(core));
    stmt->OrderingTerms.Add(term(QStringLiteral("a"), QStringLiteral("desc")));
    stmt->OrderingTerms.Add(term(QStringLiteral("b")));
    // The collation is quoted like any other identifier. Last() reaches the term after the list
    // has taken ownership of it.
    stmt->OrderingTerms.Last()->Collate = QStringLiteral("NOCASE");
    stmt->OrderingTerms.Add(term(QStringLiteral("c")));
    stmt->Limit = QStringLiteral("limit");
    stmt->SetLimitExpr(exprOf(QStringLiteral("10")));
    stmt->Offset = QStringLiteral("OFFSET");
    stmt->SetOffsetExpr(exprOf(QStringLiteral("5")));
    // Several terms go on lines of their own, aligned behind the clause head: "ORDER  BY " and
    // "GROUP  BY " are both 5 + 2 + 2 + 1 = 10 characters. A single term stays on the line of its
    // head, as in the documented example.
    const QString ten(10, QLatin1Char(' '));
    // The two lists break differently: GROUP BY leaves a blank between comma and line break, ORDER
    // BY does not.
    EXPECT_EQ(stmt->Text(), "SELECT [a]\r\nGROUP  BY\r\n" + ten + "[a], \r\n" + ten + "[b], \r\n" + ten
                                + "[c]\r\nHAVING COUNT (*) > 1\r\nORDER  BY\r\n" + ten + "[a] desc,\r\n"
                                + ten + "[b] COLLATE [NOCASE],\r\n" + ten + "[c]\r\nlimit 10\r\nOFFSET 5");

    // Offset holds the separator as it is to be written, either the word or a comma. The two
    // expressions keep their order, 10 and then 5; in SQLite's comma form the first number is the
    // offset.
    stmt->Offset = QStringLiteral(",");
    // Emptying a list removes its whole clause, head included.
    stmt->OrderingTerms.Clear();
    stmt->SelectCore()->GroupByTerms.Clear();
    // HAVING without GROUP BY is valid SQL (the whole result is one group) and is written.
    EXPECT_EQ(stmt->Text(), QStringLiteral("SELECT [a]\r\nHAVING COUNT (*) > 1\r\nlimit 10\r\n, 5"));

    // The setter accepts null. Limit still holds its keyword, and the error comes only when the
    // text is asked for.
    stmt->SetLimitExpr(nullptr);
    EXPECT_THROW(stmt->Text(), ESQLWriterError);
}

TEST(SqlSelectStmt, SourcesAndJoins)
{
    auto from = std::make_unique<TJoinSource>();
    from->SetSingleSource(table(QStringLiteral("a")));
    // A comma join needs no constraint. The comma stays at the end of the previous line and the
    // next source goes below, whereas a join written in words starts its own line.
    from->Joins.Emplace<TJoinItem>(QStringLiteral(","), nullptr, table(QStringLiteral("b")));
    auto using_ = std::make_unique<TJoinConstraint>();
    using_->Kind = QStringLiteral("USING");
    // USING takes plain column names, each quoted separately, and needs no expression.
    using_->Columns = QStringList{"x", "y"};
    // The join operator follows the keyword case, so "inner join" comes out as INNER JOIN, unlike
    // a sort direction, which keeps its spelling.
    from->Joins.Emplace<TJoinItem>(QStringLiteral("inner join"), std::move(using_), table(QStringLiteral("c")));
    auto core = std::make_unique<TSelectCore>();
    core->Columns.Add(column(QStringLiteral("*")));
    core->SetJoinSource(std::move(from));
    EXPECT_EQ(core->Text(), QStringLiteral("SELECT *\r\nFROM   [a],\r\n       [b]\r\n       INNER JOIN [c] USING([x], [y])"));

    TSingleSourceTable indexed;
    indexed.DatabaseName = QStringLiteral("main");
    indexed.TableName = QStringLiteral("t");
    // The index name is written without quotes, while the database and table names before it are
    // quoted.
    indexed.IndexedBy = QStringLiteral("ix_t");
    EXPECT_EQ(indexed.Text(), QStringLiteral("[main].[t] INDEXED BY ix_t"));
    indexed.IndexedBy.clear();
    // NOT INDEXED keeps a trailing blank. The index name was cleared first, so the two options are
    // not set together.
    indexed.NotIndexed = true;
    EXPECT_EQ(indexed.Text(), QStringLiteral("[main].[t] NOT INDEXED "));

    // A subquery is indented by one inside its parentheses; its alias is written as given.
    TSingleSourceSelect sub;
    auto inner = std::make_unique<TSelectCore>();
    // The two columns force a line break, which shows the shift: the opening parenthesis plus the
    // seven characters of "SELECT " give eight blanks.
    inner->Columns.Add(column(QStringLiteral("a")));
    inner->Columns.Add(column(QStringLiteral("b")));
    sub.SetSelectStmt(selectOf(std::move(inner)));
    sub.SelectAlias = QStringLiteral("s");
    sub.UseAs = true;
    EXPECT_EQ(sub.Text(), QStringLiteral("(SELECT \r\n        [a], \r\n        [b]) AS s"));

    TSingleSourceFunction fn;
    // The database name is quoted and put before the call, the function name takes the function
    // case, the argument is quoted, and the alias is written bare.
    fn.DatabaseName = QStringLiteral("main");
    fn.SetExpr(exprOf(QStringLiteral("json_each(x)")));
    fn.FunctionAlias = QStringLiteral("j");
    EXPECT_EQ(fn.Text(), QStringLiteral("[main].JSON_EACH ([x]) j"));

    TSingleSourceJoin nested;
    auto js = std::make_unique<TJoinSource>();
    js->SetSingleSource(table(QStringLiteral("p")));
    // Written on its own, the join line starts at the left margin; inside the FROM of a core such
    // a line is set in by seven blanks.
    js->Joins.Emplace<TJoinItem>(QStringLiteral("CROSS JOIN"), nullptr, table(QStringLiteral("q")));
    nested.SetJoinSource(std::move(js));
    EXPECT_EQ(nested.Text(), QStringLiteral("([p]\r\nCROSS JOIN [q])"));

    TJoinConstraint on;
    // An ON constraint without an expression cannot be written, so Text() throws.
    on.Kind = QStringLiteral("on");
    EXPECT_THROW(on.Text(), ESQLWriterError);
}

TEST(SqlSelectStmt, ValuesCompoundsAndWindows)
{
    // A core that has rows in Values and no columns writes VALUES instead of a SELECT head.
    auto values = std::make_unique<TSelectCore>();
    for (const char *row : {"1 2", "3 4"}) {
        // Declared inside the loop, so each row moves its own list into the core: "1 2" is split
        // at the blank and becomes (1, 2).
        TExprList exprs;
        for (const QString &v : QString::fromUtf8(row).split(QLatin1Char(' ')))
            exprs.Add(exprOf(v));
        values->Values.push_back(std::move(exprs));
    }
    EXPECT_EQ(values->Text(), QStringLiteral("VALUES (1, 2), \r\n       (3, 4)"));

    auto first = std::make_unique<TSelectCore>();
    first->Columns.Add(column(QStringLiteral("a")));
    auto stmt = selectOf(std::move(first));
    auto second = std::make_unique<TSelectCore>();
    second->Columns.Add(column(QStringLiteral("b")));
    // Compound parts are written in the order they were added, each operator on a line of its own
    // and in the keyword case.
    stmt->CompoundSelectCores.Emplace<TCompoundSelectCore>(QStringLiteral("union all"), std::move(second));
    // This hands over the VALUES core, so its separate check has to come earlier. As a compound
    // part it keeps the same layout.
    stmt->CompoundSelectCores.Emplace<TCompoundSelectCore>(QStringLiteral("EXCEPT"), std::move(values));
    EXPECT_EQ(stmt->Text(), QStringLiteral("SELECT [a]\r\nUNION ALL\r\nSELECT [b]\r\nEXCEPT\r\nVALUES (1, 2), \r\n       (3, 4)"));

    auto windowed = std::make_unique<TSelectCore>();
    windowed->Columns.Add(column(QStringLiteral("a")));
    for (const char *name : {"w1", "w2"}) {
        // A window is given as a list of tokens, not as an expression. The token kind decides the
        // treatment: the keyword phrase is upper-cased and the identifier quoted. The window name
        // is written bare, and the second window aligns behind "WINDOW ".
        auto w = std::make_unique<TWindowDefn>();
        w->Name = QString::fromUtf8(name);
        w->Add(stOpenParen, QStringLiteral("("));
        w->Add(stKeyword, QStringLiteral("order by"));
        w->Add(stIdentifier, QStringLiteral("a"));
        w->Add(stCloseParen, QStringLiteral(")"));
        windowed->WindowDefns.Add(std::move(w));
    }
    EXPECT_EQ(windowed->Text(), QStringLiteral("SELECT [a]\r\nWINDOW w1 AS (ORDER BY [a]), \r\n       w2 AS (ORDER BY [a])"));
}

TEST(SqlSelectStmt, WithStatements)
{
    auto cteName = std::make_unique<TCteTableName>();
    cteName->TableName = QStringLiteral("c");
    cteName->Columns = QStringList{"n"};
    auto cte = std::make_unique<TCte>();
    cte->SetCteTableName(std::move(cteName));
    auto body = std::make_unique<TSelectCore>();
    // Two columns make the body span several lines, so the indentation is visible: SELECT starts
    // four blanks in and its columns at 4 + 7 = 11.
    body->Columns.Add(column(QStringLiteral("1")));
    body->Columns.Add(column(QStringLiteral("2")));
    cte->SetSelectStmt(selectOf(std::move(body)));
    cte->NotMaterialized = true;

    TWithStmt with;
    with.Recursive = true;
    with.Ctes.Add(std::move(cte));
    auto main = std::make_unique<TSelectCore>();
    main->Columns.Add(column(QStringLiteral("n")));
    auto from = std::make_unique<TJoinSource>();
    from->SetSingleSource(table(QStringLiteral("c")));
    main->SetJoinSource(std::move(from));
    with.SetMainStmt(selectOf(std::move(main)));
    // The double-quote text is spelled out because it is not the bracket text with the marks
    // swapped: n is quoted in the column list of the CTE but bare in the final SELECT.
    ExpectUnderBothQuotes(with, QStringLiteral("WITH RECURSIVE\r\n"
                                               "  [c]([n]) AS NOT MATERIALIZED(\r\n"
                                               "    SELECT \r\n"
                                               "           1, \r\n"
                                               "           2\r\n"
                                               "  )\r\n"
                                               "SELECT [n]\r\n"
                                               "FROM   [c]"),
                          QStringLiteral("WITH RECURSIVE\r\n"
                                         "  \"c\"(\"n\") AS NOT MATERIALIZED(\r\n"
                                         "    SELECT \r\n"
                                         "           1, \r\n"
                                         "           2\r\n"
                                         "  )\r\n"
                                         "SELECT n\r\n"
                                         "FROM   \"c\""));
    EXPECT_EQ(with.SQLCommand, scWith);
    // Without a main statement the node throws, although its CTE is still complete.
    with.SetMainStmt(nullptr);
    EXPECT_THROW(with.Text(), ESQLWriterError);
    TSelectStmt noCore;
    EXPECT_THROW(noCore.Text(), ESQLWriterError);
}
