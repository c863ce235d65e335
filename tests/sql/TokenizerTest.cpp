/*
 * Pins down how TTokenizer cuts SQL text into typed tokens, when it rebuilds its token list, and
 * how RejoinTokens writes a text back in normal form. The tokens helper copies each TToken into a
 * plain Tok, so that whole lists can be compared with a table of expected ones, and checks every
 * token's position on the way. CountingTokenizer replaces the token factory to show which class is
 * created and how often.
 */
#include "Vmx.Tokenizer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vmx;
using TT = TTokenType;

namespace {

// ident mirrors FIsIdent and defaults to false, so the expected lists spell it out only where it
// is true.
struct Tok
{
    TT type;
    QString value;
    bool ident = false;
    bool operator==(const Tok &o) const { return type == o.type && value == o.value && ident == o.ident; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Tok;
// without it a failed comparison would show raw bytes. "(q)" marks a set ident flag.
void PrintTo(const Tok &t, std::ostream *os)
{
    *os << int(t.type) << ":" << t.value.toStdString() << (t.ident ? "(q)" : "");
}

// FStartPos is 1-based while mid counts from 0: in "a.b" the token b has FStartPos 3 and FSize 1,
// so mid(2, 1) must give "b". The check is an EXPECT because ASSERT macros cannot be used in a
// function that returns a value.
std::vector<Tok> tokens(const QString &text)
{
    TTokenizer tk;
    tk.SetText(text);
    std::vector<Tok> out;
    for (int i = 0; i < tk.TokenCount(); ++i) {
        const TToken *t = tk.GetTokens(i);
        // Position and size locate the token exactly in the text.
        EXPECT_EQ(text.mid(t->FStartPos - 1, t->FSize), t->FValue) << text.toStdString();
        out.push_back({t->FTokenType, t->FValue, t->FIsIdent});
    }
    return out;
}

// Decodes as UTF-8 so that the umlaut case gets one character per letter, not one per byte.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(Tokenizer, KindsAndValues)
{
    struct Case
    {
        const char *text;
        std::vector<Tok> expected;
    };
    // Some rows fix results that may surprise. A sign stays in an exponent ("1.5e-3") but
    // otherwise starts a word ("+1"). A closed string literal carries the ident flag just as
    // quoted names do. An unclosed quote or bracket gives plain words without the flag, so "[open
    // x" splits at the blank. Comments yield no token, yet they do separate words.
    const std::vector<Case> cases = {
        {"a.b", {{TT::ttUnknown, q("a")}, {TT::ttDot, q(".")}, {TT::ttUnknown, q("b")}}},
        {"x = .5", {{TT::ttUnknown, q("x")}, {TT::ttPredicate, q("=")}, {TT::ttNumber, q(".5")}}},
        {"0x1Fa+1", {{TT::ttNumber, q("0x1Fa")}, {TT::ttUnknown, q("+1")}}},
        {"1.5e-3,2E+7", {{TT::ttNumber, q("1.5e-3")}, {TT::ttComma, q(",")}, {TT::ttNumber, q("2E+7")}}},
        {"where id=:id and $x?1@p",
         {{TT::ttUnknown, q("where")}, {TT::ttUnknown, q("id")}, {TT::ttPredicate, q("=")},
          {TT::ttParam, q(":id")}, {TT::ttUnknown, q("and")}, {TT::ttParam, q("$x?1@p")}}},
        {"'it''s'", {{TT::ttLiteral, q("'it''s'"), true}}},
        {"'open", {{TT::ttUnknown, q("'open")}}},
        {"\"a\"\"b\" `c``d` [e f]",
         {{TT::ttUnknown, q("\"a\"\"b\""), true}, {TT::ttUnknown, q("`c``d`"), true},
          {TT::ttUnknown, q("[e f]"), true}}},
        {"[open x", {{TT::ttUnknown, q("[open")}, {TT::ttUnknown, q("x")}}},
        {"a/b", {{TT::ttUnknown, q("a")}, {TT::ttPredicate, q("/")}, {TT::ttUnknown, q("b")}}},
        {"word/* c */x", {{TT::ttUnknown, q("word")}, {TT::ttUnknown, q("x")}}},
        {"a -- c;\nb", {{TT::ttUnknown, q("a")}, {TT::ttUnknown, q("b")}}},
        // A tab does not end a line comment.
        {"a -- c\t; d\nb", {{TT::ttUnknown, q("a")}, {TT::ttUnknown, q("b")}}},
        // "//" is no comment to SQLite: two divisions.
        {"a // c;", {{TT::ttUnknown, q("a")}, {TT::ttPredicate, q("/")}, {TT::ttPredicate, q("/")},
                     {TT::ttUnknown, q("c")}, {TT::ttSemicolon, q(";")}}},
        // A Tcl-style parameter holds its ";" as SQLite reads it: no statement ends there.
        {"@p(a;b);", {{TT::ttParam, q("@p")}, {TT::ttOpenParen, q("(")}, {TT::ttUnknown, q("a;b")},
                      {TT::ttCloseParen, q(")")}, {TT::ttSemicolon, q(";")}}},
        // Nor does a carriage return alone: SQLite ends it at a line feed only.
        {"a -- c\r; d\r\nb", {{TT::ttUnknown, q("a")}, {TT::ttUnknown, q("b")}}},
        {"/* never closed", {}},
        {"a<>b>=c||d!=e",
         {{TT::ttUnknown, q("a")}, {TT::ttPredicate, q("<>")}, {TT::ttUnknown, q("b")},
          {TT::ttPredicate, q(">=")}, {TT::ttUnknown, q("c")}, {TT::ttPredicate, q("||")},
          {TT::ttUnknown, q("d!")}, {TT::ttPredicate, q("=")}, {TT::ttUnknown, q("e")}}},
        {"f(-5, x1);",
         {{TT::ttUnknown, q("f")}, {TT::ttOpenParen, q("(")}, {TT::ttUnknown, q("-5")},
          {TT::ttComma, q(",")}, {TT::ttUnknown, q("x1")}, {TT::ttCloseParen, q(")")},
          {TT::ttSemicolon, q(";")}}},
        {"a+b * c", {{TT::ttUnknown, q("a+b")}, {TT::ttUnknown, q("*")}, {TT::ttUnknown, q("c")}}},
        {"12abc", {{TT::ttNumber, q("12")}, {TT::ttUnknown, q("abc")}}},
        {"ä.ö", {{TT::ttUnknown, q("ä")}, {TT::ttDot, q(".")}, {TT::ttUnknown, q("ö")}}},
        {":'x'", {{TT::ttParam, q(":")}, {TT::ttLiteral, q("'x'"), true}}},
        {"", {}},
        {" \r\n\t ", {}},
    };
    // Goes through the whole table even after a mismatch; the streamed text names the failing row.
    for (const Case &c : cases)
        EXPECT_EQ(tokens(q(c.text)), c.expected) << c.text;
}

// Setting an equal text must keep the token objects, which the unchanged pointer proves. After a
// real change the value is compared instead, since first may no longer point to a live token.
TEST(Tokenizer, LazyAndResetOnTextChange)
{
    TTokenizer tk;
    tk.SetText(QStringLiteral("select a"));
    ASSERT_EQ(tk.TokenCount(), 2);
    TToken *first = tk.GetTokens(0);
    tk.SetText(QStringLiteral("select a"));
    EXPECT_EQ(tk.GetTokens(0), first) << "same text keeps the list";
    tk.SetText(QStringLiteral("SELECT a"));
    EXPECT_EQ(tk.GetTokens(0)->FValue, QStringLiteral("SELECT")) << "letter case counts";
    tk.SetText(QString());
    EXPECT_EQ(tk.TokenCount(), 0);
}

namespace {
// MyToken adds nothing to TToken; it exists to be recognised by dynamic_cast. created counts the
// factory calls, and so reveals any second tokenising.
class CountingTokenizer : public TTokenizer
{
public:
    struct MyToken : TToken
    {
    };
    int created = 0;
    void Drop(int i) { DeleteToken(i); }

protected:
    std::unique_ptr<TToken> CreateToken() override
    {
        ++created;
        return std::make_unique<MyToken>();
    }
};
} // namespace

TEST(Tokenizer, DerivedTokenClassAndDelete)
{
    CountingTokenizer tk;
    tk.SetText(QStringLiteral("a b c"));
    ASSERT_EQ(tk.TokenCount(), 3);
    EXPECT_EQ(tk.created, 3);
    EXPECT_NE(dynamic_cast<CountingTokenizer::MyToken *>(tk.GetTokens(2)), nullptr);
    // Removes "b", so "c" moves from index 2 to index 1 and later indexes shift down by one.
    tk.Drop(1);
    ASSERT_EQ(tk.TokenCount(), 2);
    EXPECT_EQ(tk.GetTokens(1)->FValue, QStringLiteral("c"));
    EXPECT_EQ(tk.created, 3) << "deleting a token does not tokenise again";
}

// Blanks, tabs, line feeds and comments between tokens all shrink to one blank. A dot is joined to
// its neighbours ("a . b" becomes "a.b"), whereas a comma and a semicolon keep a blank before
// them. A text of comments alone gives an empty string.
TEST(Tokenizer, RejoinTokens)
{
    EXPECT_EQ(RejoinTokens(QStringLiteral("  select  a . b,/*c*/ x -- tail\n from\tt ; ")),
              QStringLiteral("select a.b , x from t ;"));
    EXPECT_EQ(RejoinTokens(QStringLiteral("-- only a comment")), QString());

    // 25 words: a line break after the 21st, the count restarting there.
    QStringList words;
    for (int i = 1; i <= 25; ++i)
        words << QStringLiteral("w%1").arg(i);
    // The words go in separated by line feeds, so a "\r\n" in the result can only come from
    // RejoinTokens itself.
    const QString joined = RejoinTokens(words.join(QStringLiteral("\n")));
    const QStringList lines = joined.split(QStringLiteral("\r\n"));
    // Must be an ASSERT, as lines[1] below would be out of range if no break were written.
    ASSERT_EQ(lines.size(), 2);
    // The break takes the place of the blank: w21 has none after it and w22 none before it.
    EXPECT_EQ(lines[0], words.mid(0, 21).join(u' '));
    EXPECT_EQ(lines[1], QStringLiteral("w22 w23 w24 w25"));
}
