// What the SQL tab hands SQLite of a script is what SQLite reads there: generated scripts with
// spaces of Unicode and vertical tabs in every kind of place are cut as Execute SQL cuts the
// whole text, and as Execute current statement cuts the statement a caret at every position
// finds, and SQLite judges each cut: a statement handed alone must read as SQLite reads the
// script from its start (the same statement up to the same end, or the same refusal), and what
// the run leaves out must be nothing to SQLite (blanks, comments, empty statements).
//
// A fixed seed runs in every build. For a longer run with another seed:
//   TAVIRO_SCRIPT_ITEMS_SEED=7 TAVIRO_SCRIPT_ITEMS_COUNT=2000 taviro_core_tests
//     --gtest_filter='ScriptItemsAgreement.*'
#include "../sql/ScriptMaker.h"
#include "../sql/SqliteCheck.h"
#include "TestSupport.h"

#include "Taviro.SQLScript.h"
#include "Vmx.Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace taviro;

namespace {

using testing_sql::SqliteCheck;

// Blanks, comments and empty statements only, as SQLite reads the text.
bool readsAsNothing(SqliteCheck &sqlite, const QString &text)
{
    const SqliteCheck::Reading reading = sqlite.FirstStatement(text);
    return reading.error.isEmpty() && !reading.statement;
}

std::string shown(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c != u' ' && (c.unicode() < 32 || (c.unicode() >= 0x7F && c.unicode() < 0xA1) || c.isSpace() || c.unicode() == 0xFEFF)
                   ? QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                   : QString(c);
    return out.toStdString();
}

// What is wrong with the items a run hands SQLite of script[From, To), placed in the script;
// empty when nothing.
std::string judge(SqliteCheck &sqlite, const QString &script, qsizetype from, qsizetype to,
                  const std::vector<TScriptItem> &items)
{
    qsizetype done = from;
    for (const TScriptItem &item : items) {
        const QString left = script.mid(done, item.Start - done);
        if (!readsAsNothing(sqlite, left))
            return "left out, though SQLite reads it: [" + shown(left) + "]";
        const QString handed = script.mid(item.Start, item.Length);
        done = item.Start + item.Length;
        const SqliteCheck::Reading alone = sqlite.FirstStatement(handed);
        const SqliteCheck::Reading inScript = sqlite.FirstStatement(script.mid(item.Start));
        // An item SQLite reads as nothing runs nothing; the script read on from there goes on
        // to the next item, judged in its turn.
        const bool runsNothing = alone.error.isEmpty() && !alone.statement;
        if (!runsNothing && (!alone.error.isEmpty() || !inScript.error.isEmpty())) {
            if (alone.error != inScript.error)
                return "handed [" + shown(handed) + "]: SQLite says \"" + alone.error.toStdString()
                       + "\", in the script \"" + inScript.error.toStdString() + "\"";
        } else if (!runsNothing) {
            // A last statement without ";" takes the blanks and comments after it: its ends may
            // differ by nothing SQLite reads.
            const qsizetype first = std::min(alone.end, inScript.end);
            const QString apart = script.mid(item.Start + first, std::max(alone.end, inScript.end) - first);
            if (inScript.statement && readsAsNothing(sqlite, apart) && readsAsNothing(sqlite, handed.mid(alone.end)))
                continue;
            return "handed [" + shown(handed) + "]: SQLite reads " + std::to_string(alone.end)
                   + " characters of it as its statement, " + std::to_string(inScript.end) + " in the script";
        }
    }
    const QString left = script.mid(done, to - done);
    if (!readsAsNothing(sqlite, left))
        return "left out at the end, though SQLite reads it: [" + shown(left) + "]";
    return {};
}

} // namespace

TEST(ScriptItemsAgreement, WhatARunHandsSqliteIsWhatSqliteReadsThere)
{
    const quint64 seed = testing_support::envNumber("TAVIRO_SCRIPT_ITEMS_SEED", 93);
    const int count = int(testing_support::envNumber("TAVIRO_SCRIPT_ITEMS_COUNT", 120));
    std::printf("script items agreement: seed %llu, %d scripts\n", static_cast<unsigned long long>(seed), count);
    SqliteCheck sqlite;
    ASSERT_EQ(sqlite.Exec(QString::fromUtf8(testing_sql::kSchema)), QString());
    testing_sql::ScriptMaker maker(seed, true);
    int runs = 0, wrongRuns = 0, carets = 0, wrongCarets = 0, refused = 0;
    int told = 0;
    const auto tell = [&](const QString &script, const std::string &what) {
        if (++told <= 5)
            ADD_FAILURE() << what << "\nscript: " << shown(script);
    };
    for (int round = 0; round < count; ++round) {
        std::vector<qsizetype> codeStarts;
        const QString script = maker.Script(codeStarts);
        SCOPED_TRACE(QStringLiteral("seed %1, script %2").arg(seed).arg(round).toStdString());
        std::vector<qsizetype> ends;
        if (!sqlite.StatementEnds(script, ends).isEmpty())
            ++refused;

        // Execute SQL on the whole text.
        ++runs;
        if (const std::string wrong = judge(sqlite, script, 0, script.size(), SplitScriptItems(script)); !wrong.empty()) {
            ++wrongRuns;
            tell(script, "Execute SQL: " + wrong);
        }

        // Execute current statement at every caret: the statement found, then cut as a run cuts.
        for (qsizetype caret = 0; caret <= script.size(); ++caret) {
            const vmx::TStatementRange found = vmx::CurrentStatementRange(script, caret);
            if (found.End <= found.Start)
                continue;
            ++carets;
            std::vector<TScriptItem> items = SplitScriptItems(script.mid(found.Start, found.End - found.Start));
            for (TScriptItem &item : items)
                item.Start += found.Start;
            if (const std::string wrong = judge(sqlite, script, found.Start, found.End, items); !wrong.empty()) {
                ++wrongCarets;
                tell(script, "Execute current statement, caret " + std::to_string(caret) + ": " + wrong);
            }
        }
    }
    std::printf("script items agreement: %d runs, %d handed SQLite another text; %d carets, %d handed SQLite "
                "another text; %d scripts SQLite refuses somewhere\n",
                runs, wrongRuns, carets, wrongCarets, refused);
    EXPECT_EQ(wrongRuns, 0);
    EXPECT_EQ(wrongCarets, 0);
    EXPECT_GT(refused, 0) << "the generator put no space of Unicode where SQLite reads it";
    EXPECT_LT(refused, count) << "the generator wrote no script SQLite reads whole";
}
