// Where a statement ends is SQLite's to say: generated scripts are cut by the program and by the
// loaded library (the tails sqlite3_prepare16_v2 leaves), and the statements must be the same,
// whole or read in small chunks; the current-statement finder must give SQLite's statement at
// every caret position. The scripts hold trigger bodies whose commands end in keyword-named
// columns and aliases, CASE ... END, every comment form, strings and names holding ";" and
// comment marks, "//" divisions, Tcl-style parameters, virtual tables with ";" in their
// arguments, CR LF and lone CR line ends, and now and then a last statement without ";".
//
// A fixed seed runs in every build. For a longer run with another seed:
//   TAVIRO_SPLIT_AGREEMENT_SEED=7 TAVIRO_SPLIT_AGREEMENT_COUNT=20000 vmx_sql_tests
//     --gtest_filter='SplitterAgreement.*'
#include "SqliteCheck.h"
#include "TestSupport.h"

#include "Taviro.Tools.Script.h"
#include "Vmx.System.Encoding.h"
#include "Vmx.Tokenizer.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace vmx;

namespace {

using testing_support::envNumber;

const char *const kSchema = "create table e(id integer primary key, note, \"end\", \"begin\", \"case\", \"x;y\", "
                            "\"a/*b\", \"c--d\");"
                            "create table u(x, id, note, \"end\", \"begin\", \"case\", \"x;y\", \"a/*b\", \"c--d\");";

class ScriptMaker
{
public:
    explicit ScriptMaker(quint64 seed) : m_random(seed) {}

    // A script and, for each statement, where its first token starts.
    QString Script(std::vector<qsizetype> &codeStarts)
    {
        codeStarts.clear();
        QString script = chance(50) ? gap() : QString();
        const int count = 1 + pick(5);
        for (int k = 0; k < count; ++k) {
            codeStarts.push_back(script.size());
            script += statement();
            const bool last = k + 1 == count;
            if (!last || !chance(25))
                script += space() + u';';
            if (!last || chance(50))
                script += gap();
        }
        if (chance(10))
            script += QStringLiteral(" /* left open; select 1;");
        return script;
    }

private:
    int pick(int n) { return int(m_random() % quint64(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <size_t N>
    QString oneOf(const char *const (&items)[N])
    {
        return QString::fromUtf8(items[pick(int(N))]);
    }

    QString lineEnd() { return oneOf({"\n", "\r\n", "\r"}); }
    QString space() { return oneOf({" ", "  ", "\t", "\n", "\r\n", "\r", "", " /* ; */ ", "--;\n"}); }

    // What may stand between statements: blanks, comments of every form, empty statements.
    QString gap()
    {
        QString out;
        for (int k = pick(4); k >= 0; --k)
            out += oneOf({" ", "\n", "\r\n", "\r", "\t", "-- note; 'x\n", "-- a\r; select 9; -- still comment\r\n",
                          "/* ; -- ' \" */", "/**/", ";", " ; ", "/* end; */\r", "--\n", "/*/ ;*/"});
        return out;
    }

    QString literal()
    {
        return oneOf({"'a;b'", "'it''s; --'", "'/* x'", "'x */ y'", "''", "'\xC3\xA9;\xF0\x9F\x98\x80'", "42", "-7",
                      "3.5e2", "x'0a3B'", "NULL", "'end'", "'--'", "'\r\n;'", "'case when'"});
    }

    // A column of e as a plain select reads it, or as a trigger body reads it (prefix "new." or
    // "old.").
    QString column(const QString &prefix)
    {
        const QString name = oneOf({"note", "end", "begin", "\"case\"", "\"x;y\"", "[a/*b]", "`c--d`", "\"end\"",
                                    "[end]", "id", "END", "Begin"});
        return prefix + name;
    }

    QString expr(const QString &prefix, int depth = 0)
    {
        const int kind = depth > 2 ? pick(2) : pick(10);
        switch (kind) {
        case 0:
            return literal();
        case 1:
            return column(prefix);
        case 2:
            return expr(prefix, depth + 1) + oneOf({" + ", " - ", " || ", " / ", "//*c*/", " * ", " = ", " and "})
                   + expr(prefix, depth + 1);
        case 3:
            return u'(' + expr(prefix, depth + 1) + u')';
        case 4:
            return QStringLiteral("case when ") + expr(prefix, depth + 1) + QStringLiteral(" then ")
                   + expr(prefix, depth + 1) + (chance(50) ? QStringLiteral(" else ") + expr(prefix, depth + 1) : QString())
                   + oneOf({" end", " END", "\nend", " End"});
        case 5:
            return QStringLiteral("case ") + column(prefix) + QStringLiteral(" when ") + literal()
                   + QStringLiteral(" then ") + expr(prefix, depth + 1) + QStringLiteral(" end");
        case 6: // parameters; a trigger may hold none
            if (!prefix.isEmpty())
                return literal();
            return oneOf({"@p(a;b)", "$v::w(1;'x')", ":name", "?", "?3", "@q", "$r(;)"});
        case 7:
            return QStringLiteral("abs(") + expr(prefix, depth + 1) + u')';
        case 8:
            return expr(prefix, depth + 1) + space() + oneOf({"/", "//**/", "/ /* ; */"}) + space() + QStringLiteral("2");
        default:
            return column(prefix) + QStringLiteral(" is not null");
        }
    }

    // A command that may stand in a trigger body (prefix "new." or "old.") or alone ("").
    QString command(const QString &prefix)
    {
        switch (pick(6)) {
        case 0:
            return QStringLiteral("select ") + expr(prefix) + oneOf({" as end", " end", " as \"end\"", "", " as begin"})
                   + (prefix.isEmpty() ? QStringLiteral(" from e") : QString());
        case 1:
            return QStringLiteral("insert into u(x) select ") + expr(prefix) + QStringLiteral(" from e");
        case 2:
            return QStringLiteral("update e set note = ") + expr(prefix)
                   + (chance(50) ? QStringLiteral(", end = ") + expr(prefix) : QString());
        case 3:
            return QStringLiteral("delete from u where x = ") + expr(prefix);
        case 4:
            return QStringLiteral("update e set note = ") + column(prefix);
        default:
            return QStringLiteral("select note from e where id = ") + column(prefix);
        }
    }

    QString trigger()
    {
        const int event = pick(3);
        const QString prefix = event == 1 ? QStringLiteral("old.") : QStringLiteral("new.");
        QString out = oneOf({"", "", "explain ", "explain query plan ", "EXPLAIN\r\n"});
        out += oneOf({"create trigger ", "CREATE TEMP TRIGGER ", "create temporary trigger ",
                      "create trigger if not exists "});
        out += QStringLiteral("tr%1 ").arg(++m_triggers);
        out += oneOf({"before ", "after "});
        out += event == 0 ? QStringLiteral("insert") : event == 1 ? QStringLiteral("delete") : QStringLiteral("update of note");
        out += QStringLiteral(" on e") + (chance(50) ? QStringLiteral(" for each row") : QString());
        if (chance(40))
            out += QStringLiteral(" when ") + expr(prefix);
        out += space() + QStringLiteral(" begin") + space() + u' ';
        for (int k = pick(4); k >= 0; --k)
            out += command(prefix) + space() + u';' + oneOf({" ", "\n", "\r", "\r\n", " -- end;\n", " /* end; */ ", ""});
        out += oneOf({"end", "END", "End"});
        return out;
    }

    QString statement()
    {
        switch (pick(8)) {
        case 0:
        case 1:
            return trigger();
        case 2:
            return QStringLiteral("create virtual table if not exists v%1 using m").arg(++m_tables)
                   + oneOf({"(a; b)", "(x, '(;'; (y;z))", "", "(k = 'v;w', ;)"});
        case 3:
            return QStringLiteral("explain query plan ") + command(QString());
        default:
            return command(QString());
        }
    }

    std::mt19937_64 m_random;
    int m_triggers = 0;
    int m_tables = 0;
};

// An end as the splitters give it: after its ";", or at the end of the text for a last
// statement that has none.
qsizetype normalEnd(const QString &text, qsizetype end)
{
    return end > 0 && text.at(end - 1) == u';' ? end : text.size();
}

bool holdsCode(QStringView text)
{
    TTokenizer tokenizer;
    tokenizer.SetText(text.toString());
    for (int k = 0; k < tokenizer.TokenCount(); ++k)
        if (tokenizer.GetTokens(k)->FTokenType != TTokenType::ttSemicolon)
            return true;
    return false;
}

// A statement's tokens joined by blanks, without the empty statements before it.
QString tokensOf(QStringView text)
{
    TTokenizer tokenizer;
    tokenizer.SetText(text.toString());
    QStringList tokens;
    for (int k = 0; k < tokenizer.TokenCount(); ++k)
        if (!tokens.isEmpty() || tokenizer.GetTokens(k)->FTokenType != TTokenType::ttSemicolon)
            tokens << tokenizer.GetTokens(k)->FValue;
    return tokens.join(u' ');
}

} // namespace

TEST(SplitterAgreement, StatementsEndWhereSqliteEndsThem)
{
    const quint64 seed = envNumber("TAVIRO_SPLIT_AGREEMENT_SEED", 93);
    const int count = int(envNumber("TAVIRO_SPLIT_AGREEMENT_COUNT", 150));
    std::printf("splitter agreement: seed %llu, %d scripts\n", static_cast<unsigned long long>(seed), count);
    testing_sql::SqliteCheck sqlite;
    ASSERT_EQ(sqlite.Exec(QString::fromUtf8(kSchema)), QString());
    ScriptMaker maker(seed);
    std::mt19937 chunks{unsigned(seed)};
    for (int round = 0; round < count; ++round) {
        std::vector<qsizetype> codeStarts;
        const QString script = maker.Script(codeStarts);
        SCOPED_TRACE(QStringLiteral("seed %1, script %2:\n%3").arg(seed).arg(round).arg(script).toStdString());
        std::vector<qsizetype> expected;
        ASSERT_EQ(sqlite.StatementEnds(script, expected), QString()) << "the generator wrote SQL SQLite refuses";
        ASSERT_EQ(expected.size(), codeStarts.size()) << "the generator's statements are not SQLite's";
        for (qsizetype &end : expected)
            end = normalEnd(script, end);

        // The whole text.
        std::vector<qsizetype> ends;
        for (const TStatementRange &range : SplitSQLStatementRanges(script))
            if (holdsCode(QStringView(script).mid(range.Start, range.End - range.Start)))
                ends.push_back(normalEnd(script, range.End));
        ASSERT_EQ(ends, expected);
        EXPECT_EQ(StatementCount(script), int(expected.size()));

        // Read in chunks, as a large script file is.
        QStringList sqliteStatements;
        for (size_t k = 0; k < expected.size(); ++k) {
            const qsizetype from = k ? expected[k - 1] : 0;
            sqliteStatements << tokensOf(QStringView(script).mid(from, expected[k] - from));
        }
        QByteArray bytes = script.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TSQLScriptPasses passes(buffer, TEncoding::UTF8(), ScriptCheckLimits{0, 8 + int(chunks() % 40)});
        QStringList passed, statements;
        while (passes.Next(statements))
            for (const QString &statement : statements)
                if (holdsCode(statement))
                    passed << tokensOf(statement);
        ASSERT_EQ(passed.join(QStringLiteral("\n----\n")).toStdString(), sqliteStatements.join(QStringLiteral("\n----\n")).toStdString())
            << "read in chunks";

        // The statement found at every caret position: the one the caret stands in, between
        // two the one before or after, after the last the last.
        for (qsizetype caret = 0; caret <= script.size(); ++caret) {
            const TStatementRange found = CurrentStatementRange(script, caret);
            const auto at = std::find(expected.begin(), expected.end(), normalEnd(script, found.End));
            ASSERT_TRUE(found.End > found.Start && at != expected.end()) << "caret " << caret << ": no statement of SQLite's";
            const qsizetype k = at - expected.begin();
            const auto inside = [&](qsizetype j) { return codeStarts[size_t(j)] < caret && caret < expected[size_t(j)]; };
            qsizetype before = -1; // the last statement whose code starts before the caret
            while (before + 1 < qsizetype(expected.size()) && codeStarts[size_t(before + 1)] < caret)
                ++before;
            if (before >= 0 && inside(before))
                ASSERT_EQ(k, before) << "caret " << caret << " inside a statement";
            else if (before < 0)
                ASSERT_EQ(k, 0) << "caret " << caret << " before the first statement";
            else if (before + 1 == qsizetype(expected.size()))
                ASSERT_EQ(k, before) << "caret " << caret << " after the last statement";
            else
                ASSERT_TRUE(k == before || k == before + 1) << "caret " << caret << " between statements";
        }
    }
}
