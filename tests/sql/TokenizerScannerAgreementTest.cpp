// The editor's tokenizer and the grammar's scanner read the same SQL text: wherever their
// rules are meant to be the same, they must cut a text into the same tokens of the same kind.
// Random texts are made of tokens of every such kind (numbers, strings, quoted and plain names,
// parameters, punctuation, comparison operators), joined by blanks and comments.
//
// Left out on purpose, because the tokenizer is meant to read them its own way: a minus sign
// glued to what follows ("-5", "-x"), runs of several dots or a hexadecimal number with dots,
// an exponent after a number that starts with a dot (".5e3") or without digits ("1e"), "!=",
// the operators the tokenizer glues into words (* + % & ~), "//" comments, blob literals, and
// Tcl-style parameter suffixes ("$a(b)").
#include "Vmx.SQLite3.Scanner.h"
#include "Vmx.Tokenizer.h"

#include <gtest/gtest.h>

#include <random>

using namespace vmx;

namespace {

enum class Kind { Number, String, Name, Param, Punct, Operator, Other };

struct Token
{
    Kind kind;
    int pos; // 0-based, UTF-16 units
    QString text;
    bool operator==(const Token &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Token &t)
{
    return os << "{" << int(t.kind) << " @" << t.pos << " \"" << t.text.toStdString() << "\"}";
}

Kind tokenizerKind(TTokenType type)
{
    switch (type) {
    case TTokenType::ttNumber: return Kind::Number;
    case TTokenType::ttLiteral: return Kind::String;
    case TTokenType::ttUnknown: return Kind::Name;
    case TTokenType::ttParam: return Kind::Param;
    case TTokenType::ttComma: case TTokenType::ttDot: case TTokenType::ttOpenParen:
    case TTokenType::ttCloseParen: case TTokenType::ttSemicolon:
        return Kind::Punct;
    case TTokenType::ttPredicate: return Kind::Operator;
    }
    return Kind::Other;
}

Kind scannerKind(int sym)
{
    switch (sym) {
    case symIntegerLiteral: case symFloatingPointLiteral: return Kind::Number;
    case symStringLiteral: return Kind::String;
    case symBindParam: return Kind::Param;
    case symComma: case symPoint: case symOpenParen: case symCloseParen: case symSemicolon:
        return Kind::Punct;
    case symEqual: case symEqualEqual: case symLessGreater: case symLess: case symLessEqual:
    case symGreater: case symGreaterEqual: case symShiftLeft: case symShiftRight: case symBar:
    case symConcat: case symSlash:
        return Kind::Operator;
    case symBlobLiteral: case symNoSym: case symStar: case symPlus: case symMinus: case symTilde:
    case symNotEqual: case symAmpersand: case symPercent:
        return Kind::Other;
    default:
        // Names and every keyword.
        return Kind::Name;
    }
}

std::vector<Token> byTokenizer(const QString &text)
{
    TTokenizer tokenizer;
    tokenizer.SetText(text);
    std::vector<Token> tokens;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        const TToken *t = tokenizer.GetTokens(i);
        tokens.push_back({tokenizerKind(t->FTokenType), t->FStartPos - 1, t->FValue});
    }
    return tokens;
}

std::vector<Token> byScanner(const QString &text)
{
    TSQLiteBaseParserScanner scanner;
    scanner.SrcStream() = text;
    scanner._Reset();
    std::vector<Token> tokens;
    for (;;) {
        int sym = symEOF;
        scanner.Get(sym);
        if (sym == symEOF)
            break;
        const TSymbolPosition &symbol = scanner.NextSymbol();
        tokens.push_back({scannerKind(sym), symbol.Pos / 2, scanner.GetString(symbol)});
    }
    return tokens;
}

// Random tokens of the kinds both read alike, and what may stand between two of them.
class TextMaker
{
public:
    explicit TextMaker(unsigned seed) : FRandom(seed) {}

    QString text(int tokens)
    {
        QString result;
        Kind last = Kind::Other;
        for (int i = 0; i < tokens; ++i) {
            Kind kind;
            const QString token = this->token(kind);
            if (i > 0) {
                // Nothing between the two only where a comma, semicolon or parenthesis ends one
                // of them for certain; a parameter before "(" would take a Tcl suffix.
                const bool punctuation = last == Kind::Punct || kind == Kind::Punct;
                const bool dotNext = token == u"." || result.endsWith(u'.');
                const bool tclSuffix = last == Kind::Param && token == u"(";
                if (!punctuation || dotNext || tclSuffix || pick(3) == 0)
                    result += separator();
            }
            result += token;
            last = kind;
        }
        return result;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
    QString digits(int min)
    {
        QString s;
        for (int n = min + pick(4); n > 0; --n)
            s += QChar(u'0' + pick(10));
        return s;
    }
    QString from(const char *chars, int min, int extra)
    {
        const int count = int(strlen(chars));
        QString s;
        for (int n = min + pick(extra + 1); n > 0; --n)
            s += QChar::fromLatin1(chars[pick(count)]);
        return s;
    }

    QString number()
    {
        const char *const e[] = {"e", "E", "e+", "E-", "e-"};
        switch (pick(6)) {
        case 0: return digits(1);
        case 1: return digits(1) + u'.' + digits(0);
        case 2: return u'.' + digits(1);
        case 3: return digits(1) + QString::fromLatin1(e[pick(5)]) + digits(1);
        case 4: return digits(1) + u'.' + digits(0) + QString::fromLatin1(e[pick(5)]) + digits(1);
        default: return QString::fromLatin1(pick(2) ? "0x" : "0X") + from("0123456789abcdefABCDEF", 1, 6);
        }
    }

    QString token(Kind &kind)
    {
        static const char *const keywords[] = {"select", "FROM", "Where", "and", "not", "null", "case", "end"};
        static const char *const punctuation[] = {"(", ")", ",", ";", "."};
        static const char *const operators[] = {"=", "==", "<", "<=", "<>", ">", ">=", "<<", ">>", "||", "|", "/"};
        const char *letters = "abcxyzABCXYZ_";
        const char *body = "abcxyzABCXYZ_0123456789";
        switch (pick(9)) {
        case 0: case 1:
            kind = Kind::Number;
            return number();
        case 2:
            kind = Kind::String;
            return u'\'' + from("ab c'\"", 0, 6).replace(u'\'', QStringLiteral("''")) + u'\'';
        case 3:
            kind = Kind::Name;
            switch (pick(4)) {
            case 0: return u'"' + from("ab c\"'", 1, 5).replace(u'"', QStringLiteral("\"\"")) + u'"';
            case 1: return u'`' + from("ab c`", 1, 5).replace(u'`', QStringLiteral("``")) + u'`';
            case 2: return u'[' + from("ab c\"'`", 1, 5) + u']';
            default: return QString::fromLatin1(keywords[pick(8)]);
            }
        case 4:
            kind = Kind::Name;
            return from(letters, 1, 0) + from(body, 0, 6);
        case 5:
            kind = Kind::Param;
            switch (pick(4)) {
            case 0: return u'?' + (pick(2) ? digits(1) : QString());
            case 1: return u':' + from(letters, 1, 0) + from(body, 0, 4);
            case 2: return u'@' + from(letters, 1, 0) + from(body, 0, 4);
            default: return u'$' + from(letters, 1, 0) + from(body, 0, 4);
            }
        case 6: case 7:
            kind = Kind::Punct;
            return QString::fromLatin1(punctuation[pick(5)]);
        default:
            kind = Kind::Operator;
            return QString::fromLatin1(operators[pick(12)]);
        }
    }

    QString separator()
    {
        switch (pick(6)) {
        case 0: return QStringLiteral("\n");
        case 1: return QStringLiteral("\t ");
        case 2: return QStringLiteral(" /* ") + from("ab -*/", 0, 4).replace(QStringLiteral("*/"), QStringLiteral("* /"))
                       + QStringLiteral(" */ ");
        case 3: return QStringLiteral(" -- ") + from("ab c/*", 0, 5) + QStringLiteral("\n");
        default: return QStringLiteral(" ");
        }
    }

    std::mt19937 FRandom;
};

} // namespace

TEST(TokenizerScannerAgreement, SameTokensWhereTheRulesAreMeantToAgree)
{
    TextMaker maker(20261212);
    int disagreements = 0;
    for (int i = 0; i < 3000 && disagreements < 5; ++i) {
        const QString text = maker.text(1 + i % 40);
        const std::vector<Token> tokenizer = byTokenizer(text);
        const std::vector<Token> scanner = byScanner(text);
        if (tokenizer != scanner) {
            ++disagreements;
            ADD_FAILURE() << "text: " << text.toStdString() << "\ntokenizer: " << testing::PrintToString(tokenizer)
                          << "\nscanner:   " << testing::PrintToString(scanner);
        }
    }
}

// The forms a number takes, one at a time, so that a fault names the form.
TEST(TokenizerScannerAgreement, EveryNumberFormIsOneNumberToBoth)
{
    for (const char *number : {"0", "007", "12.", "12.50", ".5", "1e9", "1E+9", "2.5e-3", "3.e4", "0x0", "0XfF",
                               "0x7fffffffffffffff", "99999999999999999999"}) {
        const QString text = QString::fromLatin1(number);
        const std::vector<Token> expected = {{Kind::Number, 0, text}};
        EXPECT_EQ(byTokenizer(text), expected) << number;
        EXPECT_EQ(byScanner(text), expected) << number;
    }
}
