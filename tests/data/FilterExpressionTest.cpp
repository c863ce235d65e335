// The filter language: scanner, precedence and values, error texts, and the LIKE matcher.
#include "Vmx.Data.Expr.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.Data.Like.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>

#include <chrono>

using namespace vmx;

namespace {

// Identifiers of a small record; brackets and quotes around a name are taken off.
class RecordExpr : public TDLExpr
{
public:
    RecordExpr()
    {
        values[QStringLiteral("a")] = TDLExprValue::fromInt(1);
        values[QStringLiteral("b")] = TDLExprValue::fromInt(2);
        values[QStringLiteral("x")] = TDLExprValue::fromInt(2);
        values[QStringLiteral("s")] = TDLExprValue::fromString(QStringLiteral("ABC"));
        values[QStringLiteral("u")] = TDLExprValue::fromString(QStringLiteral("Éa"));
        values[QStringLiteral("n")] = TDLExprValue::null();
        // Larger than 32 bits can hold, so a comparison that narrowed the value would show up.
        values[QStringLiteral("big")] = TDLExprValue::fromInt(9000000000);
        values[QStringLiteral("f")] = TDLExprValue::fromDouble(2.5);
        values[QStringLiteral("my field")] = TDLExprValue::fromInt(7);
        values[QStringLiteral("d")] =
            TDLExprValue::fromDateTime(*TryEncodeDateTime({2024, 1, 31, 12, 0, 0, 0}));
        // The lambda captures this, so a copied RecordExpr would go on reading the map and raising
        // the counter of the object it was copied from.
        OnGetIdentifier = [this](const QString &ident, TDLExprValue &value) {
            QString name = ident;
            // The name arrives as it was written, delimiters included, so [my field] and "my
            // field" must both be reduced to the key my field.
            if (name.startsWith(u'[') || name.startsWith(u'"'))
                name = name.mid(1, name.size() - 2);
            // Counts fetches by name. Tests use it to prove that a text with a syntax error reads
            // no identifier, and that bound identifiers do not come this way.
            ++lookups;
            // An unknown name yields a default value, which evaluates as NULL; the row "unknown IS
            // NULL" relies on it.
            value = values.value(name);
        };
    }

    // The result is compared as display text, so a single string column can expect numbers,
    // "True", "False" and "(null)" alike.
    QString eval(const QString &text)
    {
        SetExpression(text);
        return Execute().toDisplayText();
    }

    QHash<QString, TDLExprValue> values;
    int lookups = 0;
};

// Terminals of a text, as the scanner reads them.
std::vector<int> terminals(const QString &text)
{
    // Drives the scanner without the parser. The source text has to be in place before _Reset,
    // which starts the scan over.
    TDLExpr expr;
    TDLExprScanner &scanner = expr.GetScanner();
    scanner.SrcStream() = text;
    scanner._Reset();
    std::vector<int> result;
    // The bound keeps a scanner that never reports esEOF from hanging the test. The longest row
    // has 10 terminals, so 20 is enough.
    for (int i = 0; i < 20; ++i) {
        int sym = 0;
        scanner.Get(sym);
        if (sym == esEOF)
            break;
        result.push_back(sym);
    }
    return result;
}

} // namespace

TEST(FilterExpression, ScannerTable)
{
    struct Case
    {
        // UTF-16 literals let a row hold ü as a single character, whatever the narrow encoding is.
        const char16_t *text;
        std::vector<int> expected;
    };
    // Keywords are read in any case, but an exponent needs a capital E: "1e5" splits into the
    // integer 1 and the identifier e5. A string may run over a line feed but not over a carriage
    // return. A tab is a symbol the scanner does not know, not blank space. Text directly after a
    // closing bracket still belongs to the identifier, so "[ab]cd=1" has three terminals.
    const Case cases[] = {
        {u"1", {esInt}},
        {u"1.", {esFloat}},
        {u".5", {esFloat}},
        {u".", {esNoSym}},
        {u"1E5 1E+5 1.5E-2", {esFloat, esFloat, esFloat}},
        {u"1e5", {esInt, esIdent}},
        {u"1E", {esNoSym}},
        {u"1E+", {esNoSym}},
        {u"'it''s'", {esString}},
        {u"'a\nb'", {esString}},
        {u"'a\rb'", {esNoSym, esNoSym, esIdent, esNoSym}},
        {u"'open", {esNoSym}},
        {u"\"my field\"", {esIdent}},
        {u"\"\"", {esNoSym}},
        {u"\"a[b\"", {esNoSym, esNoSym}},
        {u"[my field] [abc", {esIdent, esIdent}},
        {u"[ab]cd=1", {esIdent, esEqual, esInt}},
        {u"[a b", {esNoSym}},
        {u"<> <= >= < > =", {esNotEqual, esLessEqual, esGreaterEqual, esLess, esGreater, esEqual}},
        {u"and Or iS nOT null LIKE between IN true FALSE",
         {esAnd, esOr, esIs, esNot, esNull, esLike, esBetween, esIn, esTrue, esFalse}},
        {u"_x!#$@\\]^`{}~ü9", {esIdent}},
        {u"a\tb", {esIdent, esNoSym, esIdent}},
        {u"% & : ; ? |", {esNoSym, esNoSym, esNoSym, esNoSym, esNoSym, esNoSym}},
        {u"( ) * + , - /", {esLParen, esRParen, esStar, esPlus, esComma, esMinus, esSlash}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terminals(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(FilterExpression, ValueTable)
{
    // Numbers that are no 64-bit integer are read by the loaded library, as SQLite reads them.
    ASSERT_TRUE(SQLite3Driver()->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    RecordExpr expr;
    // Both formats are needed by the rows on d, whose text operands are read by the date format
    // followed by the time format.
    expr.SetDateFormat(QStringLiteral("yyyy-mm-dd"));
    expr.SetTimeFormat(QStringLiteral("hh:nn:ss.zzz"));
    struct Case
    {
        const char16_t *text;
        const char *expected;
    };
    // "NOT a = 1 OR b = 2" shows the binding: (NOT true) OR true is True, while NOT over the whole
    // would give False. Operators of one level group from the left, so 10 - 4 - 3 is 3 and a < b =
    // TRUE compares the result of a < b with TRUE. Division yields a real, division by zero NULL,
    // and an integer sum past 64 bits goes on as a real. An IN list is written without
    // parentheses.
    const Case cases[] = {
        // Comparison binds tighter than NOT, NOT than AND, AND than OR.
        {u"a = 1 AND b = 2", "True"},
        {u"(a = 1) AND (b = 2)", "True"},
        {u"a = 1 AND b = 3", "False"},
        {u"a = 5 OR a = 1 AND b = 3", "False"},
        {u"a = 1 AND b = 3 OR a = 1", "True"},
        {u"NOT a = 2", "True"},
        {u"NOT a = 1 OR b = 2", "True"},
        {u"a < b = TRUE", "True"},
        // Numbers as SQLite reads them: past 64 bits a real, past a double's range an infinity.
        {u"99999999999999999999 > 9223372036854775807", "True"},
        {u"1E400 > 1E308 AND -1E400 < -1E308", "True"},
        {u"1E+2 = 100 AND 1E-400 = 0", "True"},
        // Arithmetic as SQL.
        {u"a + b * 3", "7"},
        {u"(a + b) * 3", "9"},
        {u"10 - 4 - 3", "3"},
        {u"7 / 2", "3.5"},
        {u"1 / 0", "(null)"},
        {u"-a", "-1"},
        {u"- -a", "1"},
        {u"+f", "2.5"},
        {u"a + b > 2 AND f * 2 = 5", "True"},
        {u"9223372036854775807 > 2147483648", "True"},
        {u"big = 9000000000", "True"},
        {u"9223372036854775807 + 1", "9.2233720368547758e+18"},
        {u"1E5", "100000"},
        {u"'it''s'", "it's"},
        {u"'a' + 'b'", "ab"},
        {u"'10' > 9", "True"},
        {u"'abc' > 9", "True"},
        {u"TRUE AND NOT FALSE", "True"},
        {u"[a] = 1 AND \"my field\" = 7 AND [my field] = 7", "True"},
        {u"'line\nfeed' = 'line\nfeed'", "True"},
        // IN, BETWEEN, IS NULL.
        {u"x IN 1, 2, 3", "True"},
        {u"a IN 2, 3", "False"},
        {u"a IN 2, NULL", "(null)"},
        {u"a BETWEEN 0 AND 5 AND b = 2", "True"},
        {u"a BETWEEN 2 AND 5", "False"},
        {u"n IS NULL", "True"},
        {u"n IS NOT NULL", "False"},
        {u"a IS NOT NULL", "True"},
        {u"unknown IS NULL", "True"},
        // NULL follows three-valued logic.
        {u"n = 1", "(null)"},
        {u"n = 1 OR a = 1", "True"},
        {u"n = 1 AND a = 1", "(null)"},
        {u"n = 1 AND a = 2", "False"},
        {u"NOT n = 1", "(null)"},
        {u"n + 1", "(null)"},
        {u"n IN 1, 2", "(null)"},
        // LIKE folds the ASCII letters only.
        {u"s LIKE 'ab%'", "True"},
        {u"s NOT LIKE 'ab%'", "False"},
        {u"s LIKE 'a_c'", "True"},
        {u"u LIKE 'éa'", "False"},
        {u"u LIKE 'ÉA'", "True"},
        {u"n LIKE '%'", "(null)"},
        {u"a LIKE '1'", "True"},
        {u"s LIKE s", "True"},
        // Date-time values compare with text by the expression's formats.
        {u"d > '2024-01-31 10:00:00.000'", "True"},
        {u"d < '2024-01-31 10:00:00.000'", "False"},
        {u"d = '2024-01-31 12:00:00.000'", "True"},
    };
    // One expression object serves every row, so a row that passes also shows that nothing of the
    // previous text was left behind.
    for (const Case &c : cases)
        EXPECT_EQ(expr.eval(QString::fromUtf16(c.text)), QString::fromUtf8(c.expected))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(FilterExpression, ConversionErrorsRaise)
{
    RecordExpr expr;
    // The separator is taken from the format itself, here the dot, which is why setting a format
    // can change how later texts are read.
    expr.SetDateFormat(QStringLiteral("dd.mm.yyyy"));
    expr.SetTimeFormat(QStringLiteral("hh:nn"));
    EXPECT_EQ(expr.DateSeparator(), u'.');
    // d is 31 January at noon, so the evening of the 30th lies before it.
    EXPECT_EQ(expr.eval(QStringLiteral("d > '30.01.2024 23:00'")), QStringLiteral("True"));
    // A text that does not fit the format raises an error instead of being compared as plain text.
    // Arithmetic on "ABC" raises too, although comparing 'abc' with a number in the value table
    // does not.
    EXPECT_THROW(expr.eval(QStringLiteral("d > '2024-01-31'")), EDLExprConvertError);
    EXPECT_THROW(expr.eval(QStringLiteral("s * 2")), EDLExprConvertError);
    // A format made only of letters keeps the separator.
    expr.SetTimeFormat(QStringLiteral("hhnn"));
    // The colon comes from the "hh:nn" set earlier, as "hhnn" offers no new one.
    EXPECT_EQ(expr.TimeSeparator(), u':');
}

TEST(FilterExpression, ErrorTable)
{
    struct Case
    {
        const char16_t *text;
        const char *firstError;
    };
    // IN takes a bare list, so in "x IN (1, 2, 3)" the parenthesis opens a bracketed expression
    // and the comma stands where it should close. "1e5" fails at e5, which the scanner reads as an
    // identifier after a complete expression.
    const Case cases[] = {
        {u"x IN (1, 2, 3)", "\")\" expected"},
        {u"(a = 1", "\")\" expected"},
        {u"1e5", "EOF expected"},
        {u"a % 2", "EOF expected"},
        {u"'abc", "invalid Term"},
        {u"'a\rb' = 'a'", "invalid Term"},
        {u"a = ", "invalid Term"},
        {u"", "invalid Term"},
        {u"- )", "invalid Factor"},
        {u"a BETWEEN 1 2", "\"AND\" expected"},
        {u"a IS 1", "\"NULL\" expected"},
        {u"a NOT 1", "\"LIKE\" expected"},
    };
    for (const Case &c : cases) {
        // A fresh expression for each row keeps the error list and the lookup counter free of
        // earlier rows.
        RecordExpr expr;
        const QString text = QString::fromUtf16(c.text);
        expr.SetExpression(text);
        try {
            expr.Execute();
            // ADD_FAILURE lets the remaining rows run, where FAIL would leave the test.
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const EDLExprError &e) {
            // An assertion and not an expectation, because front() on an empty list is undefined.
            ASSERT_FALSE(expr.ErrorList().empty()) << text.toStdString();
            const auto &first = *expr.ErrorList().front();
            EXPECT_EQ(expr.ErrorStr(first.ErrorCode, first.Data), QString::fromUtf8(c.firstError))
                << text.toStdString();
            // The error reaches the caller with its listing.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.firstError))) << e.message().toStdString();
        }
        // The whole text is parsed before anything is evaluated: "a = " names a valid identifier
        // first, and still a is not fetched.
        EXPECT_EQ(expr.lookups, 0) << "a text that does not parse evaluates nothing: "
                                   << text.toStdString();
    }
    TDLExpr plain;
    // An unknown code falls back to its number. The data is added in parentheses, except when it
    // is blank.
    EXPECT_EQ(plain.ErrorStr(77, QStringLiteral(" ")), QStringLiteral("Error: 77"));
    EXPECT_EQ(plain.ErrorStr(77, QStringLiteral("x")), QStringLiteral("Error: 77 (x)"));
}

TEST(FilterExpression, CompiledOncePerText)
{
    RecordExpr expr;
    int parses = 0;
    // Fires when a text is compiled, so the counter tells compilations from executions.
    expr.BeforeParse = [&](TCocoRGrammar *) { ++parses; };
    const QString text = QStringLiteral("a = 1 AND s LIKE 'A%'");
    for (int i = 0; i < 3; ++i) {
        // Values change between the rounds while the text stays the same. Only a = 1 makes the
        // result true, which proves that the compiled form reads the values anew on each Execute.
        expr.values[QStringLiteral("a")] = TDLExprValue::fromInt(i);
        expr.SetExpression(text);
        EXPECT_EQ(expr.Execute().isTrue(), i == 1);
    }
    EXPECT_EQ(parses, 1);
    // a is still 2 from the last round, so this new text is true, and it costs the second parse.
    expr.SetExpression(QStringLiteral("a = 2"));
    EXPECT_TRUE(expr.Execute().isTrue());
    EXPECT_EQ(parses, 2);
}

TEST(FilterExpression, IdentifiersAreBoundOncePerCompilationOrUnbinding)
{
    RecordExpr expr;
    std::vector<QString> bound; // position -> name; "b" stays unbound
    // Returns the position under which the value will be asked for later, or -1 to leave the
    // identifier to the lookup by name.
    expr.OnBindIdentifier = [&](const QString &ident) {
        if (ident == u"b")
            return -1;
        bound.push_back(ident);
        return int(bound.size()) - 1;
    };
    // Reads the map directly and so leaves lookups alone; only values fetched through
    // OnGetIdentifier are counted.
    expr.OnGetBoundIdentifier = [&](int position, TDLExprValue &value) {
        value = expr.values.value(bound.at(size_t(position)));
    };
    // With x = 2 and b = 2 this says 2a + 2 = 4, which holds for a = 1 only.
    const QString text = QStringLiteral("a + b + a = x + 2 AND s LIKE 'A%'");
    for (int i = 0; i < 3; ++i) {
        expr.values[QStringLiteral("a")] = TDLExprValue::fromInt(i);
        EXPECT_EQ(expr.eval(text), i == 1 ? QStringLiteral("True") : QStringLiteral("False"));
    }
    // Each identifier bound once (a twice: it occurs twice); only the unbound one by name.
    EXPECT_EQ(bound, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("x"),
                                           QStringLiteral("s")}));
    // One lookup of b in each of the three executions.
    EXPECT_EQ(expr.lookups, 3);

    // Unbinding makes the next execution ask for the positions again, though the text is
    // unchanged. With a = 2 and x = 4 both sides are 6.
    expr.UnbindIdentifiers();
    bound.clear();
    expr.values[QStringLiteral("x")] = TDLExprValue::fromInt(4); // a is 2 now
    EXPECT_EQ(expr.eval(text), QStringLiteral("True"));
    EXPECT_EQ(bound.size(), 4u);
    EXPECT_EQ(expr.eval(QStringLiteral("s = 'ABC'")), QStringLiteral("True"));
    // The new text has one identifier, s, which adds the fifth entry to the four bound again
    // before.
    EXPECT_EQ(bound.size(), 5u);
}

TEST(FilterExpression, CustomLikeDecides)
{
    RecordExpr expr;
    QString seenSource, seenPattern;
    // The handler's answer replaces the built-in one before NOT is applied, so the same handler
    // turns NOT LIKE into False.
    expr.OnCustomLike = [&](const TDLExprValue &source, const TDLExprValue &pattern, bool &result) {
        seenSource = source.text;
        seenPattern = pattern.text;
        result = true;
    };
    EXPECT_EQ(expr.eval(QStringLiteral("s LIKE 'zz'")), QStringLiteral("True"));
    EXPECT_EQ(seenSource, QStringLiteral("ABC"));
    EXPECT_EQ(seenPattern, QStringLiteral("zz"));
    EXPECT_EQ(expr.eval(QStringLiteral("s NOT LIKE 'zz'")), QStringLiteral("False"));
    // The built-in answer stands when the event leaves it.
    expr.OnCustomLike = [](const TDLExprValue &, const TDLExprValue &, bool &) {};
    EXPECT_EQ(expr.eval(QStringLiteral("s LIKE 'ab%'")), QStringLiteral("True"));
    EXPECT_EQ(expr.eval(QStringLiteral("s LIKE 'zz'")), QStringLiteral("False"));
}

TEST(LikeMatcher, Table)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *pattern;
        bool expected;
    };
    // The pattern has to cover the whole text, so "a_" does not match "abc". In "abcabd" against
    // "%ab_" the first "abc" fits but leaves text over, so the % must stretch until "abd" ends the
    // text. Only ASCII letters are folded, which keeps é and É apart.
    const Case cases[] = {
        {u"abc", u"a%", true},   {u"", u"%", true},       {u"", u"%%", true},
        {u"ABC", u"ab%", true},  {u"abc", u"a_c", true},  {u"abc", u"a_", false},
        {u"abc", u"%c", true},   {u"abc", u"%b%", true},  {u"abc", u"%d%", false},
        {u"éa", u"É%", false},   {u"éa", u"é%", true},    {u"", u"_", false},
        {u"abc", u"abc", true},  {u"abcd", u"abc", false}, {u"ab", u"abc", false},
        {u"aXbXc", u"a%b%c", true}, {u"abcabd", u"%ab_", true}, {u"mississippi", u"%iss%pi", true},
        {u"mississippi", u"%iss%ppx", false}, {u"a%b", u"a%b", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchLikePattern(QString::fromUtf16(c.text), QString::fromUtf16(c.pattern)),
                  c.expected)
            << QString::fromUtf16(c.text).toStdString() << " LIKE "
            << QString::fromUtf16(c.pattern).toStdString();

    // An escape makes the next character literal.
    EXPECT_TRUE(MatchLikePattern(u"a%b", u"a\\%b", u'\\'));
    // Without the escape the % would match the x, so this shows that it is taken literally.
    EXPECT_FALSE(MatchLikePattern(u"axb", u"a\\%b", u'\\'));
    EXPECT_TRUE(MatchLikePattern(u"a_b", u"a!_b", u'!'));
    // The last two arguments replace _ and % as wildcards. With * for a run and ? for one
    // character, * takes b and ? takes c.
    EXPECT_TRUE(MatchLikePattern(u"abc", u"a*?", QChar(0), u'?', u'*'));
    // IsLike reads "''" in the pattern as one quote.
    EXPECT_TRUE(IsLike(QStringLiteral("it's"), QStringLiteral("it''s")));
    // A pattern without doubled quotes keeps its usual meaning, wildcards included.
    EXPECT_TRUE(IsLike(QStringLiteral("abc"), QStringLiteral("a%")));
}

TEST(LikeMatcher, ManyWildcardsStayLinear)
{
    // The worst case for backtracking: each "%a" can match almost anywhere, and the missing b
    // shows only at the end. Going back to the latest % alone is enough, since moving an earlier
    // one cannot help.
    const QString text(200000, u'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(MatchLikePattern(text, u"%a%a%a%a%a%a%a%a%b"));
    EXPECT_TRUE(MatchLikePattern(text + u'b', u"%a%a%a%a%a%a%a%a%b"));
    // A generous bound: backtracking over every wildcard would take years, not seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(LikeMatcher, ReplaceSubstring)
{
    const QString text = QStringLiteral("Abc abc ABC");
    // Without flags the search is case-sensitive and stops after one match, so "Abc" is passed
    // over. Each flag changes just one of these: rfReplaceAll alone still finds only the
    // lower-case word, and rfIgnoreCase alone still replaces only the first match.
    EXPECT_EQ(ReplaceSubstring(text, QStringLiteral("abc"), QStringLiteral("x"), 0),
              QStringLiteral("Abc x ABC"));
    EXPECT_EQ(ReplaceSubstring(text, QStringLiteral("abc"), QStringLiteral("x"), rfReplaceAll),
              QStringLiteral("Abc x ABC"));
    EXPECT_EQ(ReplaceSubstring(text, QStringLiteral("abc"), QStringLiteral("x"), rfIgnoreCase),
              QStringLiteral("x abc ABC"));
    EXPECT_EQ(ReplaceSubstring(text, QStringLiteral("aBc"), QStringLiteral("x"),
                               rfReplaceAll | rfIgnoreCase),
              QStringLiteral("x x x"));
    // An empty search text leaves the input as it is, although it could be said to match at every
    // position.
    EXPECT_EQ(ReplaceSubstring(text, QString(), QStringLiteral("x"), rfReplaceAll), text);
}
