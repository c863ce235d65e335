/*
 * Runs a generated parser over a UTF-16 text: the scanner turns characters into symbols, the
 * grammar consumes them one ahead and collects errors, comments and an optional listing. Execute
 * drives a run: it clears old results, hooks the scanner's error callback to StoreError, parses,
 * then lists the source and reports success or failure. Scanner and grammar share a window of
 * three symbols (last, current, next), shifted by BeginSymbol; the kind of the next one is held in
 * m_currentInputSymbol. Positions are byte offsets, two per character, while columns and lengths
 * count characters. A scanner must be set before anything is parsed or any name is asked for.
 */
#include "Vmx.CocoRGrammar.h"

#include "Vmx.AsciiCase.h"

namespace vmx {

// ---- errors and comments ------------------------------------------------------------------

QString EscapeXMLAttribute(const QString &text)
{
    // Apostrophes stay as they are, because ExportToXMLFragment encloses its values in double
    // quotes.
    QString result = text;
    // The ampersand first, so the entities written below are not escaped again.
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    result.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    result.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    result.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return result;
}

QString TCocoError::ExportToXMLFragment(const QString &errorTypeDesc, const QString &errorText,
                                        const QString &errorSeverity) const
{
    // Name and value go into one arg call, which replaces both places in a single pass, so a "%1"
    // inside the value is kept as text.
    auto attribute = [](const char *name, const QString &value) {
        return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), value);
    };
    QString result = QStringLiteral("<Error");
    result += attribute("Severity", errorSeverity);
    result += attribute("Type", QString::number(ErrorType));
    result += attribute("Description", EscapeXMLAttribute(errorTypeDesc));
    result += attribute("Code", QString::number(ErrorCode));
    result += attribute("Text", EscapeXMLAttribute(errorText));
    result += attribute("Line", QString::number(Line));
    result += attribute("Col", QString::number(Col));
    result += attribute("Data", EscapeXMLAttribute(Data));
    result += QLatin1String(" />");
    return result;
}

void TCommentList::Add(const QString &s, int line, int column)
{
    // Strips trailing control characters such as line breaks and tabs, but stops at a blank, which
    // is 32. A comment made up of control characters alone is still added, as an empty text with
    // its position.
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).unicode() < 32)
        --end;
    m_items.push_back(TCommentItem{s.left(end), line, column});
}

QString TCommentList::Text() const
{
    QString result;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i > 0)
            result += QLatin1String("\r\n");
        result += m_items[i].Comment;
    }
    return result;
}

// ---- scanner ------------------------------------------------------------------------------

TCocoRScanner::TCocoRScanner() = default;
TCocoRScanner::~TCocoRScanner() = default;

// Takes a byte offset: 6 reads the character at index 3. Offsets before or behind the text give
// NUL, so callers may look one step past either end without a check. Character 26 also reads as
// NUL and so ends the text for whoever stops there.
QChar TCocoRScanner::CharAt(int pos) const
{
    if (pos < 0 || pos / 2 >= m_source.size())
        return QChar(0);
    const QChar ch = m_source.at(pos / 2);
    return ch.unicode() == 26 ? QChar(0) : ch;
}

QChar TCocoRScanner::UpCaseCharAt(int pos) const
{
    return QChar(AsciiUpper(CharAt(pos).unicode()));
}

// Reads through FCurrentCh, so the name has the case the scanner works with; with UpCaseCharAt
// selected it comes back in upper case. GetString gives the same symbol as it was written.
QString TCocoRScanner::GetName(const TSymbolPosition &symbol) const
{
    QString result;
    result.reserve(symbol.Len);
    for (int i = 0; i < symbol.Len; ++i)
        result += (this->*FCurrentCh)(symbol.Pos + 2 * i);
    return result;
}

QString TCocoRScanner::GetString(const TSymbolPosition &symbol) const
{
    QString result;
    result.reserve(symbol.Len);
    for (int i = 0; i < symbol.Len; ++i)
        result += CharAt(symbol.Pos + 2 * i);
    return result;
}

// Prepares a scan from the start of m_source. FCurrentCh must be selected before, since the
// closing NextCh reads the first character through it.
void TCocoRScanner::_Reset()
{
    m_currInputCh = QChar(0);
    m_lastInputCh = QChar(0);
    // The text counts as ended by one NUL. It is not appended: that would copy a text shared
    // with the caller.
    m_sourceLen = int(m_source.size() + 1) * 2;
    m_currLine = 1;
    // Gives the first character, at offset 0, column (0 + 4) / 2 = 2, the same column as the first
    // character after a CR LF pair.
    m_startOfLine = -4;
    // One character before the text, so that the first advance lands on offset 0.
    m_bufferPosition = -2;
    m_lastSymbol.Clear();
    m_currentSymbol.Clear();
    m_nextSymbol.Clear();
    m_numEOLInComment = 0;
    m_contextLen = 0;
    NextCh();
}

void TCocoRScanner::DefaultNextCh()
{
    m_lastInputCh = m_currInputCh;
    m_bufferPosition += 2;
    m_currInputCh = (this->*FCurrentCh)(m_bufferPosition);
    const char16_t u = m_currInputCh.unicode();
    // A CR LF pair counts as one line break, at the CR; a lone LF counts by itself. The line
    // number goes up on reading the break, before the next line's first character is read.
    if (u == u'\r' || (u == u'\n' && m_lastInputCh.unicode() != u'\r')) {
        ++m_currLine;
        if (m_onStatusUpdate)
            m_onStatusUpdate(m_owner, TCocoStatusType::cstLineNum, QString(), m_currLine);
        // The line start is the offset of the break itself. In "a", LF, "b" the b has column (4 -
        // 2) / 2 = 1; with CR LF it has (6 - 2) / 2 = 2. ErrorLine evens this out through m_extra.
        m_startOfLine = m_bufferPosition;
    }
}

// Shifts the symbol window by one and opens a new next symbol at the current character. The two
// copies must run in this order, or the current symbol would be lost before it becomes the last
// one. The length starts at 0 and is left to the scanning code to count.
void TCocoRScanner::BeginSymbol()
{
    m_lastSymbol = m_currentSymbol;
    m_currentSymbol = m_nextSymbol;
    m_nextSymbol.Pos = m_bufferPosition;
    m_nextSymbol.Col = (m_bufferPosition - m_startOfLine) / 2;
    m_nextSymbol.Line = m_currLine;
    m_nextSymbol.Len = 0;
    m_contextLen = 0;
    m_bpCurrToken = m_bufferPosition;
}

// Undoes one advance. The caller passes the line and line start it saved before advancing, because
// a line break read in between has changed both and they cannot be worked out from the position.
void TCocoRScanner::StepBack(int savedLine, int savedStartOfLine)
{
    m_bufferPosition -= 2;
    m_currInputCh = m_lastInputCh;
    m_lastInputCh = (this->*FCurrentCh)(m_bufferPosition - 2);
    m_currLine = savedLine;
    m_startOfLine = savedStartOfLine;
}

QString TCocoRScanner::GetBookmark() const
{
    // GotoBookmark reads these 18 numbers back in the same order, so a change here must be made
    // there too.
    const int values[] = {m_bpCurrToken,      m_bufferPosition,     m_contextLen,
                          m_currLine,         m_numEOLInComment,    m_startOfLine,
                          m_lastSymbol.Line,  m_lastSymbol.Col,     m_lastSymbol.Len,
                          m_lastSymbol.Pos,   m_currentSymbol.Line, m_currentSymbol.Col,
                          m_currentSymbol.Len, m_currentSymbol.Pos, m_nextSymbol.Line,
                          m_nextSymbol.Col,   m_nextSymbol.Len,     m_nextSymbol.Pos};
    QString result;
    for (int v : values) {
        result += QString::number(v);
        result += QLatin1Char(' ');
    }
    // The characters follow without a separator, as they may themselves be a blank or NUL.
    result += m_currInputCh;
    result += m_lastInputCh;
    return result;
}

// A cheaper snapshot than a bookmark, without text conversion. The values fill TState by position,
// so their order must match its members. It holds scanner fields alone: the grammar's current
// input symbol, errors and comments are not rolled back by RestoreState.
TCocoRScanner::TState TCocoRScanner::SaveState() const
{
    return {m_bpCurrToken,   m_bufferPosition, m_contextLen,    m_currLine,    m_numEOLInComment,
            m_startOfLine,   m_lastSymbol,     m_currentSymbol, m_nextSymbol, m_currInputCh,
            m_lastInputCh};
}

void TCocoRScanner::RestoreState(const TState &state)
{
    m_bpCurrToken = state.bpCurrToken;
    m_bufferPosition = state.bufferPosition;
    m_contextLen = state.contextLen;
    m_currLine = state.currLine;
    m_numEOLInComment = state.numEOLInComment;
    m_startOfLine = state.startOfLine;
    m_lastSymbol = state.last;
    m_currentSymbol = state.current;
    m_nextSymbol = state.next;
    m_currInputCh = state.currInputCh;
    m_lastInputCh = state.lastInputCh;
}

namespace {

// Reads integers, each ended by a blank, from a bookmark text.
class BookmarkReader
{
public:
    // The reader keeps a reference, so the bookmark text must outlive it.
    explicit BookmarkReader(const QString &text) : m_text(text) {}

    int nextInt()
    {
        const qsizetype blank = m_text.indexOf(QLatin1Char(' '), m_pos);
        const QString item = m_text.mid(m_pos, blank < 0 ? -1 : blank - m_pos);
        bool ok = false;
        const int value = item.toInt(&ok);
        // A number that runs to the end of the text without its blank is refused as well, which
        // catches a bookmark cut short. From "12 34 " the first call gives 12 and moves to offset
        // 3.
        if (!ok || blank < 0)
            throw ECocoBookmark(QStringLiteral("Invalid bookmark integer: \"%1\"").arg(item));
        m_pos = blank + 1;
        return value;
    }

    QChar nextChar()
    {
        if (m_pos >= m_text.size())
            throw ECocoBookmark(QStringLiteral("Invalid bookmark character"));
        return m_text.at(m_pos++);
    }

    QString rest() const { return m_text.mid(m_pos); }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
};

void readSymbol(BookmarkReader &reader, TSymbolPosition &symbol)
{
    symbol.Line = reader.nextInt();
    symbol.Col = reader.nextInt();
    symbol.Len = reader.nextInt();
    symbol.Pos = reader.nextInt();
}

} // namespace

void TCocoRScanner::GotoBookmark(const QString &bookmark)
{
    BookmarkReader reader(bookmark);
    // Read into locals first so a bad bookmark leaves the scanner untouched.
    const int bpCurrToken = reader.nextInt();
    const int bufferPosition = reader.nextInt();
    const int contextLen = reader.nextInt();
    const int currLine = reader.nextInt();
    const int numEOL = reader.nextInt();
    const int startOfLine = reader.nextInt();
    TSymbolPosition last, current, next;
    readSymbol(reader, last);
    readSymbol(reader, current);
    readSymbol(reader, next);
    const QChar currentCh = reader.nextChar();

    m_bpCurrToken = bpCurrToken;
    m_bufferPosition = bufferPosition;
    m_contextLen = contextLen;
    m_currLine = currLine;
    m_numEOLInComment = numEOL;
    m_startOfLine = startOfLine;
    m_lastSymbol = last;
    m_currentSymbol = current;
    m_nextSymbol = next;
    m_currInputCh = currentCh;
    // The last character is overwritten by the next NextCh before anything reads it, except
    // by a comment's step back, so restore it from the source.
    m_lastInputCh = (this->*FCurrentCh)(m_bufferPosition - 2);
}

// ---- grammar ------------------------------------------------------------------------------

TCocoRGrammar::TCocoRGrammar() = default;
TCocoRGrammar::~TCocoRGrammar() = default;

// Takes ownership and must not be given null. A status callback set earlier is passed on here, so
// the scanner and the callback may be set in either order.
void TCocoRGrammar::SetScanner(std::unique_ptr<TCocoRScanner> scanner)
{
    m_scanner = std::move(scanner);
    m_scanner->SetOwner(this);
    m_scanner->SetOnStatusUpdate(m_onStatusUpdate);
}

void TCocoRGrammar::SetOnStatusUpdate(TStatusUpdateProc proc)
{
    m_onStatusUpdate = std::move(proc);
    if (m_scanner)
        m_scanner->SetOnStatusUpdate(m_onStatusUpdate);
}

// After Get has moved on, Lex is the symbol just consumed, LookAhead the one not yet consumed and
// Last the one before both. The Name forms follow the scanner's case, the String forms the source
// text.
QString TCocoRGrammar::LastName() const { return m_scanner->GetName(m_scanner->LastSymbol()); }
QString TCocoRGrammar::LexName() const { return m_scanner->GetName(m_scanner->CurrentSymbol()); }
QString TCocoRGrammar::LookAheadName() const { return m_scanner->GetName(m_scanner->NextSymbol()); }
QString TCocoRGrammar::LastString() const { return m_scanner->GetString(m_scanner->LastSymbol()); }
QString TCocoRGrammar::LexString() const { return m_scanner->GetString(m_scanner->CurrentSymbol()); }
QString TCocoRGrammar::LookAheadString() const
{
    return m_scanner->GetString(m_scanner->NextSymbol());
}

// The symbol kind goes in front because the scanner does not store it; without it a return to the
// bookmark would leave the parser deciding on the wrong symbol.
QString TCocoRGrammar::GetBookmark() const
{
    return QString::number(m_currentInputSymbol) + QLatin1Char(' ') + m_scanner->GetBookmark();
}

void TCocoRGrammar::GotoBookmark(const QString &bookmark)
{
    const qsizetype blank = bookmark.indexOf(QLatin1Char(' '));
    bool ok = false;
    const int symbol = blank < 0 ? 0 : bookmark.left(blank).toInt(&ok);
    if (!ok)
        throw ECocoBookmark(QStringLiteral("Invalid bookmark integer: \"%1\"")
                                .arg(bookmark.left(blank)));
    // The scanner goes first: it throws on a bad bookmark before changing anything, and the
    // grammar's own symbol then stays as it was too.
    m_scanner->GotoBookmark(bookmark.mid(blank + 1));
    m_currentInputSymbol = symbol;
}

QString TCocoRGrammar::ErrorStr(int errorCode, const QString &data) const
{
    // A custom handler replaces the whole text. Otherwise code 12 with data "x" gives "Error: 12
    // (x)", and data of blanks alone is left out.
    if (OnCustomError)
        return OnCustomError(const_cast<TCocoRGrammar *>(this), errorCode, data);
    QString result = QStringLiteral("Error: ") + QString::number(errorCode);
    if (!data.trimmed().isEmpty())
        result += QStringLiteral(" (") + data + QLatin1Char(')');
    return result;
}

// Moves to the next symbol the grammar knows. Kinds above MaxTerminal are skipped in the loop and
// do not count towards the error distance.
void TCocoRGrammar::Get()
{
    TCommentList *comments = ScannerComments();
    do {
        // Comments gathered so far are handed out before the next scan adds to them, and cleared
        // even when nobody listens, so none is delivered twice.
        if (comments && comments->Count() > 0) {
            if (OnComment)
                OnComment(this, *comments);
            comments->Clear();
        }
        m_scanner->Get(m_currentInputSymbol);
        if (m_currentInputSymbol <= MaxTerminal())
            ++m_errDist;
    } while (m_currentInputSymbol > MaxTerminal());
    if (AfterGet)
        AfterGet(this, m_currentInputSymbol);
}

// On a mismatch the symbol is not consumed: the error is noted and parsing goes on as if the
// expected symbol had been there.
void TCocoRGrammar::Expect(int n)
{
    if (m_currentInputSymbol == n)
        Get();
    else
        SynError(n);
}

void TCocoRGrammar::SynError(int errNo)
{
    // Reports an error when at least two symbols were read since the last one, which keeps one
    // mistake from causing a run of follow-up messages. The suppressed error also resets the
    // distance. The position is that of the next symbol, the one that did not fit; the type is 0.
    if (m_errDist >= 2 && m_scanner->ScannerError())
        m_scanner->ScannerError()(errNo, &m_scanner->NextSymbol(), QString(), 0);
    m_errDist = 0;
}

void TCocoRGrammar::SemError(int errNo, const QString &data)
{
    // Shares the distance with SynError, so a semantic error right after a syntax error is
    // dropped. It points at the current symbol, already consumed, and has type 1.
    if (m_errDist >= 2 && m_scanner->ScannerError())
        m_scanner->ScannerError()(errNo, &m_scanner->CurrentSymbol(), data, 1);
    m_errDist = 0;
}

void TCocoRGrammar::StoreError(int errorCode, const TSymbolPosition *symbol, const QString &data,
                               int errorType)
{
    auto error = std::make_unique<TCocoError>();
    error->ErrorCode = errorCode;
    // Without a symbol the error keeps the line and column it was created with.
    if (symbol) {
        error->Line = symbol->Line;
        error->Col = symbol->Col;
    }
    error->Data = data;
    error->ErrorType = errorType;
    // Stored before OnError is called, so the handler finds the error already in the list.
    m_errors.push_back(std::move(error));
    if (OnError)
        OnError(this, *m_errors.back());
}

void TCocoRGrammar::DoBeforeParse()
{
    if (BeforeParse)
        BeforeParse(this);
    if (m_onStatusUpdate)
        m_onStatusUpdate(this, TCocoStatusType::cstBeginParse, QString(), -1);
}

void TCocoRGrammar::DoAfterParse()
{
    // Mirrors DoBeforeParse: the begin and end status messages lie between the BeforeParse and
    // AfterParse handlers.
    if (m_onStatusUpdate)
        m_onStatusUpdate(this, TCocoStatusType::cstEndParse, QString(), -1);
    if (AfterParse)
        AfterParse(this);
}

void TCocoRGrammar::Parse()
{
    // Lets the very first error be reported although no symbol came before it.
    m_errDist = 2;
    m_scanner->_Reset();
    // Loads the first symbol, since productions decide on a symbol already read.
    Get();
    StartProduction();
}

void TCocoRGrammar::Execute()
{
    ClearErrors();
    m_listing.clear();
    // Assumes line breaks of one character until GetLine meets a CR LF pair.
    m_extra = 1;
    m_scanner->SetScannerError([this](int code, const TSymbolPosition *symbol,
                                      const QString &data, int type) {
        StoreError(code, symbol, data, type);
    });
    DoBeforeParse();
    Parse();
    DoAfterParse();
    if (GenListWhen == TGenListType::glAlways
        || (GenListWhen == TGenListType::glOnError && !m_errors.empty()))
        GenerateListing();
    // Comes after the listing, which reads the source text again.
    if (ClearSourceStream)
        m_scanner->SrcStream().clear();
    if (Successful()) {
        if (OnSuccess)
            OnSuccess(this);
    } else if (OnFailure) {
        OnFailure(this, int(m_errors.size()));
    }
}

void TCocoRGrammar::StreamToListFile(const QString &s, bool addEndOfLine)
{
    m_listing += s;
    if (addEndOfLine)
        m_listing += QLatin1String("\r\n");
}

// Reads one line from byte offset pos and leaves pos behind its line break.
void TCocoRGrammar::GetLine(int &pos, QString &line, bool &eof)
{
    line.clear();
    QChar ch = m_scanner->CharAt(pos);
    pos += 2;
    while (ch.unicode() != 0 && ch != u'\n' && ch != u'\r') {
        line += ch;
        ch = m_scanner->CharAt(pos);
        pos += 2;
    }
    // An empty line ended by a break is not the end, and a last line without a break is still
    // delivered; the call after it finds NUL at once and reports the end.
    eof = line.isEmpty() && ch.unicode() == 0;
    if (ch == u'\r' && m_scanner->CharAt(pos) == u'\n') {
        pos += 2;
        m_extra = 0;
    }
}

void TCocoRGrammar::ErrorLine(const TCocoError &error, const QString &sourceLine)
{
    // Seven characters, as wide as the five-digit line number and two blanks in front of each
    // listed line, so the caret stands under the source text.
    QString text = QStringLiteral("*****  ");
    // With CR LF breaks m_extra is 0 and a line's first character has column 2, so column 4 gives
    // 2 characters of padding and the caret falls under the third character.
    const int pad = error.Col + m_extra - 2;
    for (int k = 0; k < pad; ++k)
        // A tab in the source stays a tab so the caret lines up under it.
        text += (k < sourceLine.size() && sourceLine.at(k) == u'\t') ? QLatin1Char('\t')
                                                                      : QLatin1Char(' ');
    text += QLatin1String("^ ");
    text += ErrorStr(error.ErrorCode, error.Data);
    StreamToListFile(text, true);
}

void TCocoRGrammar::GenerateListing()
{
    if (BeforeGenList)
        BeforeGenList(this);
    int pos = 0;
    int lineNumber = 1;
    int errorCount = 0;
    QString line;
    bool eof = false;
    GetLine(pos, line, eof);
    while (!eof) {
        // The number is filled in before the source text, so a "%1" in the source is not taken for
        // a place to fill.
        StreamToListFile(QStringLiteral("%1  %2").arg(lineNumber, 5).arg(line), true);
        for (const auto &error : m_errors) {
            if (error->Line == lineNumber) {
                ErrorLine(*error, line);
                // Counts the errors printed: one whose line number matches no listed line, nor the
                // one after the last, is left out of the total.
                ++errorCount;
            }
        }
        ++lineNumber;
        GetLine(pos, line, eof);
    }
    // Errors at the end of a text that ends in a line break stand on the line after the last.
    for (const auto &error : m_errors) {
        if (error->Line == lineNumber) {
            ErrorLine(*error, QString());
            ++errorCount;
        }
    }
    bool printErrorCount = true;
    if (AfterGenList)
        AfterGenList(this, printErrorCount);
    if (printErrorCount) {
        StreamToListFile(QString(), true);
        StreamToListFile(QStringLiteral("%1 error").arg(errorCount, 5), false);
        if (errorCount != 1)
            StreamToListFile(QStringLiteral("s"), true);
    }
}

} // namespace vmx
