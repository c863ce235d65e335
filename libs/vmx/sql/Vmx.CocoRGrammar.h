#pragma once
// The runtime under every hand-written recursive-descent parser of the program (the SQL grammar
// and the grid's filter language). A concrete language supplies two classes:
//
//   * a scanner derived from TCocoRScanner: a static start table (first code unit of a token ->
//     automaton state), NextCh() (usually DefaultNextCh()) and Get(), which skips blanks and
//     comments, calls BeginSymbol() and then ConsumeChar() for every code unit of the token;
//   * a grammar derived from TCocoRGrammar: MaxTerminal(), StartProduction(), ErrorStr() and
//     a constructor that creates the scanner with SetScanner().
//
// Positions are byte offsets into the UTF-16 source (two per code unit); lengths count code
// units; lines start at 1. Columns follow the classic rule: (Pos - start of line) / 2, where
// the start of the first line is -4 and a line begins at the CR (or lone LF) that opened it;
// so the first character of the text has Col 2, the first after CR LF also 2, after a lone
// LF 1.
//
// Errors are never raised: productions call Expect/SynError/SemError, which collect TCocoError
// objects (at most one per two terminals read), and Execute() leaves Successful(), ErrorList()
// and the numbered listing ListText() for the caller. Only reading a bad bookmark throws.
#include "Vmx.Exceptions.h"

#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vmx {

class TCocoRGrammar;

// Where one symbol lies.
class TSymbolPosition
{
public:
    int Line = 0; // line of the first character, 1-based
    int Col = 0;  // see the header comment
    int Len = 0;  // length in UTF-16 code units
    int Pos = 0;  // byte offset of the first character

    void Clear() { Line = Col = Len = Pos = 0; }
    void Assign(const TSymbolPosition &source) { *this = source; }
    bool operator==(const TSymbolPosition &) const = default;
};

// One reported error.
class TCocoError
{
public:
    int ErrorCode = 0;
    int Col = 0;
    int Line = 0;
    QString Data;      // extra text of a semantic error; empty for syntax errors
    int ErrorType = 0; // 0 syntax, 1 semantic

    // <Error Severity="..." Type=".." Description=".." Code=".." Text=".." Line=".." Col=".."
    // Data=".." />; every attribute but Severity is escaped.
    QString ExportToXMLFragment(const QString &errorTypeDesc, const QString &errorText,
                                const QString &errorSeverity) const;
};

// Escapes & " < > (in this order) for an XML attribute value.
QString EscapeXMLAttribute(const QString &text);

class TCommentItem
{
public:
    QString Comment;
    int Line = 0;
    int Column = 0;
};

// Comments collected by a scanner between two symbols the grammar takes.
class TCommentList
{
public:
    // Stores s without its trailing characters below code 32.
    void Add(const QString &s, int line, int column);
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    // Every comment, joined with CR LF (none after the last).
    QString Text() const;
    TCommentItem &Item(int index) { return m_items.at(size_t(index)); }
    const TCommentItem &Item(int index) const { return m_items.at(size_t(index)); }
    const QString &Comments(int index) const { return Item(index).Comment; }
    int Line(int index) const { return Item(index).Line; }
    int Column(int index) const { return Item(index).Column; }

private:
    std::vector<TCommentItem> m_items;
};

enum class TGenListType { glNever, glAlways, glOnError };
enum class TCocoStatusType { cstInvalid, cstBeginParse, cstEndParse, cstLineNum, cstString };

// Raised when a bookmark text cannot be read back.
class ECocoBookmark : public Exception
{
public:
    using Exception::Exception;
};

// The automaton state for a token that begins with each UTF-16 code unit. Concrete scanners
// keep one static table (built at compile time) shared by all their objects.
using TStartTable = std::array<std::uint8_t, 65536>;

// A set of terminals, for choosing alternatives in productions.
using TSymbolSet = std::bitset<256>;

using TErrorProc = std::function<void(int errorCode, const TSymbolPosition *symbol,
                                      const QString &data, int errorType)>;
using TStatusUpdateProc = std::function<void(TCocoRGrammar *sender, TCocoStatusType statusType,
                                             const QString &status, int lineNum)>;

class TCocoRScanner
{
public:
    TCocoRScanner();
    virtual ~TCocoRScanner();

    TCocoRScanner(const TCocoRScanner &) = delete;
    TCocoRScanner &operator=(const TCocoRScanner &) = delete;

    // The code unit at byte offset pos; 0 beyond the text, and code 26 reads as 0.
    QChar CharAt(int pos) const;
    // CharAt with a-z turned into A-Z (ASCII only).
    QChar UpCaseCharAt(int pos) const;
    // The symbol's text read through the installed reader (upper-cased where the language
    // ignores case), and as written.
    QString GetName(const TSymbolPosition &symbol) const;
    QString GetString(const TSymbolPosition &symbol) const;

    // Prepares a scan: the source counts as ended by a NUL (SourceLen() includes it, the text
    // itself is not changed), lines and positions are reset, the first character is read.
    void _Reset();

    // Bookmark: 18 integers each followed by a blank, then the current and last characters.
    virtual QString GetBookmark() const;
    virtual void GotoBookmark(const QString &bookmark);
    // The same position as a bookmark, kept as plain values: a grammar that looks ahead on
    // every other symbol cannot afford to format and read back a text each time.
    struct TState
    {
        int bpCurrToken, bufferPosition, contextLen, currLine, numEOLInComment, startOfLine;
        TSymbolPosition last, current, next;
        QChar currInputCh, lastInputCh;
    };
    TState SaveState() const;
    void RestoreState(const TState &state);
    // Scans one token: its terminal number into sym, its position into NextSymbol().
    virtual void Get(int &sym) = 0;
    virtual void NextCh() = 0;

    // The source text as UTF-16 code units, without byte-order mark.
    QString &SrcStream() { return m_source; }
    const QString &SrcStream() const { return m_source; }

    const TSymbolPosition &LastSymbol() const { return m_lastSymbol; }
    const TSymbolPosition &CurrentSymbol() const { return m_currentSymbol; }
    const TSymbolPosition &NextSymbol() const { return m_nextSymbol; }
    int CurrLine() const { return m_currLine; }
    int BufferPosition() const { return m_bufferPosition; }
    int SourceLen() const { return m_sourceLen; }
    QChar CurrInputCh() const { return m_currInputCh; }
    QChar LastInputCh() const { return m_lastInputCh; }
    int NumEOLInComment() const { return m_numEOLInComment; }

    void SetScannerError(TErrorProc proc) { m_scannerError = std::move(proc); }
    const TErrorProc &ScannerError() const { return m_scannerError; }
    void SetOnStatusUpdate(TStatusUpdateProc proc) { m_onStatusUpdate = std::move(proc); }
    TCocoRGrammar *Owner() const { return m_owner; }
    void SetOwner(TCocoRGrammar *owner) { m_owner = owner; }

    const TStartTable &GetStartState() const { return *m_startState; }

protected:
    using TGetCH = QChar (TCocoRScanner::*)(int) const;

    // The contract of NextCh: advance one code unit; a CR, or a LF not preceded by CR,
    // starts a new line and reports it to the status hook.
    void DefaultNextCh();
    // Starts a new symbol at the current character: last := current, current := next, and
    // the next symbol begins here with Len 0.
    void BeginSymbol();
    // Moves back one code unit (used when a comment start turns out to be an operator).
    void StepBack(int savedLine, int savedStartOfLine);

    TGetCH FCurrentCh = &TCocoRScanner::CharAt;
    const TStartTable *m_startState = nullptr;

    int m_bpCurrToken = 0;
    int m_bufferPosition = -2;
    int m_contextLen = 0;
    QChar m_currInputCh;
    int m_currLine = 1;
    QChar m_lastInputCh;
    int m_numEOLInComment = 0;
    int m_sourceLen = 0;
    int m_startOfLine = -4;
    TSymbolPosition m_lastSymbol;
    TSymbolPosition m_currentSymbol;
    TSymbolPosition m_nextSymbol;
    QString m_source;
    TErrorProc m_scannerError;
    TStatusUpdateProc m_onStatusUpdate;
    TCocoRGrammar *m_owner = nullptr;
};

class TCocoRGrammar
{
public:
    TCocoRGrammar();
    virtual ~TCocoRGrammar();

    TCocoRGrammar(const TCocoRGrammar &) = delete;
    TCocoRGrammar &operator=(const TCocoRGrammar &) = delete;

    // Parses SourceStream(): clears the errors and listing, fires the hooks, runs the start
    // production, writes the listing when GenListWhen asks, empties the source when
    // ClearSourceStream, then fires OnSuccess or OnFailure.
    void Execute();

    TCocoRScanner &Scanner() const { return *m_scanner; }
    QString &SourceStream() { return m_scanner->SrcStream(); }
    int LineCount() const { return m_scanner->CurrLine(); }
    int CharacterCount() const { return m_scanner->BufferPosition() / 2; }

    const std::vector<std::unique_ptr<TCocoError>> &ErrorList() const { return m_errors; }
    // The listing (UTF-16 text) of the last Execute; empty when none was written.
    const QString &ListStream() const { return m_listing; }
    virtual bool GetSuccessful() const { return m_errors.empty(); }
    bool Successful() const { return GetSuccessful(); }

    bool ClearSourceStream = true;
    TGenListType GenListWhen = TGenListType::glOnError;

    // Hooks; every one may be empty.
    std::function<void(TCocoRGrammar *, int &currentInputSymbol)> AfterGet;
    std::function<void(TCocoRGrammar *)> AfterParse;
    std::function<void(TCocoRGrammar *, bool &printErrorCount)> AfterGenList;
    std::function<void(TCocoRGrammar *)> BeforeGenList;
    std::function<void(TCocoRGrammar *)> BeforeParse;
    std::function<QString(TCocoRGrammar *, int errorCode, const QString &data)> OnCustomError;
    std::function<void(TCocoRGrammar *, const TCocoError &)> OnError;
    std::function<void(TCocoRGrammar *, int numErrors)> OnFailure;
    std::function<void(TCocoRGrammar *)> OnSuccess;
    std::function<void(TCocoRGrammar *, TCommentList &)> OnComment;
    void SetOnStatusUpdate(TStatusUpdateProc proc);

    // Bookmark: the lookahead's terminal number, a blank and the scanner's bookmark. Used
    // to look further ahead than one symbol; errors and comments are not part of it.
    virtual QString GetBookmark() const;
    virtual void GotoBookmark(const QString &bookmark);
    // The bookmark as plain values (see TCocoRScanner::SaveState).
    struct TState
    {
        int currentInputSymbol;
        TCocoRScanner::TState scanner;
    };
    TState SaveState() const { return {m_currentInputSymbol, m_scanner->SaveState()}; }
    void RestoreState(const TState &state)
    {
        m_scanner->RestoreState(state.scanner);
        m_currentInputSymbol = state.currentInputSymbol;
    }

    // The message of an error code. The base gives the fallback text: OnCustomError when set,
    // else "Error: <code>" and " (<data>)" when data is not blank.
    virtual QString ErrorStr(int errorCode, const QString &data) const;

    // Writes the numbered listing with error markers (called by Execute when asked).
    void GenerateListing();
    void ClearErrors() { m_errors.clear(); }

    int CurrentInputSymbol() const { return m_currentInputSymbol; }
    int ErrDist() const { return m_errDist; }

    // Names of the last consumed, current (just consumed) and lookahead symbol, upper-cased
    // where the language ignores case; the *String forms give the text as written.
    QString LastName() const;
    QString LexName() const;
    QString LookAheadName() const;
    QString LastString() const;
    QString LexString() const;
    QString LookAheadString() const;

protected:
    // The highest terminal number; symbols above it are skipped by Get (pragmas).
    virtual int MaxTerminal() const = 0;
    virtual void StartProduction() = 0;
    // The scanner collects comments here; Get hands them to OnComment and clears them.
    virtual TCommentList *ScannerComments() { return nullptr; }

    void SetScanner(std::unique_ptr<TCocoRScanner> scanner);

    // Reads the next terminal into CurrentInputSymbol and counts it for the error distance.
    virtual void Get();
    void Expect(int n);
    void SynError(int errNo);
    void SemError(int errNo, const QString &data);
    virtual void DoBeforeParse();
    virtual void DoAfterParse();

    void StoreError(int errorCode, const TSymbolPosition *symbol, const QString &data,
                    int errorType);
    void StreamToListFile(const QString &s, bool addEndOfLine);
    void GetLine(int &pos, QString &line, bool &eof);

    int m_errDist = 2;
    int m_extra = 1;
    int m_currentInputSymbol = 0;

private:
    void Parse();
    void ErrorLine(const TCocoError &error, const QString &sourceLine);

    std::unique_ptr<TCocoRScanner> m_scanner;
    std::vector<std::unique_ptr<TCocoError>> m_errors;
    QString m_listing;
    TStatusUpdateProc m_onStatusUpdate;
};

} // namespace vmx
