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

inline bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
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

// When a comment ("--", "/*" or "//") starts at i, the position after it; otherwise -1.
inline qsizetype commentEnd(const char16_t *s, qsizetype n, qsizetype i)
{
    if (i + 1 >= n)
        return -1;
    if (s[i] == u'-' && s[i + 1] == u'-')
        return lineCommentEnd(s, n, i + 2);
    if (s[i] == u'/' && s[i + 1] == u'*')
        return blockCommentEnd(s, n, i + 2);
    if (s[i] == u'/' && s[i + 1] == u'/')
        return lineCommentEnd(s, n, i + 2);
    return -1;
}

// Characters that end a pending word or begin a token of their own; every other character
// (letters, digits, $ : ? @ and all beyond ASCII) continues a pending word.
struct WordBreakTable
{
    bool breaks[128] = {};
    constexpr WordBreakTable()
    {
        for (char c : {' ', '\t', '\r', '\n', '"', '`', '\'', '[', '(', ')', ',', ';', '-', '.', '/',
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
            return i;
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
            endWord();
            ++i;
            while (i < n && isBlank(s[i]))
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

        case u'(':
        case u')':
        case u',':
        case u';': {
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

// One pass with a quote state; every character of the text ends up in some statement. Add
// receives each statement's start and end offsets.
template <class Add>
void splitFast(const QString &text, Add &&add)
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
        default: // ';''
            add(stmtStart, i + 1);
            stmtStart = i + 1;
            ++i;
            break;
        }
    }
    if (stmtStart < n)
        add(stmtStart, n);
}

enum class SplitWord { None, Create, Temp, Trigger, Begin, Case, End, Semicolon };

SplitWord classify(const char16_t *s, const RawToken &t)
{
    if (t.type == TTokenType::ttSemicolon)
        return SplitWord::Semicolon;
    if (t.type != TTokenType::ttUnknown || t.quoted)
        return SplitWord::None;
    const char16_t *w = s + t.start;
    switch (t.size) {
    case 3:
        return sameWordAscii(w, 3, "END") ? SplitWord::End : SplitWord::None;
    case 4:
        if (sameWordAscii(w, 4, "CASE"))
            return SplitWord::Case;
        return sameWordAscii(w, 4, "TEMP") ? SplitWord::Temp : SplitWord::None;
    case 5:
        return sameWordAscii(w, 5, "BEGIN") ? SplitWord::Begin : SplitWord::None;
    case 6:
        return sameWordAscii(w, 6, "CREATE") ? SplitWord::Create : SplitWord::None;
    case 7:
        return sameWordAscii(w, 7, "TRIGGER") ? SplitWord::Trigger : SplitWord::None;
    case 9:
        return sameWordAscii(w, 9, "TEMPORARY") ? SplitWord::Temp : SplitWord::None;
    default:
        return SplitWord::None;
    }
}

// Cuts by tokens so that the semicolons inside a trigger body (BEGIN ... END, with CASE ... END
// expressions inside) end nothing. Text between statements is dropped, except that the first
// statement starts at the beginning of the text and a tail after the last one is kept.
template <class Add>
void splitByTokens(const QString &text, Add &&add)
{
    const char16_t *s = chars(text);
    const qsizetype n = text.size();

    enum State { Normal, TriggerHeader, TriggerBody };
    State state = Normal;
    int caseDepth = 0;
    qsizetype index = 0;         // index of the current token
    qsizetype stmtFirst = 0;     // index of the current statement's first token
    qsizetype stmtStart = 0;     // text offset where the current statement starts
    qsizetype lastTokenEnd = 0;
    qsizetype addedEnd = 0;      // text offset after the last added statement
    bool firstStatement = true;
    SplitWord prev = SplitWord::None, prevPrev = SplitWord::None;

    scanTokens(s, n, [&](const RawToken &t) {
        if (index == stmtFirst && !firstStatement)
            stmtStart = t.start;
        const SplitWord word = classify(s, t);
        const qsizetype end = t.start + t.size;
        lastTokenEnd = end;

        if (word == SplitWord::Trigger && index - stmtFirst < 3
            && (prev == SplitWord::Create || (prev == SplitWord::Temp && prevPrev == SplitWord::Create)))
            state = TriggerHeader;

        bool ends = false;
        switch (state) {
        case Normal:
            ends = word == SplitWord::Semicolon;
            break;
        case TriggerHeader:
            if (word == SplitWord::Begin)
                state = TriggerBody;
            break;
        case TriggerBody:
            if (word == SplitWord::Case)
                ++caseDepth;
            if (prev == SplitWord::End) {
                if (word == SplitWord::Semicolon && caseDepth == 0) {
                    ends = true;
                    state = Normal;
                }
                if (caseDepth > 0)
                    --caseDepth;
            }
            break;
        }

        if (ends) {
            add(stmtStart, end);
            addedEnd = end;
            stmtFirst = index + 1;
            firstStatement = false;
        }
        prevPrev = prev;
        prev = word;
        ++index;
        // Outside a trigger only semicolons matter once the first three tokens are seen.
        return state == Normal && index - stmtFirst >= 3;
    });

    if (stmtFirst < index) {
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
    if (containsAscii(s, text.size(), "TRIGGER", 4) && containsAscii(s, text.size(), "CREATE", 0))
        splitByTokens(text, add);
    else
        splitFast(text, add);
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
    QString found = pieces.front().trimmed();
    while (found.endsWith(u';'))
        found = found.left(found.size() - 1).trimmed();
    return found;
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
    return Text.left(end).trimmed();
}

std::vector<TStatementRange> SplitSQLStatementRanges(const QString &Text)
{
    std::vector<TStatementRange> ranges;
    splitRanges(Text, [&](qsizetype start, qsizetype end) { ranges.push_back({start, end}); });
    return ranges;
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
