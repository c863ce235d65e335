// Where a statement ends is SQLite's to say: generated scripts are cut by the program and by the
// loaded library (the tails sqlite3_prepare16_v2 leaves), and the statements must be the same,
// whole or read in small chunks; the current-statement finder must give SQLite's statement at
// every caret position. The scripts hold trigger bodies whose commands end in keyword-named
// columns and aliases, CASE ... END, every comment form, strings and names holding ";" and
// comment marks, "//" divisions, Tcl-style parameters, virtual tables with ";" in their
// arguments, CR LF and lone CR line ends, doubled and empty statements at line ends, byte-order
// marks between tokens and inside names and strings, and now and then a last statement without
// ";". Now and then a NUL stands somewhere: SQLite stops reading there, so such a script is
// refused whole, naming the NUL's line.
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

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

using namespace vmx;

namespace {

using testing_support::envNumber;

constexpr char16_t kByteOrderMark = 0xFEFF;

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
        if (chance(10))
            script.prepend(QChar(kByteOrderMark));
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

    // A position of the script where a NUL is put, or -1.
    qsizetype NulAt(const QString &script) { return chance(5) ? pick(int(script.size())) : -1; }

private:
    int pick(int n) { return int(m_random() % quint64(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <size_t N>
    QString oneOf(const char *const (&items)[N])
    {
        return QString::fromUtf8(items[pick(int(N))]);
    }

    QString lineEnd() { return oneOf({"\n", "\r\n", "\r"}); }
    // A byte-order mark stands only where a token may begin: right after a name or a number it
    // would be part of it, as every character beyond ASCII.
    QString space()
    {
        return oneOf({" ", "  ", "\t", "\n", "\r\n", "\r", "", " /* ; */ ", "--;\n", " \xEF\xBB\xBF", "\n\xEF\xBB\xBF\xEF\xBB\xBF "});
    }

    // What may stand between statements: blanks, comments of every form, empty statements
    // (doubled ";" at a line's end among them), byte-order marks.
    QString gap()
    {
        QString out;
        for (int k = pick(4); k >= 0; --k)
            out += oneOf({" ", "\n", "\r\n", "\r", "\t", "-- note; 'x\n", "-- a\r; select 9; -- still comment\r\n",
                          "/* ; -- ' \" */", "/**/", ";", " ; ", "/* end; */\r", "--\n", "/*/ ;*/", ";\n", ";;\r\n",
                          "; ;\n", ";\t;\n", "; /* x */ ;\n", ";; -- c\n", ";;;\r", "\xEF\xBB\xBF", "\n\xEF\xBB\xBF"});
        return out;
    }

    QString literal()
    {
        return oneOf({"'a;b'", "'it''s; --'", "'/* x'", "'x */ y'", "''", "'\xC3\xA9;\xF0\x9F\x98\x80'", "42", "-7",
                      "3.5e2", "x'0a3B'", "NULL", "'end'", "'--'", "'\r\n;'", "'case when'", "'\xEF\xBB\xBF;end'"});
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
            return QStringLiteral("select ") + expr(prefix)
                   + oneOf({" as end", " end", " as \"end\"", "", " as begin", " as \"\xEF\xBB\xBF;end\"", " as b\xEF\xBB\xBF"})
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
            out += command(prefix) + space() + u';'
                   + oneOf({" ", "\n", "\r", "\r\n", " -- end;\n", " /* end; */ ", "", "\xEF\xBB\xBF", "\n\xEF\xBB\xBF"});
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

// The statement SQLite's reading gives a caret: the one it stands in; the one whose ";" stands
// before it on its line with nothing but blanks, comments and empty statements after it (up to
// the line's end unless the caret stands right after the ";"); between two others, the one
// below; before the first, the first; after the last, the last. Lines end at line feeds, as in
// the editor.
qsizetype expectedAtCaret(const QString &script, const std::vector<qsizetype> &codeStarts,
                          const std::vector<qsizetype> &ends, qsizetype caret)
{
    const qsizetype count = qsizetype(ends.size());
    qsizetype before = -1; // the last statement whose code starts before the caret
    while (before + 1 < count && codeStarts[size_t(before + 1)] < caret)
        ++before;
    if (before >= 0 && caret < ends[size_t(before)])
        return before;
    const qsizetype lineStart = caret > 0 ? script.lastIndexOf(u'\n', caret - 1) + 1 : 0;
    qsizetype lineEnd = script.indexOf(u'\n', caret);
    if (lineEnd < 0)
        lineEnd = script.size();
    if (before >= 0 && script.at(ends[size_t(before)] - 1) == u';' && ends[size_t(before)] - 1 >= lineStart) {
        const bool nextOnLine = before + 1 < count && codeStarts[size_t(before + 1)] < lineEnd;
        if (caret == ends[size_t(before)] || !nextOnLine)
            return before;
    }
    if (before < 0)
        return 0;
    return before + 1 < count ? before + 1 : before;
}

// How many of the two lists' entries the other lacks.
template <class T>
int differing(std::vector<T> a, std::vector<T> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<T> apart;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(apart));
    return int(apart.size());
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
    int carets = 0, wrongCarets = 0, statements = 0, wrongStatements = 0, wrongChunked = 0, refused = 0;
    // The first few disagreements are told in full; the figures tell the rest.
    int told = 0;
    const auto tell = [&](const QString &script, const std::string &what) {
        if (++told <= 5)
            ADD_FAILURE() << what << "\nscript:\n" << script.toStdString();
    };
    for (int round = 0; round < count; ++round) {
        std::vector<qsizetype> codeStarts;
        QString script = maker.Script(codeStarts);
        SCOPED_TRACE(QStringLiteral("seed %1, script %2").arg(seed).arg(round).toStdString());

        // A NUL: SQLite would read up to it only, so the script is refused, naming its line.
        if (const qsizetype nul = maker.NulAt(script); nul >= 0) {
            script[nul] = QChar(0);
            std::vector<qsizetype> read;
            sqlite.StatementEnds(script, read);
            ASSERT_TRUE(read.empty() || read.back() <= nul) << "SQLite read past a NUL";
            ASSERT_EQ(FirstNulPosition(script), script.indexOf(QChar(0)));
            const QString line = QStringLiteral("line %1,").arg(script.left(script.indexOf(QChar(0))).count(u'\n') + 1);
            EXPECT_TRUE(NulRefusalMessage(script, FirstNulPosition(script)).contains(line)) << line.toStdString();
            ++refused;
            continue;
        }

        std::vector<qsizetype> expected;
        ASSERT_EQ(sqlite.StatementEnds(script, expected), QString())
            << "the generator wrote SQL SQLite refuses:\n" << script.toStdString();
        ASSERT_EQ(expected.size(), codeStarts.size()) << "the generator's statements are not SQLite's:\n"
                                                     << script.toStdString();
        for (qsizetype &end : expected)
            end = normalEnd(script, end);
        statements += int(expected.size());

        // The whole text.
        std::vector<qsizetype> ends;
        for (const TStatementRange &range : SplitSQLStatementRanges(script))
            if (holdsCode(QStringView(script).mid(range.Start, range.End - range.Start)))
                ends.push_back(normalEnd(script, range.End));
        if (const int apart = differing(ends, expected); apart > 0) {
            wrongStatements += apart;
            std::string list;
            for (qsizetype e : ends)
                list += " " + std::to_string(e);
            list += " / SQLite's:";
            for (qsizetype e : expected)
                list += " " + std::to_string(e);
            tell(script, "statement ends differ from SQLite's:" + list);
        }
        EXPECT_EQ(StatementCount(script), int(ends.size()));

        // Read in chunks, as a large script file is.
        std::vector<QString> sqliteStatements;
        for (size_t k = 0; k < expected.size(); ++k) {
            const qsizetype from = k ? expected[k - 1] : 0;
            sqliteStatements.push_back(tokensOf(QStringView(script).mid(from, expected[k] - from)));
        }
        QByteArray bytes = script.toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TSQLScriptPasses passes(buffer, TEncoding::UTF8(), ScriptCheckLimits{0, 8 + int(chunks() % 40)});
        std::vector<QString> passed;
        QStringList pass;
        while (passes.Next(pass))
            for (const QString &statement : pass)
                if (holdsCode(statement))
                    passed.push_back(tokensOf(statement));
        if (const int apart = differing(passed, sqliteStatements); apart > 0) {
            wrongChunked += apart;
            tell(script, "statements read in chunks differ from SQLite's");
        }

        // The statement found at every caret position.
        for (qsizetype caret = 0; caret <= script.size(); ++caret) {
            ++carets;
            const TStatementRange found = CurrentStatementRange(script, caret);
            const auto at = std::find(expected.begin(), expected.end(), normalEnd(script, found.End));
            const qsizetype want = expectedAtCaret(script, codeStarts, expected, caret);
            if (found.End > found.Start && at != expected.end() && at - expected.begin() == want)
                continue;
            ++wrongCarets;
            tell(script, "caret " + std::to_string(caret) + ": not statement " + std::to_string(want + 1));
        }
    }
    std::printf("splitter agreement: %d statements, %d differ whole, %d read in chunks; %d carets, %d on another "
                "statement; %d scripts with a NUL refused\n",
                statements, wrongStatements, wrongChunked, carets, wrongCarets, refused);
    EXPECT_EQ(wrongStatements, 0);
    EXPECT_EQ(wrongChunked, 0);
    EXPECT_EQ(wrongCarets, 0);
    EXPECT_GT(refused, 0) << "the generator put no NUL anywhere";
}

// The caret at the end of a line whose statement ends in more than one ";", or in ";" and
// blanks, comments and empty statements: the statement that ";" ends, never the next line's.
TEST(SplitterAgreement, ACaretAfterEmptyStatementsOnItsLineTakesTheStatementBefore)
{
    const struct
    {
        const char *script;
        const char *caretAfter; // the caret stands after the first occurrence of this text
        const char *statement;
    } cases[] = {
        {"SELECT 1;;\nSELECT 2;", "SELECT 1;;", "SELECT 1;"},
        {"SELECT 1; ;\nSELECT 2;", "SELECT 1; ;", "SELECT 1;"},
        {"SELECT 1;;;\nSELECT 2;", "SELECT 1;;;", "SELECT 1;"},
        {"SELECT 1;\t;\nSELECT 2;", "SELECT 1;\t;", "SELECT 1;"},
        {"SELECT 1; /* x */ ;\nSELECT 2;", "SELECT 1; /* x */ ;", "SELECT 1;"},
        {"SELECT 1;; -- c\nSELECT 2;", "SELECT 1;; -- c", "SELECT 1;"},
        {"SELECT 1;;\r\nSELECT 2;", "SELECT 1;;\r", "SELECT 1;"},
        {"SELECT 1;;\r\nSELECT 2;", "SELECT 1;;", "SELECT 1;"},
        {"SELECT 1;\xEF\xBB\xBF;\nSELECT 2;", "SELECT 1;\xEF\xBB\xBF;", "SELECT 1;"},
        {"SELECT 1;;", "SELECT 1;", "SELECT 1;"},
        // A caret between the two: the ";" before it.
        {"SELECT 1;;\nSELECT 2;", "SELECT 1;", "SELECT 1;"},
        // Code after the empty statements on the line: the statement there.
        {"SELECT 1;; SELECT 2;", "SELECT 1;; ", "SELECT 2;"},
        // On the next line, that line's statement.
        {"SELECT 1;;\nSELECT 2;", "SELECT 1;;\n", "SELECT 2;"},
        // A blank line between two: the one below.
        {"SELECT 1;\n;\n\nSELECT 2;", "SELECT 1;\n;\n", "SELECT 2;"},
        {"SELECT 1;\n\n;\nSELECT 2;", "SELECT 1;\n", "SELECT 2;"},
        // In a trigger's body, the trigger; after it, the trigger.
        {"\xEF\xBB\xBF" "CREATE TRIGGER r AFTER INSERT ON t BEGIN\n DELETE FROM u;;\nEND;;\nSELECT 2;", "DELETE FROM u;",
         "CREATE TRIGGER r AFTER INSERT ON t BEGIN\n DELETE FROM u;;\nEND;"},
        {"SELECT 0;\xEF\xBB\xBF" "CREATE TRIGGER r AFTER INSERT ON t BEGIN\n DELETE FROM u;\n\xEF\xBB\xBF" "END;;\nSELECT 2;",
         "END;;", "CREATE TRIGGER r AFTER INSERT ON t BEGIN\n DELETE FROM u;\n\xEF\xBB\xBF" "END;"},
    };
    for (const auto &c : cases) {
        const QString script = QString::fromUtf8(c.script);
        const qsizetype caret = script.indexOf(QString::fromUtf8(c.caretAfter)) + QString::fromUtf8(c.caretAfter).size();
        SCOPED_TRACE(QStringLiteral("%1 | caret %2").arg(script).arg(caret).toStdString());
        const TStatementRange found = CurrentStatementRange(script, caret);
        EXPECT_EQ(script.mid(found.Start, found.End - found.Start).trimmed().remove(QChar(kByteOrderMark)).toStdString(),
                  QString::fromUtf8(c.statement).remove(QChar(kByteOrderMark)).toStdString());
    }
}
