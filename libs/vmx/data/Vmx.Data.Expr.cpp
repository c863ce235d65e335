/*
 * Evaluates SQL-style expressions, with NULL as a third truth value. The scanner cuts the text
 * into symbols, the Parse methods call one another from the loosest operator down to the tightest
 * and build a tree, and ExprEvaluator walks the tree for a value. Execute drives this: it compiles
 * if needed, binds identifiers to positions, then evaluates, so a repeated call costs just the
 * walk. The tree, the list of identifier nodes pointing into it and the compiled and bound flags
 * depend on each other and are reset together. Field values come in through callbacks.
 */
#include "Vmx.Data.Expr.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.Iso8601.h"
#include "Vmx.Data.Like.h"
#include "Vmx.SQLite3.Driver.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace vmx {

// ---- Values ------------------------------------------------------------------------------

TDLExprValue TDLExprValue::fromBool(bool v)
{
    TDLExprValue r;
    r.kind = Boolean;
    r.boolean = v;
    return r;
}

TDLExprValue TDLExprValue::fromInt(std::int64_t v)
{
    TDLExprValue r;
    r.kind = Integer;
    r.integer = v;
    return r;
}

TDLExprValue TDLExprValue::fromDouble(double v)
{
    TDLExprValue r;
    r.kind = Double;
    r.real = v;
    return r;
}

// The day number shares the field real with Double, so kind alone tells a date from a plain
// number; code that copies real without kind loses the date.
TDLExprValue TDLExprValue::fromDateTime(double v)
{
    TDLExprValue r;
    r.kind = DateTime;
    r.real = v;
    return r;
}

TDLExprValue TDLExprValue::fromString(const QString &v)
{
    TDLExprValue r;
    r.kind = String;
    r.text = v;
    return r;
}

QString TDLExprValue::toDisplayText() const
{
    switch (kind) {
    case Null:
        return QStringLiteral("(null)");
    case Boolean:
        return boolean ? QStringLiteral("True") : QStringLiteral("False");
    case Integer:
        return QString::number(integer);
    case Double:
        // Seventeen significant digits let a double be read back unchanged, at the price of texts
        // such as 0.10000000000000001 for 0.1. LIKE uses a shorter form, see likeText.
        return QString::number(real, 'g', 17);
    case DateTime:
        return DateTimeToText(real);
    case String:
        return text;
    }
    return QString();
}

// ---- Scanner -----------------------------------------------------------------------------

namespace {

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Characters that end a plain identifier (besides blanks and control characters).
inline bool isIdentChar(char16_t c)
{
    // This also refuses 0, which the scanner sees at the end of the text, and so ends the loops
    // that run while characters belong to an identifier. Digits, brackets and non-ASCII letters
    // pass.
    if (c <= 32)
        return false;
    switch (c) {
    case u'"': case u'%': case u'&': case u'\'': case u'(': case u')': case u'*': case u'+':
    case u',': case u'-': case u'.': case u'/': case u':': case u';': case u'<': case u'=':
    case u'>': case u'?': case u'|':
        return false;
    default:
        return true;
    }
}

struct Keyword
{
    const char *text;
    int symbol;
};

// Spelled in upper case because KeywordSymbol raises just the scanned name before comparing; an
// entry with a lower-case letter would match nothing.
constexpr std::array<Keyword, 10> kKeywords = {{
    {"AND", esAnd},
    {"OR", esOr},
    {"IS", esIs},
    {"NOT", esNot},
    {"NULL", esNull},
    {"LIKE", esLike},
    {"BETWEEN", esBetween},
    {"IN", esIn},
    {"TRUE", esTrue},
    {"FALSE", esFalse},
}};

} // namespace

TDLExprScanner::TDLExprScanner(TDLExpr *owner)
{
    SetOwner(owner);
}

// Compares the length first and then character by character, folding ASCII case, so "and" and
// "And" both give esAnd. A name that matches no entry is an ordinary identifier.
int TDLExprScanner::KeywordSymbol(QStringView name)
{
    for (const Keyword &k : kKeywords) {
        const qsizetype len = qsizetype(std::char_traits<char>::length(k.text));
        if (len != name.size())
            continue;
        qsizetype i = 0;
        while (i < len && AsciiUpper(name.at(i).unicode()) == char16_t(k.text[i]))
            ++i;
        if (i == len)
            return k.symbol;
    }
    return esIdent;
}

void TDLExprScanner::NextCh()
{
    DefaultNextCh();
}

// Takes the current character into the symbol by counting it in Len. Plain NextCh is for
// characters that are skipped, such as leading blanks; mixing them up would cut the symbol's text
// short or make it too long.
void TDLExprScanner::Step()
{
    NextCh();
    ++m_nextSymbol.Len;
}

// Reads one symbol, choosing the scan by its first character. The cases that return have their
// final symbol; those that break have scanned some form of name and go on to the keyword check at
// the end. Characters that start no symbol are still consumed before esNoSym is returned, so that
// scanning moves on.
void TDLExprScanner::Get(int &sym)
{
    // Only the blank separates terminals; other control characters are errors.
    while (m_currInputCh == u' ')
        NextCh();
    // Has to follow the skipping of blanks, so that the symbol starts at its first real character.
    BeginSymbol();
    const char16_t c = m_currInputCh.unicode();
    switch (c) {
    case 0:
        sym = esEOF;
        return;
    case u'\'':
        ScanString(sym);
        return;
    case u'"':
        ScanQuotedName(sym);
        break;
    case u'[':
        ScanBracketName(sym);
        break;
    case u'.':
        // A point must be followed by a digit: ".5" is a float, a lone "." is no symbol. The point
        // is stepped over first so that ScanNumber finds a length above zero and knows it is
        // already in the fraction.
        Step();
        if (!isDigit(m_currInputCh.unicode())) {
            sym = esNoSym;
            return;
        }
        ScanNumber(sym);
        sym = sym == esNoSym ? esNoSym : int(esFloat);
        return;
    case u'=': Step(); sym = esEqual; return;
    case u'(': Step(); sym = esLParen; return;
    case u')': Step(); sym = esRParen; return;
    case u'*': Step(); sym = esStar; return;
    case u'+': Step(); sym = esPlus; return;
    case u',': Step(); sym = esComma; return;
    case u'-': Step(); sym = esMinus; return;
    case u'/': Step(); sym = esSlash; return;
    case u'<':
        Step();
        if (m_currInputCh == u'>') {
            Step();
            sym = esNotEqual;
        } else if (m_currInputCh == u'=') {
            Step();
            sym = esLessEqual;
        } else {
            sym = esLess;
        }
        return;
    case u'>':
        Step();
        if (m_currInputCh == u'=') {
            Step();
            sym = esGreaterEqual;
        } else {
            sym = esGreater;
        }
        return;
    case u'%': case u'&': case u':': case u';': case u'?': case u'|':
        Step();
        sym = esNoSym;
        return;
    default:
        if (c < 33) {
            Step();
            sym = esNoSym;
            return;
        }
        if (isDigit(c)) {
            ScanNumber(sym);
            return;
        }
        ScanIdentifier(sym);
        break;
    }
    // Quoted and bracketed names come here too, but their text includes the delimiter, so "AND" in
    // double quotes is five characters starting with a quote and stays an identifier. Pos is
    // halved because it counts two for each UTF-16 unit of m_source.
    if (sym == esIdent)
        sym = KeywordSymbol(QStringView(m_source).mid(m_nextSymbol.Pos / 2, m_nextSymbol.Len));
}

// Accepts digits, an optional fraction and an optional exponent. "12" gives esInt, while "12.",
// "1.5" and "2E-3" give esFloat. With a lower-case letter, "2e3" ends after the 2 and the rest is
// scanned as an identifier.
void TDLExprScanner::ScanNumber(int &sym)
{
    // Entered on the first digit of the integer part or of the fraction after ".".
    bool isFloat = m_nextSymbol.Len > 0; // "." already taken
    while (isDigit(m_currInputCh.unicode()))
        Step();
    if (!isFloat && m_currInputCh == u'.') {
        isFloat = true;
        Step();
        while (isDigit(m_currInputCh.unicode()))
            Step();
    }
    if (m_currInputCh == u'E') { // only the upper-case letter starts an exponent
        isFloat = true;
        Step();
        if (m_currInputCh == u'+' || m_currInputCh == u'-')
            Step();
        // An exponent needs at least one digit, so "2E" and "2E+" are refused as a whole and not
        // read as the number 2.
        if (!isDigit(m_currInputCh.unicode())) {
            sym = esNoSym;
            return;
        }
        while (isDigit(m_currInputCh.unicode()))
            Step();
    }
    sym = isFloat ? esFloat : esInt;
}

// Takes a string with its quotes still on; ParseFactor strips them. For 'it''s' the quote after t
// is followed by another, so both are taken and the scan goes on to the last quote. The end of the
// text or a carriage return before the closing quote gives esNoSym.
void TDLExprScanner::ScanString(int &sym)
{
    Step();
    for (;;) {
        const char16_t c = m_currInputCh.unicode();
        if (c == 0 || c == u'\r') {
            sym = esNoSym;
            return;
        }
        // The character is taken before it is tested, so m_currInputCh now holds the one after it,
        // which decides whether a quote closes the string or is doubled.
        Step();
        if (c == u'\'') {
            if (m_currInputCh != u'\'') {
                sym = esString;
                return;
            }
            Step(); // "''" stands for one quote
        }
    }
}

// Takes a name in double quotes, blanks and operators included. An empty name is refused, and so
// is one containing a single quote or a square bracket. A doubled quote has no special meaning
// here: the first one ends the name.
void TDLExprScanner::ScanQuotedName(int &sym)
{
    Step();
    int count = 0;
    for (;;) {
        const char16_t c = m_currInputCh.unicode();
        if (c == 0 || c == u'\r' || c == u'\'' || c == u'[' || c == u']') {
            sym = esNoSym;
            return;
        }
        Step();
        if (c == u'"') {
            sym = count > 0 ? int(esIdent) : int(esNoSym);
            return;
        }
        ++count;
    }
}

// Takes a name in square brackets, in which blanks and operators may stand. For a missing bracket,
// "[Price" is still accepted as an identifier, while "[Unit price" is refused because of its
// blank.
void TDLExprScanner::ScanBracketName(int &sym)
{
    Step();
    int count = 0;
    bool allIdentChars = true;
    for (;;) {
        const char16_t c = m_currInputCh.unicode();
        if (c == u']') {
            Step();
            // Identifier characters directly after the bracket belong to the same name, so "[a]b"
            // is one symbol and not two.
            while (isIdentChar(m_currInputCh.unicode()))
                Step();
            sym = esIdent;
            return;
        }
        if (c == 0 || c == u'\r' || c == u'\'' || c == u'[') {
            // Without its "]" the name still stands when it could be a plain identifier.
            sym = allIdentChars && count > 0 ? int(esIdent) : int(esNoSym);
            return;
        }
        if (!isIdentChar(c))
            allIdentChars = false;
        Step();
        ++count;
    }
}

// Takes the first character untested, since Get has already ruled out the characters with a
// meaning of their own, then runs on to the first that cannot be in an identifier.
void TDLExprScanner::ScanIdentifier(int &sym)
{
    Step();
    while (isIdentChar(m_currInputCh.unicode()))
        Step();
    sym = esIdent;
}

// ---- Expression tree ---------------------------------------------------------------------

struct TDLExpr::Node
{
    enum Op : unsigned char {
        Literal, Ident, Or, And, Not, Compare, IsNull, Like, Between, In,
        Add, Sub, Mul, Div, Neg, Plus,
    };
    Op op = Literal;
    // The scanner symbol of the comparison, from esEqual to esLessEqual, so that one Op serves all
    // six.
    int compareSymbol = 0;
    // Set for IS NOT NULL and NOT LIKE. It turns round a known answer, while an unknown LIKE stays
    // unknown, as SQL has it.
    bool negate = false;
    TDLExprValue value;
    QString ident;
    int position = -1; // where OnBindIdentifier bound the identifier
    // Two operands for binary operators and one for unary ones. Between holds value, low and high;
    // In holds the value first and the list items from index 1.
    std::vector<std::unique_ptr<Node>> kids;
    std::unique_ptr<TLikeMatcher> matcher; // for a pattern written as a literal

    static std::unique_ptr<Node> make(Op op) { auto n = std::make_unique<Node>(); n->op = op; return n; }
    static std::unique_ptr<Node> make(Op op, std::unique_ptr<Node> a)
    {
        auto n = make(op);
        n->kids.push_back(std::move(a));
        return n;
    }
    static std::unique_ptr<Node> make(Op op, std::unique_ptr<Node> a, std::unique_ptr<Node> b)
    {
        auto n = make(op, std::move(a));
        n->kids.push_back(std::move(b));
        return n;
    }
    static std::unique_ptr<Node> literal(TDLExprValue v)
    {
        auto n = make(Literal);
        n->value = std::move(v);
        return n;
    }
};

// ---- Grammar -----------------------------------------------------------------------------

TDLExpr::TDLExpr()
{
    SetScanner(std::make_unique<TDLExprScanner>(this));
}

TDLExpr::~TDLExpr() = default;

TDLExprScanner &TDLExpr::GetScanner() const
{
    return static_cast<TDLExprScanner &>(Scanner());
}

// Setting the text that is already compiled keeps the tree and its bindings, so a caller may set
// it for each record at no cost. Any other text drops the tree and, with it, the raw node pointers
// in m_identifiers, which would otherwise dangle.
void TDLExpr::SetExpression(const QString &text)
{
    if (m_compiled && text == m_expression)
        return;
    m_expression = text;
    m_compiled = false;
    m_root.reset();
    m_identifiers.clear();
}

namespace {

// The first character of a format that is not a lower-case ASCII letter.
std::optional<QChar> formatSeparator(const QString &format)
{
    for (QChar c : format)
        if (!(c >= u'a' && c <= u'z'))
            return c;
    return std::nullopt;
}

} // namespace

// Takes the separator from the format itself: "dd.mm.yyyy" makes it a point. A format of
// lower-case letters alone, such as "yyyymmdd", leaves the separator as it was.
void TDLExpr::SetDateFormat(const QString &format)
{
    m_dateFormat = format;
    if (const auto separator = formatSeparator(format))
        m_dateSeparator = *separator;
}

void TDLExpr::SetTimeFormat(const QString &format)
{
    m_timeFormat = format;
    if (const auto separator = formatSeparator(format))
        m_timeSeparator = *separator;
}

// Gives the message for an error code. The codes are the scanner's symbols, meaning that the
// symbol was expected, and the grammar's own error numbers; whatever is not handled here goes to
// the base class.
QString TDLExpr::ErrorStr(int errorCode, const QString &data) const
{
    // Indexed by the distance from esEqual, so the order must be that of the symbols from esEqual
    // to esRParen. A symbol added between them needs its entry at the same place, or later
    // messages name the wrong sign.
    static const char *const signs[] = {"=",   ">",    "<",  "<>",      ">=", "<=",    "AND",
                                        "OR",  "IS",   "NOT", "NULL",   "LIKE", "+",   "-",
                                        "BETWEEN", "IN", ",", "*",      "/",  "TRUE",  "FALSE",
                                        "(",   ")"};
    switch (errorCode) {
    case esEOF: return QStringLiteral("EOF expected");
    case esIdent: return QStringLiteral("ident expected");
    case esInt: return QStringLiteral("int expected");
    case esFloat: return QStringLiteral("float expected");
    case esString: return QStringLiteral("string expected");
    case esNoSym: return QStringLiteral("not expected");
    case kExprInvalidFactor: return QStringLiteral("invalid Factor");
    case kExprInvalidTerm: return QStringLiteral("invalid Term");
    default:
        break;
    }
    if (errorCode >= esEqual && errorCode <= esRParen)
        return QStringLiteral("\"%1\" expected").arg(QLatin1String(signs[errorCode - esEqual]));
    return TCocoRGrammar::ErrorStr(errorCode, data);
}

QString TDLExpr::ErrorText() const
{
    QStringList lines;
    for (const auto &error : ErrorList())
        lines << QStringLiteral("Line %1, column %2: %3")
                     .arg(error->Line)
                     .arg(error->Col)
                     .arg(ErrorStr(error->ErrorCode, error->Data));
    return lines.join(QLatin1Char('\n'));
}

// Parses m_expression into a new tree. The old tree and the pointers into it go first, and m_bound
// is cleared because the new identifier nodes have no positions yet. m_compiled is set even when
// the text has errors, so that Execute reports them again without parsing again.
void TDLExpr::Compile()
{
    SourceStream() = m_expression;
    m_root.reset();
    m_identifiers.clear();
    m_bound = false;
    // The qualified name is essential: a plain Execute() would be this class's own, which calls
    // Compile while m_compiled is false.
    TCocoRGrammar::Execute();
    m_compiled = true;
}

// Looks up each identifier once, so that evaluation can fetch a field by position and not by name
// for every record. A negative position, also given when either callback is missing, sends eval to
// the lookup by name.
void TDLExpr::BindIdentifiers()
{
    const bool binding = OnBindIdentifier && OnGetBoundIdentifier;
    for (Node *node : m_identifiers)
        node->position = binding ? OnBindIdentifier(node->ident) : -1;
    m_bound = true;
}

void TDLExpr::StartProduction()
{
    m_root = ParseOr();
    // Without this, text left over after a complete expression, as in "a = 1 b", would be ignored.
    Expect(esEOF);
}

// The loosest level. A loop rather than recursion makes chains group to the left, so "a OR b OR c"
// is (a OR b) OR c. Since the operands come from ParseAnd, "a OR b AND c" is a OR (b AND c).
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseOr()
{
    auto left = ParseAnd();
    while (CurrentInputSymbol() == esOr) {
        Get();
        left = Node::make(Node::Or, std::move(left), ParseAnd());
    }
    return left;
}

std::unique_ptr<TDLExpr::Node> TDLExpr::ParseAnd()
{
    auto left = ParseNot();
    while (CurrentInputSymbol() == esAnd) {
        Get();
        left = Node::make(Node::And, std::move(left), ParseNot());
    }
    return left;
}

// Binds looser than the comparisons but tighter than AND: "NOT a = 1 AND b" is (NOT (a = 1)) AND
// b. The call to itself allows NOT NOT.
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseNot()
{
    if (CurrentInputSymbol() == esNot) {
        Get();
        return Node::make(Node::Not, ParseNot());
    }
    return ParseEquality();
}

// Handles =, <>, IS, LIKE, BETWEEN and IN, which share one level and group to the left. Their
// operands come from ParseRelational, so "1 < 2 = TRUE" compares the result of 1 < 2 with TRUE.
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseEquality()
{
    auto left = ParseRelational();
    for (;;) {
        const int sym = CurrentInputSymbol();
        if (sym == esEqual || sym == esNotEqual) {
            Get();
            left = Node::make(Node::Compare, std::move(left), ParseRelational());
            left->compareSymbol = sym;
        } else if (sym == esIs) {
            Get();
            bool negate = false;
            if (CurrentInputSymbol() == esNot) {
                Get();
                negate = true;
            }
            // Only NULL may follow IS or IS NOT; a test such as "x IS 5" is a syntax error.
            Expect(esNull);
            left = Node::make(Node::IsNull, std::move(left));
            left->negate = negate;
        } else if (sym == esLike || sym == esNot) {
            Get();
            // At this place, after an operand, NOT can only introduce NOT LIKE. A NOT in front of
            // an operand has already been taken by ParseNot.
            const bool negate = sym == esNot;
            if (negate)
                Expect(esLike);
            auto pattern = ParseRelational();
            auto node = Node::make(Node::Like, std::move(left));
            node->negate = negate;
            // A literal pattern is prepared once here and reused for every record. Any other
            // pattern, a field for instance, may change from record to record, and like() builds
            // its matcher each time.
            if (pattern->op == Node::Literal && pattern->value.kind == TDLExprValue::String)
                node->matcher = std::make_unique<TLikeMatcher>(pattern->value.text);
            node->kids.push_back(std::move(pattern));
            left = std::move(node);
        } else if (sym == esBetween) {
            Get();
            auto low = ParseRelational();
            // This AND belongs to BETWEEN. The bounds are parsed at a level that knows no AND, so
            // "x BETWEEN 1 AND 5 AND y" takes 1 and 5 as bounds and leaves the second AND to
            // ParseAnd.
            Expect(esAnd);
            auto high = ParseRelational();
            left = Node::make(Node::Between, std::move(left), std::move(low));
            left->kids.push_back(std::move(high));
        } else if (sym == esIn) {
            // The list has no parentheses of its own: IN a, b, c.
            Get();
            auto node = Node::make(Node::In, std::move(left), ParseRelational());
            while (CurrentInputSymbol() == esComma) {
                Get();
                node->kids.push_back(ParseRelational());
            }
            left = std::move(node);
        } else {
            return left;
        }
    }
}

// Groups to the left as well, so "3 > 2 > 1" is (3 > 2) > 1: the first part is True, which counts
// as 1, and 1 > 1 is false.
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseRelational()
{
    auto left = ParseAdditive();
    for (;;) {
        const int sym = CurrentInputSymbol();
        if (sym != esGreater && sym != esLess && sym != esGreaterEqual && sym != esLessEqual)
            return left;
        Get();
        left = Node::make(Node::Compare, std::move(left), ParseAdditive());
        left->compareSymbol = sym;
    }
}

// Works like the levels above it: with operands from ParseMultiplicative, "10 - 4 - 3" is (10 - 4)
// - 3 = 3, and "1 + 2 * 3" is 1 + 6 = 7.
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseAdditive()
{
    auto left = ParseMultiplicative();
    for (;;) {
        const int sym = CurrentInputSymbol();
        if (sym != esPlus && sym != esMinus)
            return left;
        Get();
        left = Node::make(sym == esPlus ? Node::Add : Node::Sub, std::move(left),
                          ParseMultiplicative());
    }
}

std::unique_ptr<TDLExpr::Node> TDLExpr::ParseMultiplicative()
{
    auto left = ParseUnary();
    for (;;) {
        const int sym = CurrentInputSymbol();
        if (sym != esStar && sym != esSlash)
            return left;
        Get();
        left = Node::make(sym == esStar ? Node::Mul : Node::Div, std::move(left), ParseUnary());
    }
}

namespace {

// The symbols ParseFactor has a case for. The two lists must agree, or ParseUnary refuses a factor
// that ParseFactor could read.
bool startsFactor(int sym)
{
    switch (sym) {
    case esIdent: case esInt: case esFloat: case esString: case esNull: case esTrue:
    case esFalse: case esLParen:
        return true;
    default:
        return false;
    }
}

} // namespace

// A sign binds tighter than * and /, so "-2 * 3" is (-2) * 3. Several signs in a row are handled
// by recursion, outermost first. A missing operand is reported as an invalid factor after a sign
// and as an invalid term otherwise.
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseUnary()
{
    const int sym = CurrentInputSymbol();
    if (sym == esPlus || sym == esMinus) {
        Get();
        const int next = CurrentInputSymbol();
        auto operand = (next == esPlus || next == esMinus) ? ParseUnary() : ParseFactor();
        return Node::make(sym == esPlus ? Node::Plus : Node::Neg, std::move(operand));
    }
    if (startsFactor(sym))
        return ParseFactor();
    SynError(kExprInvalidTerm);
    // After an error a NULL literal stands in for the operand, so that callers which look at the
    // node, as ParseEquality does at a pattern, need no null check.
    return Node::literal(TDLExprValue::null());
}

std::unique_ptr<TDLExpr::Node> TDLExpr::realLiteral(const QString &text)
{
    // The loaded library's own reading: a condition here compares as SQLite's WHERE would, an
    // infinity beyond a double's range included. Qt's correctly rounded reading stands in only
    // where no library is loaded.
    if (const std::optional<double> read = SQLiteReadsReal(text))
        return Node::literal(TDLExprValue::fromDouble(*read));
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        SemError(kExprBadNumber, text);
    // A number that cannot be read has already been reported as an error; the zero just gives the
    // tree a node, and Execute refuses to evaluate it.
    return Node::literal(TDLExprValue::fromDouble(ok && std::isfinite(v) ? v : 0));
}

// Reads a single operand: a name, a literal or an expression in parentheses.
std::unique_ptr<TDLExpr::Node> TDLExpr::ParseFactor()
{
    switch (CurrentInputSymbol()) {
    case esIdent: {
        Get();
        auto node = Node::make(Node::Ident);
        node->ident = LexString();
        // The raw pointer stays good while the tree is built, because moving a unique_ptr leaves
        // the node where it is. It is valid as long as m_root owns the tree.
        m_identifiers.push_back(node.get());
        return node;
    }
    case esInt: {
        Get();
        const QString text = LexString();
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return Node::literal(TDLExprValue::fromInt(v));
        // Past 64 bits SQLite reads a real.
        return realLiteral(text);
    }
    case esFloat: {
        Get();
        return realLiteral(LexString());
    }
    case esString: {
        Get();
        const QString text = LexString();
        // Removes the outer quotes, then turns each doubled quote into one: 'it''s' becomes it's.
        // In the other order, quotes at the edge of the text could be joined with the outer ones.
        QString unquoted = text.mid(1, text.size() - 2);
        unquoted.replace(QLatin1String("''"), QLatin1String("'"));
        return Node::literal(TDLExprValue::fromString(unquoted));
    }
    case esNull:
        Get();
        return Node::literal(TDLExprValue::null());
    case esTrue:
        Get();
        return Node::literal(TDLExprValue::fromBool(true));
    case esFalse:
        Get();
        return Node::literal(TDLExprValue::fromBool(false));
    // Parentheses leave no node of their own. A string literal in parentheses is thus still a
    // literal to ParseEquality, which prepares its LIKE matcher.
    case esLParen: {
        Get();
        auto inner = ParseOr();
        Expect(esRParen);
        return inner;
    }
    default:
        SynError(kExprInvalidFactor);
        return Node::literal(TDLExprValue::null());
    }
}

// ---- Evaluation --------------------------------------------------------------------------

struct ExprEvaluator
{
    const TDLExpr &expr;

    using V = TDLExprValue;
    using Node = TDLExpr::Node;

    // Tries an integer first to keep all 64 bits, then a double: " 42 " gives the integer 42 and
    // "1.5" a double. Text that Qt reads as infinity or not-a-number counts as no number.
    static std::optional<V> numberFromText(const QString &text)
    {
        const QString t = text.trimmed();
        bool ok = false;
        const qlonglong i = t.toLongLong(&ok);
        if (ok)
            return V::fromInt(i);
        const double d = t.toDouble(&ok);
        if (ok && std::isfinite(d))
            return V::fromDouble(d);
        return std::nullopt;
    }

    // Booleans count as 1 and 0, date-times as their day number.
    static std::optional<V> asNumber(const V &v)
    {
        switch (v.kind) {
        case V::Boolean: return V::fromInt(v.boolean ? 1 : 0);
        case V::Integer: case V::Double: return v;
        case V::DateTime: return V::fromDouble(v.real);
        case V::String: return numberFromText(v.text);
        case V::Null: break;
        }
        return std::nullopt;
    }

    // For arithmetic, where text that is no number is an error and not a NULL. Callers deal with
    // NULL beforehand, so what fails here is text, and the message can quote it.
    static V requireNumber(const V &v)
    {
        if (auto n = asNumber(v))
            return *n;
        throw EDLExprConvertError(
            QStringLiteral("Could not convert the text '%1' to a number").arg(v.text));
    }

    static double toDouble(const V &n) { return n.kind == V::Integer ? double(n.integer) : n.real; }

    // SQL truth of a value: NULL stays unknown; text counts by its numeric prefix as SQLite
    // does, which makes non-numeric text false.
    static std::optional<bool> truth(const V &v)
    {
        switch (v.kind) {
        case V::Null: return std::nullopt;
        case V::Boolean: return v.boolean;
        case V::Integer: return v.integer != 0;
        case V::Double: case V::DateTime: return v.real != 0;
        case V::String: {
            const auto n = numberFromText(v.text);
            return n && toDouble(*n) != 0;
        }
        }
        return std::nullopt;
    }

    std::optional<double> textToDateTime(const QString &text) const
    {
        // Without both formats the general parser reads the text. With them, the text has to
        // follow their order and separators.
        if (expr.DateFormat().isEmpty() || expr.TimeFormat().isEmpty())
            return ParseDateTimeText(text, ntJulianDay);
        // Day, month and year in the order the date format names them.
        const QString format = expr.DateFormat().toLower();
        std::array<std::pair<qsizetype, char>, 3> order = {
            {{format.indexOf(u'y'), 'y'}, {format.indexOf(u'm'), 'm'}, {format.indexOf(u'd'), 'd'}}};
        for (const auto &o : order)
            if (o.first < 0)
                return std::nullopt;
        // Sorting by position puts the letters in the order of the format: "dd.mm.yyyy" has d at
        // 0, m at 3 and y at 6, so the three items of a text are day, month and year.
        std::sort(order.begin(), order.end());
        const QString trimmed = text.trimmed();
        const qsizetype blank = trimmed.indexOf(u' ');
        QString datePart = blank < 0 ? trimmed : trimmed.left(blank);
        QString timePart = blank < 0 ? QString() : trimmed.mid(blank + 1).trimmed();
        // A text without a blank was taken for a date above. If it has the time separator and no
        // date separator, as "10:30", it is a time alone.
        if (!datePart.contains(expr.DateSeparator()) && datePart.contains(expr.TimeSeparator())) {
            timePart = datePart;
            datePart.clear();
        }
        TDateTimeParts parts;
        if (!datePart.isEmpty()) {
            const QStringList items = datePart.split(expr.DateSeparator());
            if (items.size() != 3)
                return std::nullopt;
            for (int i = 0; i < 3; ++i) {
                bool ok = false;
                const int v = items[i].toInt(&ok);
                if (!ok)
                    return std::nullopt;
                (order[size_t(i)].second == 'y' ? parts.Year
                 : order[size_t(i)].second == 'm' ? parts.Month
                                                  : parts.Day) = v;
            }
        }
        if (!timePart.isEmpty()) {
            QString seconds;
            const QStringList items = timePart.split(expr.TimeSeparator());
            if (items.size() < 2 || items.size() > 3)
                return std::nullopt;
            bool okH = false, okM = false;
            parts.Hour = items[0].toInt(&okH);
            parts.Minute = items[1].toInt(&okM);
            if (!okH || !okM)
                return std::nullopt;
            if (items.size() == 3) {
                QString s = items[2];
                qsizetype point = s.indexOf(expr.DecimalSeparator);
                if (point < 0)
                    point = s.indexOf(u'.');
                QString fraction;
                if (point >= 0) {
                    fraction = s.mid(point + 1);
                    s.truncate(point);
                }
                bool ok = false;
                parts.Second = s.toInt(&ok);
                if (!ok)
                    return std::nullopt;
                if (!fraction.isEmpty()) {
                    // Pads or cuts the fraction to three digits before reading it as milliseconds:
                    // "5" becomes "500", "12" becomes "120" and "1234" becomes "123". Reading "5"
                    // as it stands would give 5 ms for half a second.
                    const int ms = (fraction + QStringLiteral("00")).left(3).toInt(&ok);
                    if (!ok)
                        return std::nullopt;
                    parts.MilliSecond = ms;
                }
            }
        }
        if (datePart.isEmpty())
            return TryEncodeTime(parts.Hour, parts.Minute, parts.Second, parts.MilliSecond);
        return TryEncodeDateTime(parts);
    }

    static bool isNumber(const V &v) { return v.kind == V::Integer || v.kind == V::Double; }

    // -1, 0, 1; nullopt when either side is NULL.
    std::optional<int> compare(const V &a, const V &b) const
    {
        // Numbers against numbers, the common case of a filter, without converting either.
        if (isNumber(a) && isNumber(b)) {
            // Two integers are compared without going through double, which would make
            // 9007199254740993 and 9007199254740992 equal.
            if (a.kind == V::Integer && b.kind == V::Integer)
                return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
            const double dx = toDouble(a), dy = toDouble(b);
            return dx < dy ? -1 : dx > dy ? 1 : 0;
        }
        if (a.isNull() || b.isNull())
            return std::nullopt;
        if ((a.kind == V::DateTime && b.kind == V::String)
            || (a.kind == V::String && b.kind == V::DateTime)) {
            const V &text = a.kind == V::String ? a : b;
            const auto date = textToDateTime(text.text);
            // Beside a date, text that is no date is an error. Beside a number, text that is no
            // number merely sorts last, further down.
            if (!date)
                throw EDLExprConvertError(
                    QStringLiteral("'%1' is not a valid date and time").arg(text.text));
            const double x = a.kind == V::String ? *date : a.real;
            const double y = b.kind == V::String ? *date : b.real;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (a.kind == V::String && b.kind == V::String) {
            // Case counts here, and characters compare by their code, so 'Z' comes before 'a'.
            const int c = a.text.compare(b.text);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        const auto x = asNumber(a);
        const auto y = asNumber(b);
        // At most one side is text by now, since two texts returned above, so just one of the two
        // can lack a number.
        if (!x || !y)
            return x ? -1 : 1; // numbers sort before text that is no number
        if (x->kind == V::Integer && y->kind == V::Integer)
            return x->integer < y->integer ? -1 : x->integer > y->integer ? 1 : 0;
        const double dx = toDouble(*x), dy = toDouble(*y);
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    }

    // The text LIKE sees for a value. Fifteen digits give "0.1" for 0.1, where the display text's
    // seventeen would keep a pattern such as '0.1' from matching; booleans read as 1 and 0.
    static QString likeText(const V &v)
    {
        switch (v.kind) {
        case V::Boolean: return v.boolean ? QStringLiteral("1") : QStringLiteral("0");
        case V::Double: return QString::number(v.real, 'g', 15);
        default: return v.toDisplayText();
        }
    }

    V arithmetic(Node::Op op, const V &a, const V &b) const
    {
        if (a.isNull() || b.isNull())
            return V::null();
        // Two texts are joined, even when both look like numbers: '1' + '2' is '12'. If one side
        // is a number the other is converted, so '1' + 2 is 3.
        if (op == Node::Add && a.kind == V::String && b.kind == V::String)
            return V::fromString(a.text + b.text);
        const V x = requireNumber(a), y = requireNumber(b);
        // A date plus or minus a number of days is a date again. With dates on both sides the
        // result is a plain number, as the days between two dates are.
        const bool dateResult = (op == Node::Add || op == Node::Sub)
                                && ((a.kind == V::DateTime) != (b.kind == V::DateTime));
        // Division is left out so that 7 / 2 gives 3.5. The other operators stay exact in 64 bits,
        // and on overflow the calculation is done again in double below: 9223372036854775807 + 1
        // gives about 9.22E18.
        if (op != Node::Div && x.kind == V::Integer && y.kind == V::Integer) {
            std::int64_t r = 0;
            const bool overflow =
                op == Node::Add   ? __builtin_add_overflow(x.integer, y.integer, &r)
                : op == Node::Sub ? __builtin_sub_overflow(x.integer, y.integer, &r)
                                  : __builtin_mul_overflow(x.integer, y.integer, &r);
            if (!overflow)
                return V::fromInt(r);
        }
        const double dx = toDouble(x), dy = toDouble(y);
        double r = 0;
        switch (op) {
        case Node::Add: r = dx + dy; break;
        case Node::Sub: r = dx - dy; break;
        case Node::Mul: r = dx * dy; break;
        default:
            if (dy == 0)
                return V::null(); // as SQLite: division by zero is NULL
            r = dx / dy;
            break;
        }
        return dateResult ? V::fromDateTime(r) : V::fromDouble(r);
    }

    bool like(const Node &node, const V &source, const V &pattern) const
    {
        bool result;
        if (source.kind == V::String && node.matcher) {
            result = node.matcher->Match(source.text);
        } else {
            const QString text = likeText(source);
            result = node.matcher ? node.matcher->Match(text) : TLikeMatcher(likeText(pattern)).Match(text);
        }
        // The callback receives the built-in result by reference and may replace it. This happens
        // before negate is applied, so for NOT LIKE it still answers the question whether the text
        // matches. It is not asked when either side is NULL, since likeNode returns first.
        if (expr.OnCustomLike)
            expr.OnCustomLike(source, pattern, result);
        return result;
    }

    // Results are written into a slot the caller gives, reused from record to record, rather
    // than returned: a record's evaluation then builds no value beyond one slot per operand.
    // A slot holds text only while its kind is String.
    static void setBool(V &out, bool b)
    {
        out.kind = V::Boolean;
        out.boolean = b;
        if (!out.text.isNull())
            out.text = QString();
    }
    static void setTruth(V &out, std::optional<bool> t)
    {
        if (t) {
            setBool(out, *t);
        } else {
            out.kind = V::Null;
            if (!out.text.isNull())
                out.text = QString();
        }
    }

    // The value of an operand: a literal's own, else computed into scratch, so that literals
    // are not copied for every record.
    const V &operand(const Node &node, V &scratch) const
    {
        if (node.op == Node::Literal)
            return node.value;
        eval(node, scratch);
        return scratch;
    }

    // The SQL truth of a condition. The conditions AND, OR and NOT join, the bulk of a filter,
    // are decided here without a value slot each, evaluated in the order and as far as eval
    // evaluates them.
    std::optional<bool> test(const Node &node) const
    {
        switch (node.op) {
        case Node::Or: {
            const auto a = test(*node.kids[0]);
            // An unknown left side does not end the evaluation, because NULL OR TRUE is true. A
            // true one does, and the right side is then not evaluated, so a conversion error in it
            // is not raised.
            if (a == true)
                return true;
            const auto b = test(*node.kids[1]);
            if (b == true)
                return true;
            // Neither side is true here, so the result is false if both are known and unknown
            // otherwise: NULL OR FALSE is NULL.
            return a && b ? std::optional(false) : std::nullopt;
        }
        case Node::And: {
            const auto a = test(*node.kids[0]);
            // The mirror of OR: one false side decides, so NULL AND FALSE is false, while NULL AND
            // TRUE stays unknown.
            if (a == false)
                return false;
            const auto b = test(*node.kids[1]);
            if (b == false)
                return false;
            return a && b ? std::optional(true) : std::nullopt;
        }
        case Node::Not: {
            const auto a = test(*node.kids[0]);
            return a ? std::optional(!*a) : std::nullopt;
        }
        case Node::Compare:
            return compareNode(node);
        case Node::Like:
            return likeNode(node);
        default: {
            V scratch;
            return truth(operand(node, scratch));
        }
        }
    }

    // A comparison and a LIKE hold value slots; out of line, they leave the frame of test(),
    // entered for every condition of every record, small.
    [[gnu::noinline]] std::optional<bool> compareNode(const Node &node) const
    {
        V left, right;
        // The two operands may be evaluated in either order, as C++ leaves that open for
        // arguments; separate slots keep one from overwriting the other.
        const auto c = compare(operand(*node.kids[0], left), operand(*node.kids[1], right));
        if (!c)
            return std::nullopt;
        switch (node.compareSymbol) {
        case esEqual: return *c == 0;
        case esNotEqual: return *c != 0;
        case esGreater: return *c > 0;
        case esLess: return *c < 0;
        case esGreaterEqual: return *c >= 0;
        default: return *c <= 0;
        }
    }

    [[gnu::noinline]] std::optional<bool> likeNode(const Node &node) const
    {
        V sourceValue, patternValue;
        const V &source = operand(*node.kids[0], sourceValue);
        const V &pattern = operand(*node.kids[1], patternValue);
        if (source.isNull() || pattern.isNull())
            return std::nullopt;
        return like(node, source, pattern) != node.negate;
    }

    void eval(const Node &node, V &out) const
    {
        switch (node.op) {
        case Node::Literal:
            out = node.value;
            return;
        case Node::Ident:
            // Resets the slot first, as it may still hold the value of an earlier record. A name
            // that no callback fills in keeps this default value.
            out = V();
            if (node.position >= 0 && expr.OnGetBoundIdentifier)
                expr.OnGetBoundIdentifier(node.position, out);
            else if (expr.OnGetIdentifier)
                expr.OnGetIdentifier(node.ident, out);
            return;
        case Node::Or:
        case Node::And:
        case Node::Not:
            return setTruth(out, test(node));
        case Node::Compare:
            return setTruth(out, compareNode(node));
        case Node::IsNull: {
            V scratch;
            // Always a known answer: IS NULL is the one test here that turns an unknown value into
            // true or false.
            return setBool(out, operand(*node.kids[0], scratch).isNull() != node.negate);
        }
        case Node::Like:
            return setTruth(out, likeNode(node));
        case Node::Between: {
            V valueSlot, bound;
            const V &value = operand(*node.kids[0], valueSlot);
            // Both bounds are inclusive. They can share one slot because the comparison with the
            // low one is finished before the high one is evaluated.
            const auto low = compare(value, operand(*node.kids[1], bound));
            const auto high = compare(value, operand(*node.kids[2], bound));
            std::optional<bool> a, b;
            if (low)
                a = *low >= 0;
            if (high)
                b = *high <= 0;
            // One failed bound decides even if the other is NULL: 5 BETWEEN NULL AND 3 is false,
            // since 5 is above 3. 2 BETWEEN NULL AND 3 stays unknown.
            if (a == false || b == false)
                return setBool(out, false);
            return setTruth(out, a && b ? std::optional(true) : std::nullopt);
        }
        case Node::In: {
            V valueSlot, item;
            const V &value = operand(*node.kids[0], valueSlot);
            if (value.isNull())
                return setTruth(out, std::nullopt);
            bool unknown = false;
            for (size_t i = 1; i < node.kids.size(); ++i) {
                const auto c = compare(value, operand(*node.kids[i], item));
                // A NULL item does not match, but it makes a miss uncertain: 5 IN 1, NULL is
                // unknown, while 5 IN NULL, 5 is true. The search stops at the first equal item,
                // and later ones are not evaluated.
                if (!c)
                    unknown = true;
                else if (*c == 0)
                    return setBool(out, true);
            }
            return setTruth(out, unknown ? std::nullopt : std::optional(false));
        }
        case Node::Add: case Node::Sub: case Node::Mul: case Node::Div: {
            V left, right;
            const V &a = operand(*node.kids[0], left);
            const V &b = operand(*node.kids[1], right);
            out = arithmetic(node.op, a, b);
            return;
        }
        case Node::Neg: {
            V scratch;
            const V &a = operand(*node.kids[0], scratch);
            if (a.isNull()) {
                out = a;
                return;
            }
            const V n = requireNumber(a);
            // The smallest 64-bit integer has no positive counterpart and negating it would
            // overflow, so it goes on as a double. A negated date remains a date.
            if (n.kind == V::Integer && n.integer != INT64_MIN)
                out = V::fromInt(-n.integer);
            else
                out = a.kind == V::DateTime ? V::fromDateTime(-toDouble(n)) : V::fromDouble(-toDouble(n));
            return;
        }
        case Node::Plus:
            // A plus sign changes nothing and converts nothing: text after it stays text, whereas
            // a minus requires a number.
            eval(*node.kids[0], out);
            return;
        }
        out = V();
    }
};

// Returns the value for the current record, of whatever kind the expression yields. The reference
// is to m_value, which the next call overwrites, so a caller that needs both results has to copy
// the first.
const TDLExprValue &TDLExpr::Execute()
{
    if (!m_compiled)
        Compile();
    if (!Successful() || !m_root) {
        // Prefers the listing the parser left behind and builds one from the error list when that
        // is empty.
        QString listing = ListStream().trimmed();
        if (listing.isEmpty())
            listing = ErrorText();
        throw EDLExprError(QStringLiteral("Invalid filter expression\n%1").arg(listing));
    }
    // Follows the error check, so positions are looked up only for a tree that parsed without
    // errors.
    if (!m_bound)
        BindIdentifiers();
    ExprEvaluator{*this}.eval(*m_root, m_value);
    return m_value;
}

} // namespace vmx
