/*
 * Feeds SQL text to the scanner and compares the symbols that come out with the expected ones. The
 * helper scan puts the text into SrcStream, calls _Reset and then calls Get until the end symbol,
 * collecting symbol codes and texts for the tests to compare. The tests of positions and line
 * counts make the same calls in the same order by hand, because they look at the scanner between
 * two Gets. KeywordLookup needs no scanner object: it checks the static lookup against the table
 * SQLTerminals.
 */
#include "Vmx.SQLite3.Scanner.h"

#include "SqlTestSupport.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// The text is compared along with the symbol, because a token cut at the wrong place could still
// have the right symbol. The defaulted comparison is what lets EXPECT_EQ compare whole vectors of
// tokens.
struct Token
{
    int sym;
    QString text;
    bool operator==(const Token &) const = default;
};

// GoogleTest finds this operator through the namespace of Token and uses it to print both lists
// when a comparison fails. Without it a token would be shown as raw bytes.
std::ostream &operator<<(std::ostream &os, const Token &t)
{
    return os << "{" << t.sym << ", \"" << t.text.toStdString() << "\"}";
}

// Every symbol up to and including the first EOF, with its text as written.
std::vector<Token> scan(const QString &text, TSQLiteBaseParserScanner *out = nullptr)
{
    TSQLiteBaseParserScanner local;
    // A caller that passes its own scanner can read from it afterwards what the token list leaves
    // out, such as the collected comments.
    TSQLiteBaseParserScanner &s = out ? *out : local;
    s.SrcStream() = text;
    s._Reset();
    std::vector<Token> tokens;
    // The bound turns a scanner that never reports the end into a failed comparison of 1000 tokens
    // instead of an endless loop.
    for (int guard = 0; guard < 1000; ++guard) {
        int sym = -1;
        s.Get(sym);
        // After Get, NextSymbol is the symbol just read, so the code and the text belong to the
        // same token.
        tokens.push_back({sym, s.GetString(s.NextSymbol())});
        // The test for the end comes after the push, so the end symbol is in the list too. Its
        // text matters: an unterminated token is reported there, as 'open is for the text "a
        // 'open".
        if (sym == symEOF)
            break;
    }
    return tokens;
}

struct Case
{
    const char *text;
    std::vector<Token> tokens; // without the final EOF unless it is the point
};

} // namespace

TEST(SqlScanner, TokenTable)
{
    const Token eof{symEOF, QString()};
    // A faulty token does not stop the scan, so the rows also fix where reading resumes. In x'0g'
    // the blob breaks off at g and gives symNoSym with x'0; g is then a name, and the last quote
    // opens a string that never closes, which comes out as the end symbol with that quote as its
    // text. Operators take the longest match: a<=>b gives <= and then >.
    const std::vector<Case> cases = {
        {"select * from t", {{symSELECT, "select"}, {symStar, "*"}, {symFROM, "from"}, {symIdent, "t"}}},
        // Names: keywords in any case, name characters, X as name or blob start.
        {"SeLeCt a_1#$@\\^{} _x", {{symSELECT, "SeLeCt"}, {symIdent, "a_1#$@\\^{}"}, {symIdent, "_x"}}},
        {"x xy X xray", {{symIdent, "x"}, {symIdent, "xy"}, {symIdent, "X"}, {symIdent, "xray"}}},
        {"\u00e9t\u00e9 \u4e2d\u6587", {{symIdent, "\u00e9t\u00e9"}, {symIdent, "\u4e2d\u6587"}}},
        {"current_timestamp rowid", {{symCURRENT_TIMESTAMP, "current_timestamp"}, {symROWID, "rowid"}}},
        // "!" only inside "!=", "~" always an operator.
        {"a!=b", {{symIdent, "a"}, {symNotEqual, "!="}, {symIdent, "b"}}},
        {"a != b", {{symIdent, "a"}, {symNotEqual, "!="}, {symIdent, "b"}}},
        {"!a", {{symNoSym, "!"}, {symIdent, "a"}}},
        {"~x ~", {{symTilde, "~"}, {symIdent, "x"}, {symTilde, "~"}}},
        {"a~b", {{symIdent, "a"}, {symTilde, "~"}, {symIdent, "b"}}},
        // Quoted names keep their quotes; doubled quotes continue double- and back-quoted names.
        {"[a b] \"c d\" `e f`", {{symIdent, "[a b]"}, {symIdent, "\"c d\""}, {symIdent, "`e f`"}}},
        {"\"a\"\"b\" `c``d`", {{symIdent, "\"a\"\"b\""}, {symIdent, "`c``d`"}}},
        {"\"a\"b", {{symIdent, "\"a\""}, {symIdent, "b"}}},
        {"[a\nb]", {{symNoSym, "[a"}, {symIdent, "b"}, {symNoSym, "]"}}},
        // SQLite ends a bracketed name at its first "]" and nowhere else.
        {"[a[b] [[c]", {{symIdent, "[a[b]"}, {symIdent, "[[c]"}}},
        {"\"a\nb\"", {{symNoSym, "\"a"}, {symIdent, "b"}, {symEOF, "\""}}},
        {"`a\nb`", {{symIdent, "`a\nb`"}}},
        {"]", {{symNoSym, "]"}}},
        // Strings and blobs.
        {"'it''s' 'a\nb'", {{symStringLiteral, "'it''s'"}, {symStringLiteral, "'a\nb'"}}},
        {"x'0aFf' X'' x'abc'", {{symBlobLiteral, "x'0aFf'"}, {symBlobLiteral, "X''"}, {symBlobLiteral, "x'abc'"}}},
        {"x'0g'", {{symNoSym, "x'0"}, {symIdent, "g"}, {symEOF, "'"}}},
        // Numbers.
        {"1.5e-3 .5 1. 0x1F 10 007", {{symFloatingPointLiteral, "1.5e-3"}, {symFloatingPointLiteral, ".5"},
                                       {symFloatingPointLiteral, "1."}, {symIntegerLiteral, "0x1F"},
                                       {symIntegerLiteral, "10"}, {symIntegerLiteral, "007"}}},
        {"1E5 2.E+1 .5e2", {{symFloatingPointLiteral, "1E5"}, {symFloatingPointLiteral, "2.E+1"}, {symFloatingPointLiteral, ".5e2"}}},
        {"1e 1.5E+ 0xg", {{symNoSym, "1e"}, {symNoSym, "1.5E+"}, {symNoSym, "0x"}, {symIdent, "g"}}},
        {"12ab", {{symIntegerLiteral, "12"}, {symIdent, "ab"}}},
        {"t.c", {{symIdent, "t"}, {symPoint, "."}, {symIdent, "c"}}},
        // Parameters.
        {"? ?12 :a1 @b $c_d", {{symBindParam, "?"}, {symBindParam, "?12"}, {symBindParam, ":a1"},
                               {symBindParam, "@b"}, {symBindParam, "$c_d"}}},
        {":1 @ $", {{symBindParam, ":1"}, {symNoSym, "@"}, {symNoSym, "$"}}},
        // Tcl-style names: parts joined by "::", a suffix in parentheses up to the first ")".
        {"$a::b::c $::d :e(f g)", {{symBindParam, "$a::b::c"}, {symBindParam, "$::d"}, {symNoSym, ":e(f"},
                                   {symIdent, "g"}, {symCloseParen, ")"}}},
        {"@c(d)+$e(x,y) $(z)", {{symBindParam, "@c(d)"}, {symPlus, "+"}, {symBindParam, "$e(x,y)"},
                                {symNoSym, "$"}, {symOpenParen, "("}, {symIdent, "z"}, {symCloseParen, ")"}}},
        {":a!=1", {{symBindParam, ":a"}, {symNotEqual, "!="}, {symIntegerLiteral, "1"}}},
        // Operators.
        {"; ( ) , * + - / % & = == < <> <= << > >= >> | ||",
         {{symSemicolon, ";"}, {symOpenParen, "("}, {symCloseParen, ")"}, {symComma, ","},
          {symStar, "*"}, {symPlus, "+"}, {symMinus, "-"}, {symSlash, "/"}, {symPercent, "%"},
          {symAmpersand, "&"}, {symEqual, "="}, {symEqualEqual, "=="}, {symLess, "<"},
          {symLessGreater, "<>"}, {symLessEqual, "<="}, {symShiftLeft, "<<"}, {symGreater, ">"},
          {symGreaterEqual, ">="}, {symShiftRight, ">>"}, {symBar, "|"}, {symConcat, "||"}}},
        {"a<=>b", {{symIdent, "a"}, {symLessEqual, "<="}, {symGreater, ">"}, {symIdent, "b"}}},
        // Comments and blanks.
        {"a -- x\nb /* y\n*/ c", {{symIdent, "a"}, {symIdent, "b"}, {symIdent, "c"}}},
        {"a - b / c", {{symIdent, "a"}, {symMinus, "-"}, {symIdent, "b"}, {symSlash, "/"}, {symIdent, "c"}}},
        {"a/**/b/***/c", {{symIdent, "a"}, {symIdent, "b"}, {symIdent, "c"}}},
        {"a\t\r\n\x01 b", {{symIdent, "a"}, {symIdent, "b"}}},
        // The end of the text: a trailing comment, an unterminated token, a NUL inside.
        {"a -- end", {{symIdent, "a"}}},
        {"a /* end", {{symIdent, "a"}}},
        {"a 'open", {{symIdent, "a"}, {symEOF, "'open"}}},
        {"[open", {{symEOF, "[open"}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::vector<Token> expected = c.tokens;
        // A row without an end symbol gets one with empty text; a row that spells out its own, as
        // "[open" does, stays as it is. The check for an empty list must come first, since back()
        // on an empty vector is undefined and the row for the empty text has no tokens.
        if (expected.empty() || expected.back().sym != symEOF)
            expected.push_back(eof);
        EXPECT_EQ(scan(QString::fromUtf8(c.text)), expected) << "text: " << c.text;
    }
}

TEST(SqlScanner, NulEndsTheText)
{
    // Joined from pieces because the table holds C strings, which would themselves stop at the NUL
    // and never show the scanner the b behind it.
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(scan(text), (std::vector<Token>{{symIdent, "a"}, {symEOF, ""}}));
    const QString sub = QStringLiteral("a") + QChar(26) + QStringLiteral("b");
    // Character 26 ends the text as well: the two tokens are a and the end symbol, and reading on
    // to b would give at least three.
    EXPECT_EQ(scan(sub).size(), 2u);
}

TEST(SqlScanner, NamesArePositionedAndUpperCased)
{
    TSQLiteBaseParserScanner s;
    s.SrcStream() = QStringLiteral("select  MyCol\n, [x y]");
    s._Reset();
    int sym = 0;
    s.Get(sym);
    s.Get(sym);
    // GetName gives the upper-cased form for comparing names, GetString the spelling in the
    // source.
    EXPECT_EQ(s.GetName(s.NextSymbol()), QStringLiteral("MYCOL"));
    EXPECT_EQ(s.GetString(s.NextSymbol()), QStringLiteral("MyCol"));
    // Pos and Len count differently. Eight characters stand before MyCol and Pos is 16, two for
    // each UTF-16 unit, while Len is the plain number of characters, 5.
    EXPECT_EQ(s.NextSymbol().Pos, 16);
    EXPECT_EQ(s.NextSymbol().Len, 5);
    EXPECT_EQ(s.NextSymbol().Col, 10);
    s.Get(sym);
    s.Get(sym);
    EXPECT_EQ(s.NextSymbol().Line, 2);
    EXPECT_EQ(s.NextSymbol().Col, 3);
    // The scanner keeps a window of three symbols, and each Get moves it on by one. After the
    // fourth Get the next symbol is [x y], the current one is the comma of length 1, and the last
    // one is MyCol of length 5.
    EXPECT_EQ(s.CurrentSymbol().Len, 1);
    EXPECT_EQ(s.LastSymbol().Len, 5);
}

TEST(SqlScanner, CommentsAreCollectedWithTheirLines)
{
    TSQLiteBaseParserScanner s;
    // The tokens are ignored here; the call serves to run the scanner over the whole text and
    // leave its comments in s.
    scan(QStringLiteral("a -- one\r\n/* two\n */ b"), &s);
    ASSERT_EQ(s.Comments().Count(), 2);
    EXPECT_EQ(s.Comments().Comments(0), QStringLiteral("-- one"));
    EXPECT_EQ(s.Comments().Line(0), 1);
    EXPECT_EQ(s.Comments().Comments(1), QStringLiteral("/* two\n */"));
    EXPECT_EQ(s.Comments().Line(1), 2);
    // The one break counted is the one between "two" and the closing mark of the block comment.
    EXPECT_EQ(s.NumEOLInComment(), 1);
}

TEST(SqlScanner, LineCountSurvivesAnOperatorAfterALineBreak)
{
    TSQLiteBaseParserScanner s;
    // "-" followed by a line break is an operator; stepping back must undo the line count.
    s.SrcStream() = QStringLiteral("a -\nb");
    s._Reset();
    int sym = 0;
    s.Get(sym);
    s.Get(sym);
    EXPECT_EQ(sym, int(symMinus));
    EXPECT_EQ(s.NextSymbol().Line, 1);
    s.Get(sym);
    EXPECT_EQ(s.NextSymbol().Line, 2);
    EXPECT_EQ(s.NextSymbol().Col, 1);
}

TEST(SqlScanner, KeywordLookup)
{
    // The count keeps the loop from passing on a table that has lost its keywords. Adding a
    // keyword to SQLTerminals means raising the number below.
    int keywords = 0;
    for (const auto &t : SQLTerminals) {
        if (t.Kind != tkKeyword)
            continue;
        ++keywords;
        const QString text = QString::fromStdU16String(std::u16string(t.Text));
        // The lookup gets the lower-case form, so this also checks that it ignores case.
        EXPECT_EQ(TSQLiteBaseParserScanner::KeywordSymbol(text.toLower()), int(t.Symbol)) << text.toStdString();
    }
    EXPECT_EQ(keywords, 150);
    // A word that is no keyword gives symIdent. The whole word has to match, so SELECTX is not
    // taken for SELECT, and a letter outside ASCII makes a plain name as well.
    EXPECT_EQ(TSQLiteBaseParserScanner::KeywordSymbol(u"SELECTX"), int(symIdent));
    EXPECT_EQ(TSQLiteBaseParserScanner::KeywordSymbol(u"s\u00e9lect"), int(symIdent));
}
