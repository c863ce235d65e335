/*
 * Checks the process-wide keyword list: its built-in content, case-insensitive lookup, and
 * replacement by another list. Tests that change the list hold a guard that reloads the defaults
 * on exit, so the order of tests does not matter.
 */
#include "Vmx.SQLKeywords.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {
// Puts the built-in list back whatever a test did to the process-wide one.
struct KeywordsGuard
{
    ~KeywordsGuard() { LoadDefaultKeywords(); }
};
} // namespace

TEST(SQLKeywords, BuiltInList)
{
    KeywordsGuard guard;
    LoadDefaultKeywords();
    EXPECT_EQ(SQLKeywords().Count(), 147);
    EXPECT_EQ(SQLKeywords().Words().first(), QStringLiteral("ABORT"));
    EXPECT_EQ(SQLKeywords().Words().last(), QStringLiteral("WITHOUT"));
    EXPECT_TRUE(SQLKeywords().CommaText().startsWith(QStringLiteral("ABORT,ACTION,ADD,")));
    for (const char *w : {"ABORT", "abort", "AbOrT", "current_timestamp", "Without"})
        EXPECT_TRUE(IsSQLKeyword(QString::fromLatin1(w))) << w;
    for (const char *w : {"ROWID", "", "ABORTS", "ABOR", "main"})
        EXPECT_FALSE(IsSQLKeyword(QString::fromLatin1(w))) << w;
    // Only ASCII letters fold: a dotless i is not an I.
    EXPECT_FALSE(IsSQLKeyword(QString::fromUtf8("\xC4\xB1N")));
}

TEST(SQLKeywords, SortedWithoutCaseDuplicates)
{
    KeywordsGuard guard;
    // Six words become four. The first spelling of a duplicate stays, so Alpha beats ALPHA and
    // beta beats BETA, while Beta_ is a different word. Assign replaces the list, which is why
    // "abort" is no keyword until the defaults return.
    SQLKeywords().Assign({QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("ALPHA"),
                          QStringLiteral("beta"), QStringLiteral("Beta_"), QStringLiteral("BETA")});
    EXPECT_EQ(SQLKeywords().Words(),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Beta_"),
                           QStringLiteral("zeta")}));
    EXPECT_FALSE(IsSQLKeyword(QStringLiteral("abort")));
    LoadDefaultKeywords();
    EXPECT_EQ(SQLKeywords().Count(), 147);
}
