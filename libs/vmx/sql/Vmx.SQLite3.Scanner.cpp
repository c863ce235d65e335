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
// Names additionally take $ and @.
inline bool isNameChar(char16_t c) { return isParamChar(c) || c == u'$' || c == u'@'; }

// Keywords sorted by their text for a binary search on the token's upper-cased code units.
struct KeywordEntry
{
    std::u16string_view text;
    int symbol;
};

constexpr std::array<KeywordEntry, 150> buildKeywordIndex()
{
    std::array<KeywordEntry, 150> index{};
    size_t n = 0;
    for (const auto &t : SQLTerminals)
        if (t.Kind == tkKeyword)
            index[n++] = KeywordEntry{t.Text, t.Symbol};
    std::sort(index.begin(), index.end(),
              [](const KeywordEntry &a, const KeywordEntry &b) { return a.text < b.text; });
    return index;
}

constexpr std::array<KeywordEntry, 150> kKeywords = buildKeywordIndex();
constexpr size_t kLongestKeyword = 17; // CURRENT_TIMESTAMP

} // namespace

int TSQLiteBaseParserScanner::KeywordSymbol(QStringView name)
{
    if (name.isEmpty() || size_t(name.size()) > kLongestKeyword)
        return symIdent;
    char16_t upper[kLongestKeyword];
    for (qsizetype i = 0; i < name.size(); ++i) {
        upper[i] = AsciiUpper(name.at(i).unicode());
    }
    const std::u16string_view key(upper, size_t(name.size()));
    const auto it = std::lower_bound(kKeywords.begin(), kKeywords.end(), key,
                                     [](const KeywordEntry &e, std::u16string_view k) {
                                         return e.text < k;
                                     });
    return (it != kKeywords.end() && it->text == key) ? it->symbol : int(symIdent);
}

TSQLiteBaseParserScanner::TSQLiteBaseParserScanner()
{
    FCurrentCh = &TCocoRScanner::UpCaseCharAt;
    m_startState = &kStartTable;
}

void TSQLiteBaseParserScanner::NextCh()
{
    DefaultNextCh();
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
    NextCh();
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
        NextCh();
        if (m_currInputCh == u'-') {
            // Line comment, up to and including the next LF (a CR alone does not end it).
            for (;;) {
                NextCh();
                if (m_currInputCh.unicode() == 0) {
                    m_numEOLInComment = 0;
                    m_comments.Add(commentText(), savedLine, column);
                    return false;
                }
                if (m_currInputCh == u'\n') {
                    NextCh();
                    m_numEOLInComment = m_currLine - savedLine;
                    m_comments.Add(commentText(), savedLine, column);
                    return true;
                }
            }
        }
    } else if (m_currInputCh == u'/') {
        NextCh();
        if (m_currInputCh == u'*') {
            // Block comment up to the first "*/"; comments do not nest.
            NextCh();
            for (;;) {
                if (m_currInputCh.unicode() == 0) {
                    m_comments.Add(commentText(), savedLine, column);
                    return false;
                }
                if (m_currInputCh == u'*') {
                    NextCh();
                    if (m_currInputCh == u'/') {
                        NextCh();
                        m_numEOLInComment = m_currLine - savedLine;
                        m_comments.Add(commentText(), savedLine, column);
                        return true;
                    }
                    continue; // "**/" still closes
                }
                NextCh();
            }
        }
    }
    StepBack(savedLine, savedStartOfLine);
    return false;
}

void TSQLiteBaseParserScanner::Get(int &sym)
{
    for (;;) {
        while (m_currInputCh.unicode() >= 1 && m_currInputCh.unicode() <= 32)
            NextCh();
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
            if (c == u'\n' || c == u'[') {
                sym = symNoSym;
                return;
            }
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
    case stNamedParam:
        if (!isParamStart(c)) {
            sym = symNoSym;
            return;
        }
        while (isParamChar(c)) {
            STEP_OR_EOF;
            c = m_currInputCh.unicode();
        }
        sym = symBindParam;
        return;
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
