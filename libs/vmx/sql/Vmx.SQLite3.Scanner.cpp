#include "Vmx.SQLite3.Scanner.h"

#include "Vmx.AsciiCase.h"

#include <algorithm>

namespace vmx {

namespace {

// Automaton states chosen by the first code unit of a token.
enum State : std::uint8_t {
    stNoSym,   // a character that starts no token (a lone "]")
    stEOF,     // NUL: end of the text
    stName,
    stX,       // X: a name or the start of a blob literal
    stBang,    // "!" of "!="
    stDQuote,
    stBQuote,
    stBracket,
    stString,
    stNamedParam, // $ : @
    stQuestion,
    stZero,
    stDigit,
    stPoint,
    stLess,
    stEqual,
    stGreater,
    stBar,
    stSingle, // one-character operators
};

constexpr TStartTable buildStartTable()
{
    TStartTable table{};
    for (size_t c = 0; c < table.size(); ++c)
        table[c] = stName;
    table[0] = stEOF;
    for (size_t c = 1; c <= 32; ++c)
        table[c] = stNoSym; // skipped as blanks before the table is read
    table[u']'] = stNoSym;
    table[u'!'] = stBang;
    table[u'"'] = stDQuote;
    table[u'`'] = stBQuote;
    table[u'['] = stBracket;
    table[u'\''] = stString;
    table[u'$'] = stNamedParam;
    table[u':'] = stNamedParam;
    table[u'@'] = stNamedParam;
    table[u'?'] = stQuestion;
    table[u'0'] = stZero;
    for (char16_t c = u'1'; c <= u'9'; ++c)
        table[c] = stDigit;
    table[u'.'] = stPoint;
    table[u'<'] = stLess;
    table[u'='] = stEqual;
    table[u'>'] = stGreater;
    table[u'|'] = stBar;
    for (char16_t c : u"%&()*+,-;/~")
        if (c)
            table[c] = stSingle;
    table[u'X'] = stX;
    table[u'x'] = stX;
    return table;
}

constexpr TStartTable kStartTable = buildStartTable();

// Characters as the automaton sees them (ASCII letters already upper-cased).
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isHexDigit(char16_t c) { return isDigit(c) || (c >= u'A' && c <= u'F'); }

// Parameter names: letters, _ # \ ^ { } DEL and code units >= 128, and digits after the first.
inline bool isParamStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || c == u'_' || c == u'#' || c == u'\\' || c == u'^'
           || c == u'{' || c == u'}' || c >= 127;
}
inline bool isParamChar(char16_t c) { return isParamStart(c) || isDigit(c); }
inline bool isBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
// Names additionally take $ and @.
inline bool isNameChar(char16_t c) { return isParamChar(c) || c == u'$' || c == u'@'; }

// Keywords in an open-addressing hash table built at compile time: a name costs one hash,
// computed while it is upper-cased, and usually one comparison.
constexpr size_t kLongestKeyword = 17; // CURRENT_TIMESTAMP
constexpr size_t kKeywordSlots = 512;  // a power of two above three times the 150 keywords

constexpr std::uint32_t keywordHash(std::uint32_t hash, char16_t c)
{
    return hash * 31u + c;
}

struct KeywordSlot
{
    std::u16string_view text; // empty when the slot is free
    int symbol = 0;
};

constexpr std::array<KeywordSlot, kKeywordSlots> buildKeywordTable()
{
    std::array<KeywordSlot, kKeywordSlots> table{};
    for (const auto &t : SQLTerminals) {
        if (t.Kind != tkKeyword)
            continue;
        std::uint32_t hash = 0;
        for (char16_t c : t.Text)
            hash = keywordHash(hash, c);
        size_t slot = hash & (kKeywordSlots - 1);
        while (!table[slot].text.empty())
            slot = (slot + 1) & (kKeywordSlots - 1);
        table[slot] = KeywordSlot{t.Text, t.Symbol};
    }
    return table;
}

constexpr std::array<KeywordSlot, kKeywordSlots> kKeywordTable = buildKeywordTable();

} // namespace

int TSQLiteBaseParserScanner::KeywordSymbol(QStringView name)
{
    const size_t length = size_t(name.size());
    if (length == 0 || length > kLongestKeyword)
        return symIdent;
    char16_t upper[kLongestKeyword];
    std::uint32_t hash = 0;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = AsciiUpper(name[qsizetype(i)].unicode());
        // Keywords are spelled with letters and underscores only.
        if (!((c >= u'A' && c <= u'Z') || c == u'_'))
            return symIdent;
        upper[i] = c;
        hash = keywordHash(hash, c);
    }
    for (size_t slot = hash & (kKeywordSlots - 1);; slot = (slot + 1) & (kKeywordSlots - 1)) {
        const KeywordSlot &entry = kKeywordTable[slot];
        if (entry.text.empty())
            return symIdent;
        if (entry.text.size() == length
            && std::equal(entry.text.begin(), entry.text.end(), upper))
            return entry.symbol;
    }
}

TSQLiteBaseParserScanner::TSQLiteBaseParserScanner()
{
    FCurrentCh = &TCocoRScanner::UpCaseCharAt;
    m_startState = &kStartTable;
}

inline void TSQLiteBaseParserScanner::advance()
{
    // The same contract as DefaultNextCh through UpCaseCharAt, read straight from the text.
    m_lastInputCh = m_currInputCh;
    m_bufferPosition += 2;
    const int index = m_bufferPosition / 2;
    char16_t c = index < m_source.size() ? m_source.constData()[index].unicode() : u'\0';
    if (c == 26)
        c = 0;
    c = AsciiUpper(c);
    m_currInputCh = QChar(c);
    if (c == u'\r' || (c == u'\n' && m_lastInputCh.unicode() != u'\r')) {
        ++m_currLine;
        if (m_onStatusUpdate)
            m_onStatusUpdate(m_owner, TCocoStatusType::cstLineNum, QString(), m_currLine);
        m_startOfLine = m_bufferPosition;
    }
}

bool TSQLiteBaseParserScanner::nextCharIs(char16_t c) const
{
    const int index = m_bufferPosition / 2 + 1;
    return index < m_source.size() && m_source.constData()[index].unicode() == c;
}

void TSQLiteBaseParserScanner::NextCh()
{
    advance();
}

void TSQLiteBaseParserScanner::CheckLiteral(int &sym) const
{
    const QStringView token = QStringView(m_source).mid(m_nextSymbol.Pos / 2, m_nextSymbol.Len);
    const int keyword = KeywordSymbol(token);
    if (keyword != symIdent)
        sym = keyword;
}

bool TSQLiteBaseParserScanner::Step()
{
    advance();
    ++m_nextSymbol.Len;
    if (m_bufferPosition > m_sourceLen - 2) {
        // Ran past the closing NUL: the token keeps the text it had, without the NUL.
        --m_nextSymbol.Len;
        m_bufferPosition -= 2;
        m_currInputCh = QChar(0);
        return false;
    }
    return true;
}

bool TSQLiteBaseParserScanner::Comment()
{
    const int savedLine = m_currLine;
    const int savedStartOfLine = m_startOfLine;
    const int start = m_bufferPosition;
    const int column = (m_bufferPosition - m_startOfLine) / 2;
    auto commentText = [&] {
        return m_source.mid(start / 2, (std::min(m_bufferPosition, m_sourceLen - 2) - start) / 2);
    };
    if (m_currInputCh == u'-') {
        advance();
        if (m_currInputCh == u'-') {
            // Line comment, up to and including the next LF (a CR alone does not end it).
            for (;;) {
                advance();
                if (m_currInputCh.unicode() == 0) {
                    m_numEOLInComment = 0;
                    m_comments.Add(commentText(), savedLine, column);
                    return false;
                }
                if (m_currInputCh == u'\n') {
                    advance();
                    m_numEOLInComment = m_currLine - savedLine;
                    m_comments.Add(commentText(), savedLine, column);
                    return true;
                }
            }
        }
    } else if (m_currInputCh == u'/') {
        advance();
        if (m_currInputCh == u'*') {
            // Block comment up to the first "*/"; comments do not nest.
            advance();
            for (;;) {
                if (m_currInputCh.unicode() == 0) {
                    m_comments.Add(commentText(), savedLine, column);
                    return false;
                }
                if (m_currInputCh == u'*') {
                    advance();
                    if (m_currInputCh == u'/') {
                        advance();
                        m_numEOLInComment = m_currLine - savedLine;
                        m_comments.Add(commentText(), savedLine, column);
                        return true;
                    }
                    continue; // "**/" still closes
                }
                advance();
            }
        }
    }
    StepBack(savedLine, savedStartOfLine);
    return false;
}

void TSQLiteBaseParserScanner::Get(int &sym)
{
    for (;;) {
        // A byte-order mark where a token may begin is a blank to SQLite (inside a name it is
        // part of the name, as every character beyond ASCII).
        while ((m_currInputCh.unicode() >= 1 && m_currInputCh.unicode() <= 32) || m_currInputCh.unicode() == 0xFEFF)
            advance();
        if ((m_currInputCh == u'-' || m_currInputCh == u'/') && Comment())
            continue;
        break;
    }
    BeginSymbol();
    ScanToken(sym);
}

void TSQLiteBaseParserScanner::ScanToken(int &sym)
{
    const char16_t first = m_currInputCh.unicode();
    const auto state = State((*m_startState)[first]);
    if (state == stEOF) {
        sym = symEOF;
        return;
    }
#define STEP_OR_EOF                                                                            \
    do {                                                                                       \
        if (!Step()) {                                                                         \
            sym = symEOF;                                                                      \
            return;                                                                            \
        }                                                                                      \
    } while (false)

    STEP_OR_EOF;
    char16_t c = m_currInputCh.unicode();

    // Digits after "." (or after the integer part) and an optional exponent: a float.
    auto scanFraction = [&]() -> bool {
        while (isDigit(c)) {
            if (!Step())
                return false;
            c = m_currInputCh.unicode();
        }
        if (c == u'E') {
            if (!Step())
                return false;
            c = m_currInputCh.unicode();
            if (c == u'+' || c == u'-') {
                if (!Step())
                    return false;
                c = m_currInputCh.unicode();
            }
            if (!isDigit(c)) {
                sym = symNoSym;
                return true;
            }
            while (isDigit(c)) {
                if (!Step())
                    return false;
                c = m_currInputCh.unicode();
            }
        }
        sym = symFloatingPointLiteral;
        return true;
    };
    // The rest of an integer part: digits, then "." or "E" make it a float.
    auto scanNumber = [&]() -> bool {
        while (isDigit(c)) {
            if (!Step())
                return false;
            c = m_currInputCh.unicode();
        }
        if (c == u'.') {
            if (!Step())
                return false;
            c = m_currInputCh.unicode();
            return scanFraction();
        }
        if (c == u'E')
            return scanFraction();
        sym = symIntegerLiteral;
        return true;
    };
    // A quoted name or string: ends at the closing quote unless it is doubled.
    auto scanQuoted = [&](char16_t quote, bool lineBreakAllowed, int result) {
        for (;;) {
            if (c == quote) {
                STEP_OR_EOF;
                c = m_currInputCh.unicode();
                if (c != quote) {
                    sym = result;
                    return;
                }
            } else if (c == u'\n' && !lineBreakAllowed) {
                sym = symNoSym;
                return;
            }
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
    };

    // An operator of one character that may grow by a second one. The second character lies
    // inside the text, so consuming it never runs past the end.
    auto operatorOf = [&](std::initializer_list<std::pair<char16_t, int>> seconds, int single) {
        for (const auto &[second, two] : seconds) {
            if (c == second) {
                Step();
                sym = two;
                return;
            }
        }
        sym = single;
    };

    switch (state) {
    case stName:
        while (isNameChar(c)) {
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
        sym = symIdent;
        CheckLiteral(sym);
        return;
    case stX:
        if (c == u'\'') {
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
            while (isHexDigit(c)) {
                STEP_OR_EOF;
                c = m_currInputCh.unicode();
            }
            if (c == u'\'') {
                STEP_OR_EOF;
                sym = symBlobLiteral;
            } else {
                sym = symNoSym;
            }
            return;
        }
        while (isNameChar(c)) {
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
        sym = symIdent;
        CheckLiteral(sym);
        return;
    case stBang:
        operatorOf({{u'=', symNotEqual}}, symNoSym);
        return;
    case stDQuote:
        scanQuoted(u'"', false, symIdent);
        return;
    case stBQuote:
        scanQuoted(u'`', true, symIdent);
        return;
    case stString:
        scanQuoted(u'\'', true, symStringLiteral);
        return;
    case stBracket:
        for (;;) {
            if (c == u']') {
                STEP_OR_EOF;
                sym = symIdent;
                return;
            }
            // SQLite ends a bracketed name at the first "]" only: "[br[ack]" is the name br[ack.
            if (c == u'\n') {
                sym = symNoSym;
                return;
            }
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
    case stNamedParam: {
        // Tcl-style names too: "::" joins parts ($a::b) and, after a part, a suffix in
        // parentheses runs to the first ")" with no blank before it ($c(d)).
        int length = 0;
        for (;;) {
            if (isParamChar(c)) {
                ++length;
            } else if (c == u':' && nextCharIs(u':')) {
                STEP_OR_EOF;
            } else if (c == u'(' && length > 0) {
                do {
                    STEP_OR_EOF;
                    c = m_currInputCh.unicode();
                } while (c != 0 && c != u')' && !isBlank(c));
                if (c != u')') {
                    sym = symNoSym;
                    return;
                }
                STEP_OR_EOF;
                break;
            } else {
                break;
            }
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
        sym = length > 0 ? symBindParam : symNoSym;
        return;
    }
    case stQuestion:
        while (isDigit(c)) {
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
        sym = symBindParam;
        return;
    case stZero:
        if (c == u'X') {
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
            if (!isHexDigit(c)) {
                sym = symNoSym;
                return;
            }
            while (isHexDigit(c)) {
                STEP_OR_EOF;
                c = m_currInputCh.unicode();
            }
            sym = symIntegerLiteral;
            return;
        }
        if (!scanNumber())
            sym = symEOF;
        return;
    case stDigit:
        if (!scanNumber())
            sym = symEOF;
        return;
    case stPoint:
        if (!isDigit(c)) {
            sym = symPoint;
            return;
        }
        if (!scanFraction())
            sym = symEOF;
        return;
    case stLess:
        operatorOf({{u'>', symLessGreater}, {u'=', symLessEqual}, {u'<', symShiftLeft}}, symLess);
        return;
    case stEqual:
        operatorOf({{u'=', symEqualEqual}}, symEqual);
        return;
    case stGreater:
        operatorOf({{u'=', symGreaterEqual}, {u'>', symShiftRight}}, symGreater);
        return;
    case stBar:
        operatorOf({{u'|', symConcat}}, symBar);
        return;
    case stSingle:
        switch (first) {
        case u';': sym = symSemicolon; break;
        case u'(': sym = symOpenParen; break;
        case u')': sym = symCloseParen; break;
        case u',': sym = symComma; break;
        case u'*': sym = symStar; break;
        case u'+': sym = symPlus; break;
        case u'-': sym = symMinus; break;
        case u'/': sym = symSlash; break;
        case u'%': sym = symPercent; break;
        case u'&': sym = symAmpersand; break;
        default: sym = symTilde; break;
        }
        return;
    case stNoSym:
    case stEOF:
        sym = symNoSym;
        return;
    }
#undef STEP_OR_EOF
    sym = symNoSym;
}

} // namespace vmx
