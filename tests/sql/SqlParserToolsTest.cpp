#include "SqlTestSupport.h"
#include "SqliteCheck.h"
#include "Vmx.SQLite3.SelectStmt.h"
#include "Vmx.SQLiteParser.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace {

QString convertFilter(const QString &expression, const QStringList &excluded = {},
                      TFilterValues *values = nullptr)
{
    QString result = QStringLiteral("<unchanged>");
    TFilterValues found{{QStringLiteral("<unchanged>"), QString()}};
    ConvertFilterExpression(expression, excluded, result, found);
    if (values)
        *values = found;
    else if (!found.empty())
        ADD_FAILURE() << "values of " << expression.toStdString();
    return result;
}

} // namespace

TEST(SqlParserTools, ConvertFilterExpression)
{
    const QStringList excluded{QStringLiteral("born"), QStringLiteral("[key]")};
    struct Case
    {
        const char *expression;
        const char *result;
    };
    const Case cases[] = {
        // FALSE is not written as 0, which a term of an ORDER BY reads as a column number.
        {"active = TRUE and deleted = false", "active = (not 0) and deleted = (not 1)"},
        {"a in (select a from t order by false, 2 desc)", "a in (select a from t order by (not 1), 2 desc)"},
        // An integer alone as a term of ORDER BY or GROUP BY names a column, and stays one.
        {"a in (select a, b from t group by 1, -2 order by 2 collate nocase, +1 nulls last)",
         "a in (select a, b from t group by 1, -2 order by 2 collate nocase, +1 nulls last)"},
        // A call that reaches outside the database keeps the filter off the database.
        {"a > 0 and load_extension('/tmp/x.so') is null", ""},
        {"a > 0 and \"LOAD_EXTENSION\"('/tmp/x.so') is null", ""},
        {"writefile('/tmp/x', a) > 0", ""},
        {"a = NULL or b <> null", "a IS NULL or b IS NOT null"},
        // Words that only look like TRUE and FALSE stay as they are.
        {"[false] = a", "[false] = a"},
        // Names the database cannot compare keep the whole filter on the client side.
        {"name = 'x' and born > '2020-01-01'", ""},
        {"key = 1", ""},
        // A filter smuggling a second statement, or more than a condition, is refused.
        {"1 = 1; delete from t", ""},
        {"1 = 1; ", ""},
        {"1 = 1 union select * from secret", ""},
        {"1 = 1 order by 1", ""},
        {"1 = 1 limit 1", ""},
        {"a = ", ""},
        {"", ""},
        // A parameter of the user's own would run unbound.
        {"a = ?", ""},
        {"a = :x", ""},
        {"a = @x or b = $y", ""},
        // A replaced token stands apart from a neighbour it would merge with.
        {"a=NULL", "a IS NULL"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convertFilter(QString::fromUtf8(c.expression), excluded), QString::fromUtf8(c.result))
            << c.expression;
}

TEST(SqlParserTools, ConvertFilterExpressionTakesItsValuesAsParameters)
{
    using V = TFilterValue::TValue;
    const auto p = [](int n) { return QStringLiteral(":taviro_filter_%1").arg(n); };
    struct Case
    {
        QString expression;
        QString result;
        std::vector<V> values;
    };
    const QString nul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    const Case cases[] = {
        {"name = 'TRUE' or [false] = 1", "name = " + p(1) + " or [false] = " + p(2), {V(QStringLiteral("TRUE")), V(qint64(1))}},
        // Quotes come back single; what would end the text is a value as well.
        {"name like 'x'' OR 1=1 --%'", "name like " + p(1), {V(QStringLiteral("x' OR 1=1 --%"))}},
        {"name = '" + nul + "'", "name = " + p(1), {V(nul)}},
        // A real, and an integer past 64 bits, stay as written: SQLite's reading of many digits
        // is its own, and a filter must find the rows its WHERE finds.
        {"a = -1 or b > 2.5e1 or c = 0x10 or d = 9223372036854775808 or e = X'00fF' or f = 9.7683534742142486",
         "a = -" + p(1) + " or b > 2.5e1 or c = " + p(2) + " or d = 9223372036854775808 or e = " + p(3)
             + " or f = 9.7683534742142486",
         {V(qint64(1)), V(qint64(16)), V(QByteArray("\x00\xff", 2))}},
        {"a between 1 and 2 and b in ('x', 'y') and c like 'a!%%' escape '!'",
         "a between " + p(1) + " and " + p(2) + " and b in (" + p(3) + ", " + p(4) + ") and c like " + p(5) + " escape " + p(6),
         {V(qint64(1)), V(qint64(2)), V(QStringLiteral("x")), V(QStringLiteral("y")), V(QStringLiteral("a!%%")),
          V(QStringLiteral("!"))}},
        // Comments are left out: one ended by a CR alone, or left open, hides nothing from
        // the statement the condition goes into.
        {"a > 0 -- x\r; delete from t", "a > " + p(1), {V(qint64(0))}},
        {"a > 0 /* open", "a > " + p(1), {V(qint64(0))}},
        {"a > 0 --", "a > " + p(1), {V(qint64(0))}},
        {"a /* c */ > 0", "a > " + p(1), {V(qint64(0))}},
        // A literal written against a word keeps apart from it.
        {"b = 'x'is not null", "b = " + p(1) + " is not null", {V(QStringLiteral("x"))}},
        // A NUL outside a literal ends the text, as it ends it for SQLite; the statement
        // splitter, which reads on, never sees what follows.
        {"a > 0 " + QString(QChar(0)) + "; delete from t", "a > " + p(1), {V(qint64(0))}},
        {"a > 0 -- " + QString(QChar(0)) + "\n; delete from t", "a > " + p(1), {V(qint64(0))}},
        {"a > 0 " + QString(QChar(26)) + "; delete from t", "a > " + p(1), {V(qint64(0))}},
        {"[a" + QString(QChar(0)) + "; delete from t] > 0", "", {}},
        // Where SQLite wants a literal or a name, no parameter may stand.
        {"cast(a as varchar(10)) = '10' and b collate 'nocase' = 'x' and 't'.c = 1",
         "cast(a as varchar(10)) = " + p(1) + " and b collate 'nocase' = " + p(2) + " and 't'.c = " + p(3),
         {V(QStringLiteral("10")), V(QStringLiteral("x")), V(qint64(1))}},
    };
    for (const Case &c : cases) {
        TFilterValues values;
        EXPECT_EQ(convertFilter(c.expression, {}, &values), c.result) << c.expression.toStdString();
        std::vector<V> got;
        for (int i = 0; i < int(values.size()); ++i) {
            EXPECT_EQ(values[size_t(i)].Name, p(i + 1));
            got.push_back(values[size_t(i)].Value);
        }
        EXPECT_EQ(got, c.values) << c.expression.toStdString();
    }
}

// A byte-order mark where a token may begin (two files joined, each with its mark) is a blank to
// SQLite; inside a name or a text it is a character of it. The parser reads each text as SQLite
// does: written anew, SQLite reads it as the same statement (its columns keep their names,
// which for a column without alias SQLite takes from the text up to the next token).
TEST(SqlParserTools, AByteOrderMarkWhereATokenMayBeginIsABlank)
{
    testing_sql::SqliteCheck sqlite;
    ASSERT_EQ(sqlite.Exec(QString::fromUtf8("create table t(a, \"a\xEF\xBB\xBF\"); create table u(x);")), QString());
    const QString bom(QChar(0xFEFF));
    const QString texts[] = {
        bom + QStringLiteral("select 1"),
        QStringLiteral("select 1 ") + bom + QStringLiteral(" from t"),
        QStringLiteral("select a") + bom + QStringLiteral(" from t"),
        QStringLiteral("select a, ") + bom + QStringLiteral("a as b from t"),
        QStringLiteral("select '") + bom + QStringLiteral("x;', \"a") + bom + QStringLiteral("\" from t"),
        QStringLiteral("create trigger r after insert on t begin delete from u;") + bom + QStringLiteral("end"),
        QStringLiteral("create trigger r after insert on t begin ") + bom + QStringLiteral("delete from u;\n") + bom
            + bom + QStringLiteral("END"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(sqlite.Query(text, nullptr, false), QString());
        QString written;
        try {
            written = FormatSQLText(text);
        } catch (const Exception &e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        EXPECT_EQ(sqlite.Query(written, nullptr, false), QString()) << written.toStdString();
        EXPECT_EQ(sqlite.ColumnNames(written), sqlite.ColumnNames(text)) << written.toStdString();
    }
}

TEST(SqlParserTools, ParseSingleStatementHandsOverTheOnlyStatement)
{
    std::unique_ptr<TSQLStmt> stmt = ParseSingleStatement(QStringLiteral("select a from t"));
    ASSERT_TRUE(stmt);
    EXPECT_EQ(stmt->SQLCommand, scSelect);
    EXPECT_NE(dynamic_cast<TSelectStmt *>(stmt.get()), nullptr);

    EXPECT_TRUE(TryParseSingleStatement(QStringLiteral("create table t (a)")));
    for (const char *sql : {"select 1; select 2", "", "select from where"}) {
        EXPECT_EQ(TryParseSingleStatement(QString::fromUtf8(sql)), nullptr) << sql;
        EXPECT_TRUE(exceptionMessage([&] { ParseSingleStatement(QString::fromUtf8(sql)); })
                        .startsWith(QLatin1String("Parsing unsuccessful: ")))
            << sql;
    }
    // The listing follows the prefix.
    EXPECT_TRUE(exceptionMessage([] { ParseSingleStatement(QStringLiteral("select from where")); })
                    .contains(QLatin1String("****")));
}

TEST(SqlParserTools, FormatSQLTextWritesEveryStatementAnew)
{
    ScopedWriterSettings writer(csUpper);
    EXPECT_EQ(FormatSQLText(QStringLiteral("select a from t; delete from u")),
              QStringLiteral("SELECT [a]\r\nFROM   [t];\r\n\r\nDELETE FROM\r\n  [u];\r\n\r\n"));
    // The grammar wants at least one statement.
    EXPECT_THROW(FormatSQLText(QString()), Exception);
    const QString message = exceptionMessage([] { FormatSQLText(QStringLiteral("select from")); });
    EXPECT_TRUE(message.contains(QLatin1String("****"))) << message.toStdString();
    EXPECT_FALSE(message.startsWith(QLatin1String("Parsing")));
}

TEST(SqlParserTools, AddStatementTerminator)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", ";"}, {"select 1", "select 1;"}, {"select 1;", "select 1;"}, {"select 1; ", "select 1; ;"}};
    for (const auto &[text, result] : cases)
        EXPECT_EQ(AddStatementTerminator(QString::fromUtf8(text)), QString::fromUtf8(result)) << text;
}

TEST(SqlParserTools, PostProcessBuilderOutputDropsSchemasOfQualifiedStars)
{
    ScopedWriterSettings writer(csUpper);
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(
        QStringLiteral("select main.t.*, aux.u.* from main.t, aux.u"));
    EXPECT_EQ(parser->PostProcessBuilderOutput(),
              QStringLiteral("SELECT \r\n       [t].*, \r\n       [u].*\r\nFROM   [main].[t],"
                             "\r\n       [aux].[u];\r\n\r\n"));
    // The cached parser still holds the text it was asked for.
    EXPECT_EQ(parser->GetSQL(), QStringLiteral("select main.t.*, aux.u.* from main.t, aux.u"));
    EXPECT_EQ(TSQLiteParser::GetParser(QStringLiteral("select a from t"))->PostProcessBuilderOutput(),
              QStringLiteral("SELECT [a]\r\nFROM   [t];\r\n\r\n"));
}

TEST(SqlParserTools, PrimaryKeyColumns)
{
    const std::pair<const char *, const char *> cases[] = {
        {"create table t (id integer primary key, b)", "id"},
        {"create table t ([my id] integer primary key, b)", "[my id]"},
        {"create table t (a, [b c], primary key (a, [b c]))", "a;[b c]"},
        {"create table t (a, b)", ""},
        {"select 1", ""},
    };
    for (const auto &[sql, keys] : cases)
        EXPECT_EQ(TSQLiteParser::GetParser(QString::fromUtf8(sql))->GetPrimaryKeyColumns(),
                  QString::fromUtf8(keys))
            << sql;
}

TEST(SqlParserTools, ExtensionsLoadedByTheText)
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(QStringLiteral(
        "select load_extension('./it''s.so'), \"LOAD_EXTENSION\"('b.so', 'init_b'), "
        "load_extension('./it''s.so'), load_extension(:name), load_extension('c.so', 'x' || 'y')"));
    EXPECT_TRUE(parser->IsLoadExtension());
    std::vector<TLoadExtensionCall> extensions{{QStringLiteral("b.so"), QStringLiteral("init_b")}};
    parser->GetExtensionInfo(extensions);
    ASSERT_EQ(extensions.size(), 3u);
    EXPECT_EQ(extensions[1].FileName, QStringLiteral("./it's.so"));
    EXPECT_TRUE(extensions[1].EntryPoint.isEmpty());
    EXPECT_EQ(extensions[2].FileName, QStringLiteral("c.so"));
    EXPECT_TRUE(extensions[2].EntryPoint.isEmpty());

    EXPECT_FALSE(TSQLiteParser::GetParser(QStringLiteral("select 'load_extension'"))->IsLoadExtension());

    // Each "file|entry point".
    const std::pair<const char *, QStringList> cases[] = {
        {"select load_extension('a.so')", {"a.so|"}},
        {"SELECT Load_Extension('it''s.so', 'Entry')", {"it's.so|Entry"}},
        {"select load_extension('a.so', 'e'), \"load_extension\"('b.so'); select load_extension('a.so', 'e')",
         {"a.so|e", "b.so|"}},
        {"select load_extension('a.so', 'e' || 'x')", {"a.so|"}},
        {"select load_extension(:file), load_extension", {}},
        // A literal, and a qualified name, which SQLite does not take as a call.
        {"select 'load_extension(''a.so'')', x.load_extension('a.so') from x", {}},
        {"select load_extension('a.so'", {"a.so|"}},
        // A call cut short by the end of the text adds nothing.
        {"select load_extension(", {}},
    };
    for (const auto &[sql, expected] : cases) {
        std::vector<TLoadExtensionCall> calls;
        TSQLiteParser::GetParser(QString::fromUtf8(sql))->GetExtensionInfo(calls);
        QStringList rows;
        for (const TLoadExtensionCall &call : calls)
            rows << call.FileName + u'|' + call.EntryPoint;
        EXPECT_EQ(rows, expected) << sql;
    }
}

TEST(SqlParserTools, FriendlyErrorMessageKeepsTheLastFifteenLinesUpToTheMarker)
{
    // A text that does not parse is parsed again as its rejoined tokens, 21 to a line: this
    // one gives 20 lines before the faulty end.
    QString sql = QStringLiteral("select ");
    for (int i = 0; i < 210; ++i)
        sql += QStringLiteral("%1, ").arg(i);
    sql += QStringLiteral("from");
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(sql);
    ASSERT_FALSE(parser->GetSuccessful());
    const QStringList lines = parser->GetFriendlyErrorMessage().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 16); // 15 lines, each ended by a line break
    EXPECT_TRUE(lines.at(14).startsWith(QLatin1String("****")));
    EXPECT_TRUE(lines.at(15).isEmpty());
}
