// Text searches with the letter case SQL gives names: ASCII letters folded, nothing else.
#include "Vmx.AsciiCase.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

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

// Long texts are searched several characters at a time: a word found at any place, either case
// of each letter, near misses and the text's last places included, is found exactly where
// a comparison of every place finds it.
TEST(AsciiCase, ContainsTextAgreesWithEveryPlaceCompared)
{
    const unsigned seed = 20261215u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Letters of the words in both cases, their neighbours in the case bit's other half, and
    // characters that fold to an ASCII letter in Unicode but not in SQL.
    const char16_t alphabet[] = {u'k', u'K', u'e', u'E', u'y', u'Y', u'_', u'\x7f', u'@', u'[',
                                 u'{', u' ', u'\u212A', u'\u014B', u'\u016B', u'i', u'I', u'c', u'C'};
    const char *const words[] = {"key", "ke", "k", "_key", "icu_", "y_e", "eeke"};
    const auto reference = [](QStringView text, QLatin1StringView word) {
        for (qsizetype i = 0; i + word.size() <= text.size(); ++i) {
            qsizetype k = 0;
            while (k < word.size() && vmx::AsciiLower(text[i + k].unicode()) == vmx::AsciiLower(char16_t(word[k].unicode())))
                ++k;
            if (k == word.size())
                return true;
        }
        return false;
    };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text(qsizetype(random() % 41), Qt::Uninitialized);
        for (QChar &c : text)
            c = QChar(alphabet[random() % std::size(alphabet)]);
        const QLatin1StringView word(words[random() % std::size(words)]);
        const bool expected = reference(text, word);
        found += expected;
        ASSERT_EQ(ContainsTextAscii(text, word), expected) << qPrintable(text) << " / " << word.data();
    }
    // Both answers were given many times.
    EXPECT_GT(found, 2000);
    EXPECT_LT(found, 18000);
}
