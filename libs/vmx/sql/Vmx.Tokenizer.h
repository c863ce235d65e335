#pragma once
// A light tokenizer for SQL text: words, quoted names, literals, numbers, operators and
// punctuation with their positions, comments skipped. It never fails and never judges the SQL;
// callers that need the grammar use the parser.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vmx {

enum class TTokenType {
    ttUnknown,    // words: identifiers, keywords, quoted or bracketed names, unclaimed runs
    ttPredicate,  // runs of < = > |, and a single /
    ttNumber,
    ttComma,
    ttDot,
    ttOpenParen,
    ttCloseParen,
    ttSemicolon,
    ttParam,      // words that begin with $ : ? @
    ttLiteral,    // text in single quotes
};

class TToken
{
public:
    virtual ~TToken() = default;

    TTokenType FTokenType = TTokenType::ttUnknown;
    // Written between double quotes, back quotes, brackets or single quotes: never a keyword.
    bool FIsIdent = false;
    // Exactly as written, quotes and brackets included.
    QString FValue;
    // 1-based position of the first character in the text.
    int FStartPos = 0;
    int FSize = 0;
};

class TTokenizer
{
public:
    TTokenizer();
    virtual ~TTokenizer();
    TTokenizer(const TTokenizer &) = delete;
    TTokenizer &operator=(const TTokenizer &) = delete;

    const QString &Text() const { return FText; }
    // A text that differs (letter case counting) marks the token list stale.
    void SetText(const QString &text);

    // Both tokenise first when the list is stale.
    int TokenCount();
    TToken *GetTokens(int index);

protected:
    // Fills FTokens from FText.
    virtual void Tokenize();
    // Makes one token object; derived tokenizers return their own token class.
    virtual std::unique_ptr<TToken> CreateToken();
    // Marks the token list stale.
    virtual void Reset();

    void DeleteToken(int index);

    QString FText;
    bool FInitialized = false;
    std::vector<std::unique_ptr<TToken>> FTokens;

private:
    void EnsureTokens();
};

// The tokens of Text joined by single blanks (none around dots), a CR LF after every 21
// tokens; comments and the input's spacing are gone. Used to show a text that does not parse.
QString RejoinTokens(const QString &Text);

// Cuts a script into statement texts. Scripts that hold a trigger definition are cut by
// tokens, so the semicolons of a trigger body stay inside it; all others by a fast scan that
// keeps every character (comments and white space stay with the statement that follows).
// Results are cached per text, oldest entry dropped first; very large texts are not cached.
void SplitSQLStatements(const QString &Text, QStringList &List);
// The one statement SplitSQLStatements finds in Text, without the blanks and terminators
// around it; pieces of nothing but blanks and comments do not count. Empty when Text holds no
// statement or more than one.
QString SingleStatementText(const QString &Text);
inline bool IsOneStatement(const QString &Text) { return !SingleStatementText(Text).isEmpty(); }
// How many statements SplitSQLStatements finds in Text, pieces of nothing but blanks,
// comments and terminators not counted.
int StatementCount(const QString &Text);
// Text up to the end of its last token that is no terminator: the blanks, terminators and
// comments after it go, leading blanks too. Whatever is written after the result is read as
// code, where after Text a comment (a block comment left open runs to the end of any text)
// could take it in.
QString StripStatementEnd(const QString &Text);

// Text without the blanks SQLite skips before its first token and after its last, and nothing
// more: no character SQLite reads as part of a token goes (the spaces of Unicode are name
// characters to SQLite; a vertical tab is a blank only after another blank; a byte-order mark
// is one only where a token may begin). Text must begin where a token may begin. Quoted text
// left open at the end must not be given: its trailing blanks are part of it.
QStringView TrimSqliteBlanks(QStringView Text);

// Where SplitSQLStatements cuts, without copying any text and without the cache: the start
// and end offsets (end exclusive) of each statement it would return, in order.
struct TStatementRange
{
    qsizetype Start = 0;
    qsizetype End = 0;
};
std::vector<TStatementRange> SplitSQLStatementRanges(const QString &Text);
// The statement a caret at the 0-based position Caret points at, as SplitSQLStatementRanges cuts
// it: the one whose ";" stands before the caret on its line with nothing but blanks, comments
// and empty statements after it (up to the line's end, unless the caret stands right after the
// ";"), else the one the caret stands in; on blanks, comments or empty statements between two,
// the one below; after the last, the last. Empty (Start == End) when Text holds no statement.
TStatementRange CurrentStatementRange(const QString &Text, qsizetype Caret);

// For each of the ascending 0-based positions, whether the splitter reads the character there
// as code rather than as part of quoted text, a bracketed name or a comment. A quote or block
// comment left open runs to the end of the text.
std::vector<bool> PositionsInCode(const QString &Text, const std::vector<qsizetype> &Positions);
// Where the quoted text or bracketed name that Text leaves open begins (a quoted text with
// doubled quotes inside from its first quote), read as PositionsInCode reads; -1 when every one
// is closed. A text cut off in the middle of a script may still close it: no statement of that
// text ends after this point.
qsizetype OpenQuoteStart(const QString &Text);

// SQLite stops reading a text at its first NUL character, whatever length it is given: a
// statement would run cut short there, and nothing after it would run. Such a text is refused
// whole. The 0-based position of the first NUL, -1 when the text holds none.
qsizetype FirstNulPosition(QStringView Text);
// The refusal of a text whose first NUL stands at Position, naming its line and column
// (1-based, lines ending at line feeds); the second names the place as the caller counts it.
QString NulRefusalMessage(QStringView Text, qsizetype Position);
QString NulRefusalMessage(int Line, int Column);

// The split cache: at most SplitCacheCapacity entries; texts longer than
// SplitCacheMaxTextLength characters are split each time rather than pinned in memory.
constexpr int SplitCacheCapacity = 64;
constexpr qsizetype SplitCacheMaxTextLength = 256 * 1024;
int SplitCacheCount();
bool SplitCacheHolds(const QString &Text);
void ClearSplitCache();

// Module start-up and shut-down (from vmx::sql::initialize/finalize).
void InitializeSplitCache();
void FinalizeSplitCache();

} // namespace vmx
