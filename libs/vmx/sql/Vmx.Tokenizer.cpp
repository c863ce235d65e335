#include "Vmx.Tokenizer.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <deque>
#include <type_traits>
#include <utility>
#include <optional>

namespace vmx {

namespace {

// One token as the scanner finds it: offsets into the text, no copy of the characters.
struct RawToken
{
    TTokenType type;
    bool quoted;
    qsizetype start; // 0-based
    qsizetype size;
};

// The characters that begin a run of blanks where a token may begin, as SQLite reads them; a
// vertical tab is a blank only inside such a run (where a token begins it is one SQLite
// refuses, a word here).
inline bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

inline bool isPredicateChar(char16_t c)
{
    return c == u'<' || c == u'=' || c == u'>' || c == u'|';
}

// Position of the next `c` at or after `from`, or n. Vectorised by Qt: quoted text and
// comments are long runs that need no look at each character.
inline qsizetype findChar(const char16_t *s, qsizetype n, qsizetype from, char16_t c)
{
    if (from >= n)
        return n;
    const qsizetype at = QStringView(s + from, n - from).indexOf(QChar(c));
    return at < 0 ? n : from + at;
}

// Line comments end where SQLite ends them: at a line feed. A carriage return alone, like a
// tab, is comment text; ending the comment there would let a statement SQLite reads as
// comment run as its own.
inline qsizetype lineCommentEnd(const char16_t *s, qsizetype n, qsizetype from)
{
    return findChar(s, n, from, u'\n');
}

// Position just after the "*/" that closes a block comment whose text starts at `from`,
// or n when the comment runs to the end of the text.
inline qsizetype blockCommentEnd(const char16_t *s, qsizetype n, qsizetype from)
{
    for (qsizetype j = from; j + 1 < n; ++j)
        if (s[j] == u'*' && s[j + 1] == u'/')
            return j + 2;
    return n;
}

// When a comment ("--" or "/*") starts at i, the position after it; otherwise -1. "//" is no
// comment to SQLite: it is two divisions, or a division before a block comment.
inline qsizetype commentEnd(const char16_t *s, qsizetype n, qsizetype i)
{
    if (i + 1 >= n)
        return -1;
    if (s[i] == u'-' && s[i + 1] == u'-')
        return lineCommentEnd(s, n, i + 2);
    if (s[i] == u'/' && s[i + 1] == u'*')
        return blockCommentEnd(s, n, i + 2);
    return -1;
}

// White space as SQLite's tokenizer knows it.
inline bool isSqliteSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\v' || c == u'\r';
}

// A byte-order mark where a token may begin (two files joined, each with its mark) is a blank
// to SQLite's tokenizer; inside a name, as every character beyond ASCII, it is part of it.
constexpr char16_t kByteOrderMark = 0xFEFF;

// What SQLite reads as a blank between tokens.
inline bool isSqliteBlank(char16_t c)
{
    return isSqliteSpace(c) || c == kByteOrderMark;
}

// The characters SQLite reads as part of a name: ASCII letters and digits, "_", "$" and every
// character beyond ASCII.
inline bool isSqliteIdChar(char16_t c)
{
    return c >= 128 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c) || c == u'_' || c == u'$';
}

// Whether s[from, to) is the name of a Tcl-style parameter after its sigil: name characters and
// "::" pairs, at least one name character.
inline bool isTclParamName(const char16_t *s, qsizetype from, qsizetype to)
{
    bool named = false;
    for (qsizetype k = from; k < to; ++k) {
        if (isSqliteIdChar(s[k]))
            named = true;
        else if (s[k] == u':' && k + 1 < to && s[k + 1] == u':')
            ++k;
        else
            return false;
    }
    return named;
}

// Whether the ";" at `semicolon` stands inside a Tcl-style parameter ("@name(a;b)", "$x(1;2)"),
// which SQLite reads as one token up to its ")" (or up to white space, which makes it one SQLite
// refuses). Looks back only over what such a token holds (no white space, no ")"), and gives up
// at a quote, a bracket or a comment's end, so that every scan that reaches the ";" as code
// reads it alike.
bool inTclParam(const char16_t *s, qsizetype semicolon)
{
    for (qsizetype p = semicolon - 1; p >= 0; --p) {
        const char16_t c = s[p];
        if (isSqliteSpace(c) || c == u')' || c == u'\'' || c == u'"' || c == u'`' || c == u'[' || c == u']'
            || (c == u'*' && s[p + 1] == u'/'))
            return false;
        if (c != u'(')
            continue;
        qsizetype r = p; // the start of the name before the "("
        while (r > 0 && (isSqliteIdChar(s[r - 1]) || (r > 2 && s[r - 1] == u':' && s[r - 2] == u':' && isSqliteIdChar(s[r - 3]))))
            r -= s[r - 1] == u':' ? 2 : 1;
        qsizetype sigil = -1;
        if (r > 0 && (s[r - 1] == u'@' || s[r - 1] == u':'))
            sigil = r - 1;
        else if (r < p && s[r] == u'$')
            sigil = r;
        if (sigil >= 0 && isTclParamName(s, sigil + 1, p))
            return true;
    }
    return false;
}

// Characters that end a pending word or begin a token of their own; every other character
// (letters, digits, $ : ? @ and all beyond ASCII) continues a pending word.
struct WordBreakTable
{
    bool breaks[128] = {};
    constexpr WordBreakTable()
    {
        for (char c : {' ', '\t', '\r', '\n', '\f', '"', '`', '\'', '[', '(', ')', ',', ';', '-', '.', '/',
                       '<', '=', '>', '|'})
            breaks[int(c)] = true;
    }
};
constexpr WordBreakTable kWordBreak;

inline bool continuesWord(char16_t c)
{
    return c >= 128 || !kWordBreak.breaks[c];
}

// The characters the fast splitter must look at; all others are skipped in one run.
struct SplitCharTable
{
    bool special[128] = {};
    constexpr SplitCharTable()
    {
        for (char c : {'\'', '"', '`', '[', '-', '/', ';'})
            special[int(c)] = true;
    }
};
constexpr SplitCharTable kSplitChar;

inline qsizetype nextSplitChar(const char16_t *s, qsizetype n, qsizetype i)
{
    while (i < n && (s[i] >= 128 || !kSplitChar.special[s[i]]))
        ++i;
    return i;
}

// Position of the next semicolon that the scan below would emit as a token, or n. Only
// quotes, brackets and comments can hide a semicolon, and they are treated exactly as the scan
// treats them (an unclosed quote or bracket hides nothing), so jumping here from a point
// between tokens gives the same semicolon tokens as scanning every token on the way.
qsizetype nextSemicolonToken(const char16_t *s, qsizetype n, qsizetype i)
{
    while ((i = nextSplitChar(s, n, i)) < n) {
        const char16_t c = s[i];
        switch (c) {
        case u';':
            if (!inTclParam(s, i))
                return i;
            ++i;
            break;
        case u'\'':
        case u'"':
        case u'`': {
            qsizetype j = i + 1;
            while ((j = findChar(s, n, j, c)) < n && j + 1 < n && s[j + 1] == c)
                j += 2;
            i = j < n ? j + 1 : i + 1;
            break;
        }
        case u'[': {
            const qsizetype j = findChar(s, n, i + 1, u']');
            i = j < n ? j + 1 : i + 1;
            break;
        }
        default: { // '-' or '/'
            const qsizetype end = commentEnd(s, n, i);
            i = end >= 0 ? end : i + 1;
            break;
        }
        }
    }
    return n;
}

// The one scan behind the tokenizer and the trigger-aware splitter. Calls sink(RawToken) for
// every token in text order. A pending word is a run of characters that no other rule claims;
// the parameter flag makes the next emitted token a parameter. A sink that returns bool may
// answer true to skip the tokens up to the next semicolon token (it then sees that semicolon);
// when no semicolon follows, nothing is skipped and every remaining token is seen.
template <class Sink>
void scanTokens(const char16_t *s, qsizetype n, Sink &&sink)
{
    constexpr bool canSkip = std::is_same_v<decltype(sink(std::declval<const RawToken &>())), bool>;
    qsizetype i = 0;
    qsizetype wordStart = -1;
    bool param = false;
    bool skipRequested = false;
    bool skipPossible = canSkip;

    auto emitToken = [&](qsizetype start, qsizetype end, TTokenType type, bool quoted) {
        const RawToken token{param ? TTokenType::ttParam : type, quoted, start, end - start};
        param = false;
        if constexpr (canSkip)
            skipRequested = sink(token) && skipPossible;
        else
            sink(token);
    };
    auto endWord = [&] {
        if (wordStart >= 0) {
            emitToken(wordStart, i, TTokenType::ttUnknown, false);
            wordStart = -1;
        }
    };
    auto startWord = [&] {
        if (wordStart < 0) {
            wordStart = i;
            param = false;
        }
    };

    while (i < n) {
        if constexpr (canSkip) {
            if (skipRequested && wordStart < 0) {
                skipRequested = false;
                const qsizetype next = nextSemicolonToken(s, n, i);
                if (next < n) {
                    i = next;
                } else {
                    skipPossible = false;
                }
            }
        }
        const char16_t c = s[i];
        switch (c) {
        case u' ':
        case u'\t':
        case u'\r':
        case u'\n':
        case u'\f':
            endWord();
            ++i;
            while (i < n && (isBlank(s[i]) || s[i] == u'\v'))
                ++i;
            break;

        case u'"':
        case u'`':
        case u'\'': {
            endWord();
            startWord();
            qsizetype j = i + 1;
            bool closed = false;
            while ((j = findChar(s, n, j, c)) < n) {
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            if (closed) {
                emitToken(i, j + 1, c == u'\'' ? TTokenType::ttLiteral : TTokenType::ttUnknown, true);
                wordStart = -1;
                i = j + 1;
            } else {
                // The quote stays the start of an ordinary word.
                ++i;
            }
            break;
        }

        case u'[': {
            endWord();
            startWord();
            const qsizetype j = findChar(s, n, i + 1, u']');
            if (j < n) {
                emitToken(i, j + 1, TTokenType::ttUnknown, true);
                wordStart = -1;
                i = j + 1;
            } else {
                ++i;
            }
            break;
        }

        case u'$':
        case u':':
        case u'?':
        case u'@':
            if (wordStart < 0) {
                wordStart = i;
                param = true;
            }
            ++i;
            break;

        case u';':
            if (inTclParam(s, i)) {
                // Inside a parameter SQLite reads as one token: part of a word here.
                startWord();
                ++i;
                break;
            }
            [[fallthrough]];
        case u'(':
        case u')':
        case u',': {
            endWord();
            const TTokenType type = c == u'(' ? TTokenType::ttOpenParen
                                    : c == u')' ? TTokenType::ttCloseParen
                                    : c == u',' ? TTokenType::ttComma
                                                : TTokenType::ttSemicolon;
            emitToken(i, i + 1, type, false);
            ++i;
            break;
        }

        case u'-':
            endWord();
            startWord();
            if (const qsizetype end = commentEnd(s, n, i); end >= 0) {
                i = end;
                wordStart = -1;
            } else {
                ++i; // a minus sign begins a word: "-5" and "-x" are one token each
            }
            break;

        case u'.':
            endWord();
            if (i + 1 < n && isDigit(s[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && (isDigit(s[j]) || s[j] == u'.'))
                    ++j;
                emitToken(i, j, TTokenType::ttNumber, false);
                i = j;
            } else {
                emitToken(i, i + 1, TTokenType::ttDot, false);
                ++i;
            }
            break;

        case u'/':
            endWord();
            startWord();
            if (const qsizetype end = commentEnd(s, n, i); end >= 0) {
                i = end;
                wordStart = -1;
            } else {
                emitToken(i, i + 1, TTokenType::ttPredicate, false);
                wordStart = -1;
                ++i;
            }
            break;

        case u'0':
        case u'1':
        case u'2':
        case u'3':
        case u'4':
        case u'5':
        case u'6':
        case u'7':
        case u'8':
        case u'9': {
            if (wordStart >= 0) {
                ++i;
                break;
            }
            qsizetype j = i + 1;
            if (c == u'0' && j < n && (s[j] == u'x' || s[j] == u'X')) {
                ++j;
                while (j < n && (isHexDigit(s[j]) || s[j] == u'.'))
                    ++j;
            } else {
                while (j < n && (isDigit(s[j]) || s[j] == u'.'))
                    ++j;
                if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                    ++j;
                    if (j < n && (s[j] == u'+' || s[j] == u'-'))
                        ++j;
                    while (j < n && isDigit(s[j]))
                        ++j;
                }
            }
            emitToken(i, j, TTokenType::ttNumber, false);
            i = j;
            break;
        }

        case u'<':
        case u'=':
        case u'>':
        case u'|': {
            endWord();
            qsizetype j = i + 1;
            while (j < n && isPredicateChar(s[j]))
                ++j;
            emitToken(i, j, TTokenType::ttPredicate, false);
            i = j;
            break;
        }

        default:
            if (c == kByteOrderMark && wordStart < 0) {
                ++i;
                break;
            }
            // The rest of the word in one run: nothing inside it can change the state.
            startWord();
            ++i;
            while (i < n && continuesWord(s[i]))
                ++i;
            break;
        }
    }
    endWord();
}

inline const char16_t *chars(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.constData());
}

} // namespace

// ---- TTokenizer ---------------------------------------------------------------------------

TTokenizer::TTokenizer()
{
    Reset();
}

TTokenizer::~TTokenizer() = default;

void TTokenizer::SetText(const QString &text)
{
    if (text == FText)
        return;
    FText = text;
    Reset();
}

int TTokenizer::TokenCount()
{
    EnsureTokens();
    return int(FTokens.size());
}

TToken *TTokenizer::GetTokens(int index)
{
    EnsureTokens();
    return FTokens.at(size_t(index)).get();
}

void TTokenizer::EnsureTokens()
{
    if (FInitialized)
        return;
    FTokens.clear();
    FInitialized = true;
    if (!FText.isEmpty())
        Tokenize();
}

void TTokenizer::Tokenize()
{
    scanTokens(chars(FText), FText.size(), [this](const RawToken &raw) {
        std::unique_ptr<TToken> token = CreateToken();
        token->FTokenType = raw.type;
        token->FIsIdent = raw.quoted;
        token->FValue = FText.mid(raw.start, raw.size);
        token->FStartPos = int(raw.start + 1);
        token->FSize = int(raw.size);
        FTokens.push_back(std::move(token));
    });
}

std::unique_ptr<TToken> TTokenizer::CreateToken()
{
    return std::make_unique<TToken>();
}

void TTokenizer::Reset()
{
    FInitialized = false;
}

void TTokenizer::DeleteToken(int index)
{
    FTokens.erase(FTokens.begin() + index);
}

// ---- RejoinTokens -------------------------------------------------------------------------

QString RejoinTokens(const QString &Text)
{
    std::vector<RawToken> tokens;
    scanTokens(chars(Text), Text.size(), [&](const RawToken &raw) { tokens.push_back(raw); });

    QString result;
    result.reserve(Text.size());
    int sinceBreak = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const RawToken &t = tokens[k];
        result.append(QStringView(Text).mid(t.start, t.size));
        ++sinceBreak;
        const bool isDot = t.type == TTokenType::ttDot;
        const bool nextIsDot = k + 1 < tokens.size() && tokens[k + 1].type == TTokenType::ttDot;
        if (isDot || nextIsDot)
            continue;
        if (sinceBreak > 20) {
            result.append(QLatin1String("\r\n"));
            sinceBreak = 0;
        } else {
            result.append(u' ');
        }
    }
    // Trim characters up to code 32 at both ends.
    qsizetype b = 0, e = result.size();
    while (b < e && result.at(b).unicode() <= 32)
        ++b;
    while (e > b && result.at(e - 1).unicode() <= 32)
        --e;
    return result.mid(b, e - b);
}

// ---- Splitting ----------------------------------------------------------------------------

namespace {

// ASCII-only case folding, as SQLite compares keywords.
inline char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool sameWordAscii(const char16_t *s, qsizetype size, const char *upperWord)
{
    qsizetype k = 0;
    for (; k < size; ++k) {
        if (upperWord[k] == 0 || asciiUpper(s[k]) != char16_t(upperWord[k]))
            return false;
    }
    return upperWord[k] == 0;
}

// Whether the text holds upperWord in any ASCII letter case. Only the places of one letter of
// the word (the anchor, best a rare one) are checked; they are found by vectorised searches.
bool containsAscii(const char16_t *s, qsizetype n, const char *upperWord, qsizetype anchor)
{
    const qsizetype len = qsizetype(std::strlen(upperWord));
    const char16_t upper = char16_t(upperWord[anchor]);
    const char16_t lower = char16_t(upper | 0x20);
    qsizetype nextUpper = findChar(s, n, anchor, upper);
    qsizetype nextLower = findChar(s, n, anchor, lower);
    while (true) {
        const qsizetype at = std::min(nextUpper, nextLower);
        if (at >= n)
            return false;
        const qsizetype start = at - anchor;
        if (start + len <= n && sameWordAscii(s + start, len, upperWord))
            return true;
        if (at == nextUpper)
            nextUpper = findChar(s, n, at + 1, upper);
        else
            nextLower = findChar(s, n, at + 1, lower);
    }
}

// Whether the statement that starts at `from` (blanks and comments before it skipped) may hold
// a ";" that ends nothing, other than in a trigger's body: CREATE VIRTUAL TABLE, whose module
// arguments hold any token, or a statement after EXPLAIN. Only a statement's first words are
// read, so that a script of other statements pays next to nothing.
bool mayHoldInnerSemicolon(const char16_t *s, qsizetype n, qsizetype from)
{
    const auto nextWord = [&](qsizetype &at) {
        while (at < n) {
            if (isSqliteBlank(s[at])) {
                ++at;
            } else if (const qsizetype end = commentEnd(s, n, at); end >= 0) {
                at = end;
            } else {
                break;
            }
        }
        const qsizetype start = at;
        while (at < n && isSqliteIdChar(s[at]))
            ++at;
        return QStringView(s + start, at - start);
    };
    qsizetype at = from;
    const QStringView first = nextWord(at);
    if (first.size() == 7 && sameWordAscii(first.utf16(), 7, "EXPLAIN"))
        return true;
    if (first.size() != 6 || !sameWordAscii(first.utf16(), 6, "CREATE"))
        return false;
    const QStringView second = nextWord(at);
    return second.size() == 7 && sameWordAscii(second.utf16(), 7, "VIRTUAL");
}

// One pass with a quote state; every character of the text ends up in some statement. Add
// receives each statement's start and end offsets. Stops before a statement whose ";" may end
// nothing (see mayHoldInnerSemicolon) and returns where it stopped, else the text's size.
template <class Add>
qsizetype splitFast(const QString &text, Add &&add)
{
    const char16_t *s = chars(text);
    const qsizetype n = text.size();
    qsizetype stmtStart = 0;
    qsizetype i = 0;
    while ((i = nextSplitChar(s, n, i)) < n) {
        const char16_t c = s[i];
        switch (c) {
        case u'\'':
        case u'"':
        case u'`':
            // A doubled quote closes and at once reopens, so the next single one closes.
            i = findChar(s, n, i + 1, c) + 1;
            break;
        case u'[':
            i = findChar(s, n, i + 1, u']') + 1;
            break;
        case u'-':
        case u'/': {
            const qsizetype end = commentEnd(s, n, i);
            i = end >= 0 ? end : i + 1;
            break;
        }
        default: // ';'
            if (inTclParam(s, i)) {
                ++i;
                break;
            }
            if (mayHoldInnerSemicolon(s, i, stmtStart))
                return stmtStart;
            add(stmtStart, i + 1);
            stmtStart = i + 1;
            ++i;
            break;
        }
    }
    if (stmtStart < n)
        add(stmtStart, n);
    return n;
}

enum class SplitWord { Other, Semicolon, Explain, Create, Temp, Trigger, End, Virtual, Open, Close };

SplitWord classify(const char16_t *s, const RawToken &t)
{
    switch (t.type) {
    case TTokenType::ttSemicolon:
        return SplitWord::Semicolon;
    case TTokenType::ttOpenParen:
        return SplitWord::Open;
    case TTokenType::ttCloseParen:
        return SplitWord::Close;
    case TTokenType::ttUnknown:
        break;
    default:
        return SplitWord::Other;
    }
    if (t.quoted)
        return SplitWord::Other;
    const char16_t *w = s + t.start;
    switch (t.size) {
    case 3:
        return sameWordAscii(w, 3, "END") ? SplitWord::End : SplitWord::Other;
    case 4:
        return sameWordAscii(w, 4, "TEMP") ? SplitWord::Temp : SplitWord::Other;
    case 6:
        return sameWordAscii(w, 6, "CREATE") ? SplitWord::Create : SplitWord::Other;
    case 7:
        if (sameWordAscii(w, 7, "EXPLAIN"))
            return SplitWord::Explain;
        if (sameWordAscii(w, 7, "TRIGGER"))
            return SplitWord::Trigger;
        return sameWordAscii(w, 7, "VIRTUAL") ? SplitWord::Virtual : SplitWord::Other;
    case 9:
        return sameWordAscii(w, 9, "TEMPORARY") ? SplitWord::Temp : SplitWord::Other;
    default:
        return SplitWord::Other;
    }
}

// Where a statement ends, read as SQLite reads it. A trigger's body ends at an END that stands
// right after a ";" (no command of a body starts with END, while a column, an alias or a CASE
// may end in it), and its ";" ends the trigger; an EXPLAIN before CREATE changes nothing.
// The arguments of a virtual table's module, inside their parentheses, hold any token, ";"
// included.
enum class SplitState { Start, Normal, Explain, Create, Trigger, TriggerSemicolon, TriggerEnd, Virtual };

// The state after `word`; `depth` counts the open parentheses of a virtual table's arguments.
// Sets `ends` when the word is the ";" that ends the statement.
SplitState nextSplitState(SplitState state, SplitWord word, int &depth, bool &ends)
{
    ends = false;
    using S = SplitState;
    using W = SplitWord;
    if (word == W::Semicolon) {
        switch (state) {
        case S::Trigger:
        case S::TriggerSemicolon:
            return S::TriggerSemicolon;
        case S::Virtual:
            if (depth > 0)
                return S::Virtual;
            break;
        default:
            break;
        }
        ends = true;
        return S::Start;
    }
    switch (state) {
    case S::Start:
        return word == W::Explain ? S::Explain : word == W::Create ? S::Create : S::Normal;
    case S::Normal:
        return S::Normal;
    case S::Explain:
        return word == W::Create ? S::Create
               : word == W::Other || word == W::Virtual || word == W::Open || word == W::Close ? S::Explain
                                                                                                 : S::Normal;
    case S::Create:
        if (word == W::Temp)
            return S::Create;
        if (word == W::Trigger)
            return S::Trigger;
        if (word == W::Virtual) {
            depth = 0;
            return S::Virtual;
        }
        return S::Normal;
    case S::Trigger:
        return S::Trigger;
    case S::TriggerSemicolon:
        return word == W::End ? S::TriggerEnd : S::Trigger;
    case S::TriggerEnd:
        return S::Trigger;
    case S::Virtual:
        if (word == W::Open)
            ++depth;
        else if (word == W::Close && depth > 0)
            --depth;
        return S::Virtual;
    }
    return S::Normal;
}

// Cuts by tokens, for the scripts whose statements may hold a ";" that ends nothing (triggers,
// virtual tables). Text between statements is dropped, except that the first statement starts
// at the beginning of the text and a tail after the last one is kept.
template <class Add>
void splitByTokens(const QString &text, Add &&add, qsizetype from = 0)
{
    const char16_t *s = chars(text);
    const qsizetype n = text.size();

    SplitState state = SplitState::Start;
    int depth = 0;
    bool started = false;        // the current statement has a token
    qsizetype stmtStart = from;  // text offset where the current statement starts
    qsizetype lastTokenEnd = from;
    qsizetype addedEnd = from;   // text offset after the last added statement
    bool firstStatement = true;

    scanTokens(s + from, n - from, [&](const RawToken &token) {
        RawToken t = token;
        t.start += from;
        if (!started && !firstStatement)
            stmtStart = t.start;
        started = true;
        const qsizetype end = t.start + t.size;
        lastTokenEnd = end;
        bool ends = false;
        state = nextSplitState(state, classify(s, t), depth, ends);
        if (ends) {
            add(stmtStart, end);
            addedEnd = end;
            started = false;
            firstStatement = false;
        }
        // In a statement of no other kind only semicolons matter.
        return state == SplitState::Normal;
    });

    if (started) {
        add(stmtStart, lastTokenEnd);
        addedEnd = lastTokenEnd;
    }
    if (addedEnd < n)
        add(addedEnd, n);
}

template <class Add>
void splitRanges(const QString &text, Add &&add)
{
    const char16_t *s = chars(text);
    // 'G' is rare in SQL outside this word; CREATE is looked for only in the few texts left.
    if (containsAscii(s, text.size(), "TRIGGER", 4) && containsAscii(s, text.size(), "CREATE", 0)) {
        splitByTokens(text, add);
        return;
    }
    if (const qsizetype stop = splitFast(text, add); stop < text.size())
        splitByTokens(text, add, stop);
}

void splitUncached(const QString &text, QStringList &list)
{
    splitRanges(text, [&](qsizetype start, qsizetype end) { list.append(text.mid(start, end - start)); });
}

struct SplitCacheEntry
{
    size_t hash;
    QString text;
    QStringList statements;
};

// Entries in the order they were added; only ever appended and dropped from the front.
std::optional<std::deque<SplitCacheEntry>> g_splitCache;

SplitCacheEntry *findCached(const QString &text, size_t hash)
{
    for (SplitCacheEntry &e : *g_splitCache)
        if (e.hash == hash && e.text == text)
            return &e;
    return nullptr;
}

} // namespace

void SplitSQLStatements(const QString &Text, QStringList &List)
{
    List.clear();
    if (Text.isEmpty())
        return;
    if (!g_splitCache || Text.size() > SplitCacheMaxTextLength) {
        splitUncached(Text, List);
        return;
    }
    const size_t hash = qHash(Text);
    if (SplitCacheEntry *entry = findCached(Text, hash)) {
        List = entry->statements;
        return;
    }
    QStringList statements;
    splitUncached(Text, statements);
    g_splitCache->push_back(SplitCacheEntry{hash, Text, statements});
    if (g_splitCache->size() > size_t(SplitCacheCapacity))
        g_splitCache->pop_front();
    List = statements;
}

namespace {

// The pieces of Text that hold a statement, blanks and comments around them included.
QStringList StatementPieces(const QString &Text)
{
    QStringList pieces;
    SplitSQLStatements(Text, pieces);
    pieces.removeIf([](const QString &piece) {
        bool code = false;
        scanTokens(chars(piece), piece.size(), [&](const RawToken &raw) {
            code = code || raw.type != TTokenType::ttSemicolon;
        });
        return !code;
    });
    return pieces;
}

} // namespace

QString SingleStatementText(const QString &Text)
{
    const QStringList pieces = StatementPieces(Text);
    if (pieces.size() != 1)
        return QString();
    QStringView found = TrimSqliteBlanks(pieces.front());
    while (found.endsWith(u';'))
        found = TrimSqliteBlanks(found.chopped(1));
    return found.toString();
}

int StatementCount(const QString &Text)
{
    return int(StatementPieces(Text).size());
}

QString StripStatementEnd(const QString &Text)
{
    qsizetype end = 0;
    scanTokens(chars(Text), Text.size(), [&](const RawToken &raw) {
        if (raw.type != TTokenType::ttSemicolon)
            end = raw.start + raw.size;
    });
    return TrimSqliteBlanks(QStringView(Text).left(end)).toString();
}

QStringView TrimSqliteBlanks(QStringView Text)
{
    const char16_t *s = Text.utf16();
    qsizetype start = 0, end = Text.size();
    while (start < end) {
        if (isBlank(s[start])) {
            ++start;
            while (start < end && (isBlank(s[start]) || s[start] == u'\v'))
                ++start;
        } else if (s[start] == kByteOrderMark) {
            ++start;
        } else {
            break;
        }
    }
    // Backwards only the blanks that are such wherever they stand.
    while (end > start && isBlank(s[end - 1]))
        --end;
    return Text.mid(start, end - start);
}

std::vector<TStatementRange> SplitSQLStatementRanges(const QString &Text)
{
    std::vector<TStatementRange> ranges;
    splitRanges(Text, [&](qsizetype start, qsizetype end) { ranges.push_back({start, end}); });
    return ranges;
}

namespace {

// Whether Text[Range] holds a token other than ";".
bool holdsStatement(const QString &Text, const TStatementRange &Range)
{
    bool code = false;
    scanTokens(chars(Text) + Range.Start, Range.End - Range.Start, [&](const RawToken &raw) {
        code = code || raw.type != TTokenType::ttSemicolon;
    });
    return code;
}

} // namespace

TStatementRange CurrentStatementRange(const QString &Text, qsizetype Caret)
{
    const std::vector<TStatementRange> ranges = SplitSQLStatementRanges(Text);
    const auto holds = [&](size_t k) { return holdsStatement(Text, ranges[k]); };
    // The statement a caret ends: the one whose ";" stands on the caret's line before it, with
    // nothing but blanks, comments and empty statements (";" alone) between the two and, unless
    // the caret stands right after the ";", nothing but those up to the line's end either. That
    // is where the caret is left after typing a statement, and where a click at the end of its
    // line puts it: a doubled ";" there must not hand the caret to the next line's statement.
    size_t at = 0; // the first statement that does not end before the caret
    while (at < ranges.size() && ranges[at].End <= Caret)
        ++at;
    std::optional<size_t> ended;
    for (size_t k = at; k-- > 0 && !ended;)
        if (ranges[k].End > ranges[k].Start && Text.at(ranges[k].End - 1) == u';' && holds(k))
            ended = k;
    if (ended) {
        const qsizetype semicolon = ranges[*ended].End - 1;
        const qsizetype lineStart = Caret > 0 ? Text.lastIndexOf(u'\n', Caret - 1) + 1 : 0;
        qsizetype lineEnd = Caret;
        if (ranges[*ended].End < Caret) {
            lineEnd = Text.indexOf(u'\n', Caret);
            if (lineEnd < 0)
                lineEnd = Text.size();
        }
        std::vector<qsizetype> positions{semicolon};
        for (qsizetype i = ranges[*ended].End; i < lineEnd; ++i)
            if (!isSqliteBlank(Text.at(i).unicode()) && Text.at(i) != u';')
                positions.push_back(i);
        // The ";" must end the statement, and what follows it must be no code. Every ";" on the
        // way ends an empty statement: the splitter found no statement between the two.
        const std::vector<bool> code = PositionsInCode(Text, positions);
        if (semicolon >= lineStart && code.front() && std::find(code.begin() + 1, code.end(), true) == code.end())
            return ranges[*ended];
    }
    // Else the statement the caret stands in; on blanks, comments or empty statements between
    // two, the one below (the ";" rule above took the one the caret ends); after the last, the
    // last.
    if (ranges.empty())
        return {};
    at = std::min(at, ranges.size() - 1);
    for (size_t k = at; k < ranges.size(); ++k)
        if (holds(k))
            return ranges[k];
    for (size_t k = at; k-- > 0;)
        if (holds(k))
            return ranges[k];
    return {};
}

namespace {

// The quoted texts, bracketed names and comments of the text as the fast splitter reads them,
// in order: visit(from, to, open, opener) gets the range each hides ([from, to), to past the
// text when left open) and the quote or bracket that opens it (0 for a comment), and answers
// whether to go on.
template <class Visit>
void forEachHiddenRange(const QString &text, Visit &&visit)
{
    const char16_t *s = chars(text);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while ((i = nextSplitChar(s, n, i)) < n) {
        const char16_t c = s[i];
        switch (c) {
        case u'\'':
        case u'"':
        case u'`':
        case u'[': {
            const qsizetype close = findChar(s, n, i + 1, c == u'[' ? u']' : c);
            if (!visit(i + 1, close + 1, close >= n, c))
                return;
            i = close + 1;
            break;
        }
        case u'-':
        case u'/': {
            const qsizetype end = commentEnd(s, n, i);
            if (end >= 0 && !visit(i, end, false, char16_t(0)))
                return;
            i = end >= 0 ? end : i + 1;
            break;
        }
        default:
            ++i;
            break;
        }
    }
}

} // namespace

std::vector<bool> PositionsInCode(const QString &Text, const std::vector<qsizetype> &Positions)
{
    std::vector<bool> result(Positions.size(), true);
    size_t k = 0;
    // Positions before From are code; those in [From, To) are hidden.
    forEachHiddenRange(Text, [&](qsizetype from, qsizetype to, bool, char16_t) {
        while (k < Positions.size() && Positions[k] < from)
            ++k;
        while (k < Positions.size() && Positions[k] < to)
            result[k++] = false;
        return k < Positions.size();
    });
    return result;
}

qsizetype OpenQuoteStart(const QString &Text)
{
    // A quote doubled inside a quoted text reads here as one quoted piece ending where the next
    // begins; the tokenizer reads the run of such pieces as one text, and one whose last piece
    // is left open as not closed from its first quote on.
    qsizetype start = -1;
    qsizetype run = -1;
    qsizetype runEnd = -1;
    char16_t runQuote = 0;
    forEachHiddenRange(Text, [&](qsizetype from, qsizetype to, bool open, char16_t opener) {
        if (opener == 0) {
            runQuote = 0;
            return true;
        }
        if (opener == u'[' || opener != runQuote || from - 1 != runEnd)
            run = from - 1;
        runQuote = opener;
        runEnd = to;
        if (open)
            start = run;
        return !open;
    });
    return start;
}

qsizetype FirstNulPosition(QStringView Text)
{
    return Text.indexOf(QChar(0));
}

QString NulRefusalMessage(QStringView Text, qsizetype Position)
{
    const QStringView before = Text.left(Position);
    return NulRefusalMessage(int(before.count(u'\n')) + 1, int(Position - (before.lastIndexOf(u'\n') + 1)) + 1);
}

QString NulRefusalMessage(int Line, int Column)
{
    return QStringLiteral("The SQL holds a NUL character at line %1, column %2. SQLite stops reading there and would "
                          "run only what stands before it, so nothing was run.")
        .arg(Line)
        .arg(Column);
}

int SplitCacheCount()
{
    return g_splitCache ? int(g_splitCache->size()) : 0;
}

bool SplitCacheHolds(const QString &Text)
{
    return g_splitCache && findCached(Text, qHash(Text)) != nullptr;
}

void ClearSplitCache()
{
    if (g_splitCache)
        g_splitCache->clear();
}

void InitializeSplitCache()
{
    g_splitCache.emplace();
}

void FinalizeSplitCache()
{
    g_splitCache.reset();
}

} // namespace vmx
