/*
 * Pins the exact text the SQL writer produces, from single keywords and names up to nested
 * expressions and statement lists, and then the way back from text through the installed parser to
 * an expression tree. The writer settings, IdentifierMode and the text parser are shared by the
 * whole process. A test that changes one has to put it back, through a scope object or by hand, or
 * the tests after it would see other output.
 */
#include "SqlTestSupport.h"
#include "TestSqlParser.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.SelectStmt.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_sql::exprOf;

TEST(SqlBuilder, KeywordFunctionAndIdentifierForms)
{
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(QStringLiteral("create index ")), QStringLiteral("CREATE INDEX "));
    // Letters outside ASCII keep their case: the t becomes T while both accented letters stay. A
    // Unicode-wide upper-casing call would fail here.
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(QStringLiteral("\u00e9t\u00e9")), QStringLiteral("\u00e9T\u00e9"));
    EXPECT_EQ(TSQLBuilder::GetAsFunction(QStringLiteral("count")), QStringLiteral("COUNT"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("name")), QStringLiteral("[name]"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("[name]")), QStringLiteral("[name]"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("*")), QStringLiteral("*"));
    EXPECT_EQ(TSQLBuilder::GetAsObject(QStringLiteral("main.t")), QStringLiteral("[main].[t]"));
    {
        // The inner braces matter: the settings go back when this object leaves scope, and the
        // checks further down expect square brackets again.
        ScopedWriterSettings lower(csLower, QStringLiteral("\"\""));
        EXPECT_EQ(TSQLBuilder::GetAsKeyword(QStringLiteral("CREATE INDEX ")), QStringLiteral("create index "));
        EXPECT_EQ(TSQLBuilder::GetAsFunction(QStringLiteral("COUNT")), QStringLiteral("count"));
        EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("Name")), QStringLiteral("\"Name\""));
        EXPECT_EQ(TSQLBuilder::GetAsObject(QStringLiteral("main.T")), QStringLiteral("\"main\".\"T\""));
    }
    // Mode 1 writes names as they are; mode 2 quotes only keywords and names that need it.
    const int savedMode = IdentifierMode;
    // The mode is a plain global, restored by hand on the last line of the test. EXPECT carries on
    // after a failure, so that line is still reached; an ASSERT would return before it.
    IdentifierMode = 1;
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("my name")), QStringLiteral("my name"));
    IdentifierMode = 2;
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("select")), QStringLiteral("[select]"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(TSQLBuilder::GetAsObject(QStringLiteral("main.[my t]")), QStringLiteral("main.[my t]"));
    IdentifierMode = savedMode;
}

TEST(SqlBuilder, CurrentColumnFollowsLineBreaks)
{
    TSQLBuilder b;
    EXPECT_EQ(b.CurrentCol(), 0);
    b.Append(QStringLiteral("abc"));
    EXPECT_EQ(b.CurrentCol(), 3);
    b.Append(QString());
    EXPECT_EQ(b.CurrentCol(), 3);
    // The column is counted from the last break in the appended text, so here just the two
    // characters of ef count. The lone LF appended next brings it back to 0.
    b.Append(QStringLiteral("d\r\nef"));
    EXPECT_EQ(b.CurrentCol(), 2);
    b.Append(QStringLiteral("\n"));
    EXPECT_EQ(b.CurrentCol(), 0);
    b.AppendKeyword(QStringLiteral("where "));
    // WHERE and its blank leave the column at 6, so the second line is indented by six blanks. The
    // LF inside this text comes out as CR LF, while the LF given to plain Append above stays as it
    // was.
    b.AppendIndented(QStringLiteral("a\nb"));
    EXPECT_EQ(b.ToString(), QStringLiteral("abcd\r\nef\nWHERE a\r\n      b"));
}

TEST(SqlBuilder, IndentText)
{
    // The last argument says whether the first line is indented too; later lines are indented
    // either way. Outside a line comment, CR LF, LF and CR all come out as CR LF, and a break at
    // the very end is dropped.
    EXPECT_EQ(IndentText(QStringLiteral("a\r\nb"), 3, false), QStringLiteral("a\r\n   b"));
    EXPECT_EQ(IndentText(QStringLiteral("a\nb\rc"), 2, true), QStringLiteral("  a\r\n  b\r\n  c"));
    EXPECT_EQ(IndentText(QStringLiteral("a\r\n"), 4, true), QStringLiteral("    a"));
    EXPECT_EQ(IndentText(QStringLiteral("a\n\nb"), 1, false), QStringLiteral("a\r\n \r\n b"));
    EXPECT_EQ(IndentText(QString(), 2, true), QString());
    // A carriage return alone inside a line comment is comment text to SQLite: a break written
    // there would make live code of the rest of the comment.
    EXPECT_EQ(IndentText(QStringLiteral("a; -- c\rdelete from t;\nb"), 2, false),
              QStringLiteral("a; -- c\rdelete from t;\r\n  b"));
}

TEST(SqlBuilder, ItemsByKind)
{
    ScopedWriterSettings lower(csLower);
    EXPECT_EQ(TSQLItem(stKeyword, QStringLiteral("Not Null")).Text(), QStringLiteral("not null"));
    EXPECT_EQ(TSQLItem(stIdentifier, QStringLiteral("Col")).Text(), QStringLiteral("[Col]"));
    EXPECT_EQ(TSQLItem(stCollateOption, QStringLiteral("NOCASE")).Text(), QStringLiteral("[NOCASE]"));
    EXPECT_EQ(TSQLItem(stFunction, QStringLiteral("Upper")).Text(), QStringLiteral("upper"));
    EXPECT_EQ(TSQLItem(stStringLiteral, QStringLiteral("'AbC'")).Text(), QStringLiteral("'AbC'"));
    EXPECT_EQ(TSQLItem(stOperator, QStringLiteral("||")).Text(), QStringLiteral("||"));
}

TEST(SqlBuilder, ExpressionJoin)
{
    struct Case
    {
        const char *tokens;
        const char *text;
    };
    // No blank is written inside parentheses or around a dot, but one stands between a function
    // name and its parenthesis. Long text breaks before AND and OR, except for the AND of BETWEEN:
    // with one-letter names the fourth case is 42 characters and stays whole, with ten-letter
    // names it is 69 and breaks twice.
    for (const Case &c : std::vector<Case>{
             {"( x )", "([x])"},
             {"t . c", "[t].[c]"},
             {"f ( a , b )", "F ([a], [b])"},
             {"a = 1 AND b BETWEEN 1 AND 2 OR c = 3", "[a] = 1 AND [b] BETWEEN 1 AND 2 OR [c] = 3"},
             {"aaaaaaaaaa = 1 AND bbbbbbbbbb BETWEEN 1 AND 2 OR cccccccccc = 3",
              "[aaaaaaaaaa] = 1\r\n  AND [bbbbbbbbbb] BETWEEN 1 AND 2\r\n  OR [cccccccccc] = 3"},
             // Parentheses do not protect an AND from the line break.
             {"( aaaaaaaaaaaaaaaaaaaa = 1 and bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb = 2 )",
              "([aaaaaaaaaaaaaaaaaaaa] = 1\r\n  AND [bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb] = 2)"},
             {"'x'", "'x'"},
         }) {
        EXPECT_EQ(exprOf(QString::fromUtf8(c.tokens))->Text(), QString::fromUtf8(c.text)) << c.tokens;
    }
    // 59 characters stay on one line, 60 break.
    auto expr59 = exprOf(QStringLiteral("a = 1 AND b = 2"));
    // [a] = 1 AND [b] = 2 takes 19 characters; a joining blank and 39 more make 59. The second
    // expression adds 40 and reaches 60.
    expr59->Add(stStringLiteral, QString(39, QLatin1Char('x')));
    EXPECT_EQ(expr59->Text().size(), 59);
    EXPECT_FALSE(expr59->Text().contains(QLatin1Char('\n')));
    auto expr60 = exprOf(QStringLiteral("a = 1 AND b = 2"));
    expr60->Add(stStringLiteral, QString(40, QLatin1Char('x')));
    EXPECT_TRUE(expr60->Text().contains(QStringLiteral("\r\n  AND")));
}

TEST(SqlBuilder, NestedExpressionsJoinAsOneAndStayInTheTree)
{
    TExpr outer;
    outer.Add(stIdentifier, QStringLiteral("a"));
    outer.Add(stOperator, QStringLiteral("="));
    auto inner = exprOf(QStringLiteral("( b + 1 )"));
    TExpr *innerRaw = inner.get();
    outer.Items().Add(std::move(inner));
    const QString first = outer.Text();
    EXPECT_EQ(first, QStringLiteral("[a] = ([b] + 1)"));
    // Reading the text leaves the tree as it was.
    ASSERT_EQ(outer.Items().Count(), 3);
    // Joining has to read the nested expression in place. If it moved the inner items up into the
    // outer list, the count, this pointer or the second text would differ.
    EXPECT_EQ(outer.Items()[2], innerRaw);
    EXPECT_EQ(outer.Text(), first);
}

TEST(SqlBuilder, RaiseStatementListAndNodesInExpressions)
{
    TRaise abort;
    abort.RaiseKind = QStringLiteral("abort");
    abort.ErrorMessage = QStringLiteral("'no'");
    EXPECT_EQ(abort.Text(), QStringLiteral("RAISE(ABORT, 'no')"));
    TRaise ignore;
    ignore.RaiseKind = QStringLiteral("Ignore");
    ignore.ErrorMessage = QStringLiteral("'unused'");
    EXPECT_EQ(ignore.Text(), QStringLiteral("RAISE(IGNORE)"));

    TSQLStmtList list;
    auto select = [](const char *column) {
        auto stmt = std::make_unique<TSelectStmt>();
        auto core = std::make_unique<TSelectCore>();
        auto col = std::make_unique<TResultColumn>();
        col->ColumnName = QString::fromUtf8(column);
        core->Columns.Add(std::move(col));
        stmt->SetSelectCore(std::move(core));
        return stmt;
    };
    list.Add(select("a"));
    list.Add(select("b"));
    // The list adds the semicolon and the break after both statements, the last one included. A
    // statement's own text has neither, which lets it sit inside parentheses below.
    EXPECT_EQ(list.Text(), QStringLiteral("SELECT [a];\r\nSELECT [b];\r\n"));

    // A subquery item inside an expression is written as its own text.
    TExpr expr;
    expr.Add(stIdentifier, QStringLiteral("x"));
    expr.Add(stKeyword, QStringLiteral("in"));
    expr.Add(stOpenParen, QStringLiteral("("));
    expr.Items().Add(select("y"));
    expr.Add(stCloseParen, QStringLiteral(")"));
    EXPECT_EQ(expr.Text(), QStringLiteral("[x] IN (SELECT [y])"));
}

TEST(SqlBuilder, SettingExpressionText)
{
    testing_sql::ScopedTestParser parser;
    TExpr expr;
    // Parsing yields six items: a, +, f, the two parentheses and b. The blanks of the input are
    // not kept; the writer puts in its own.
    expr.SetText(QStringLiteral("a + f(b)"));
    EXPECT_EQ(expr.Text(), QStringLiteral("[a] + F ([b])"));
    ASSERT_EQ(expr.Items().Count(), 6);

    expr.SetText(QString());
    EXPECT_EQ(expr.Items().Count(), 0);

    struct Bad
    {
        const char *text;
        const char *message;
    };
    // The text is parsed as the column list of a SELECT, as the last message shows. Input that
    // makes a valid SELECT but not one bare expression gets the short message; the other two cases
    // get the parser's listing, which is empty for the second statement.
    for (const Bad &bad : std::vector<Bad>{{"a, b", "Could not parse expression"},
                                           {"*", "Could not parse expression"},
                                           {"a AS b", "Could not parse expression"},
                                           {"a FROM t", "Could not parse expression"},
                                           {"1; SELECT 2", "Parsing unsuccessful: "},
                                           {"a ]", "Parsing unsuccessful:     1  SELECT a ]\r\n"
                                                   "*****            ^ not expected\r\n"}}) {
        // Starting from a valid expression gives the count of 0 below its meaning: the failed call
        // has removed the old items and left no partial ones.
        expr.SetText(QStringLiteral("x"));
        try {
            expr.SetText(QString::fromUtf8(bad.text));
            ADD_FAILURE() << "no error for " << bad.text;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(bad.message)) << bad.text;
        }
        EXPECT_EQ(expr.Items().Count(), 0) << bad.text;
    }
}

TEST(SqlBuilder, SettingExpressionTextWithoutParserFailsClearly)
{
    // The SQL module installs the grammar at start-up; take it away for this test only.
    SetSQLTextParser(nullptr);
    TExpr expr;
    // Non-empty text needs a parser and throws without one; empty text just clears the items, so
    // it works either way.
    EXPECT_THROW(expr.SetText(QStringLiteral("a")), Exception);
    EXPECT_NO_THROW(expr.SetText(QString()));
    SetSQLTextParser(ParseSQLWithGrammar);
}

TEST(SqlBuilder, FriendlyErrorMessage)
{
    EXPECT_EQ(FriendlyErrorMessage(QStringLiteral("    1  a\r\n\r\n    0 errors\r\n")), QString());
    QString listing;
    for (int i = 1; i <= 20; ++i)
        listing += QStringLiteral("%1  line\r\n").arg(i, 5);
    listing += QStringLiteral("*****  ^ bad\r\n    21  after\r\n*****  ^ second\r\n\r\n    2 errors");
    const QString friendly = FriendlyErrorMessage(listing);
    const QStringList lines = friendly.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 16); // 15 lines and the empty rest after the last CR LF
    EXPECT_EQ(lines.front(), QStringLiteral("    7  line"));
    EXPECT_EQ(lines.at(14), QStringLiteral("*****  ^ bad"));
}
