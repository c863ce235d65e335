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
#include "ScriptMaker.h"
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
using testing_sql::ScriptMaker;
using testing_sql::kByteOrderMark;
using testing_sql::kSchema;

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
