// Text searches with the letter case SQL gives names: ASCII letters folded, nothing else.
#include "Vmx.AsciiCase.h"

#include <gtest/gtest.h>

using vmx::ContainsTextAscii;

TEST(AsciiCase, ContainsTextFoldsOnlyASCIILetters)
{
    const struct
    {
        QString text;
        const char *word;
        bool found;
    } cases[] = {
        {QStringLiteral("ATTACH 'a.db' AS b"), "attach", true},
        {QStringLiteral("select 1 -- DeTaCh"), "detach", true},  // at the very end
        {QStringLiteral("aattach"), "attach", true},             // a false start just before it
        {QStringLiteral("detac"), "detach", false},              // the text ends inside the word
        {QStringLiteral("INSERT INTO t VALUES ('att ach')"), "attach", false},
        {QStringLiteral("pragma \u212Aey = 'x'"), "key", false}, // the Kelvin sign is no K to SQLite
        {QStringLiteral("SELECT \u0130CU_LOAD_COLLAT\u0130ON('tr', 'x')"), "icu_load_collation", false},
        {QStringLiteral("\u00e9ncoding"), "encoding", false},
        {QString(), "key", false},
        {QStringLiteral("anything"), "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContainsTextAscii(c.text, QLatin1String(c.word)), c.found) << qPrintable(c.text) << " / " << c.word;
}
