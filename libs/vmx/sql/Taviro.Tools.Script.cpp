#include "Taviro.Tools.Script.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.System.TextBuffers.h"
#include "Vmx.Tokenizer.h"

#include <QStringList>

namespace vmx {

namespace {

bool isWord(const TToken *token, const char *upperWord)
{
    return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent
           && token->FValue.compare(QLatin1String(upperWord), Qt::CaseInsensitive) == 0;
}

bool hasTokens(const QString &text)
{
    TTokenizer tokenizer;
    tokenizer.SetText(text);
    return tokenizer.TokenCount() > 0;
}

bool anyBegin(const QStringList &statements, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (IsBeginStatement(statements[i]))
            return true;
    }
    return false;
}

// Blank to SQLite: a piece holding a space of Unicode is code it refuses, and runs to say so.
bool isBlank(QStringView text)
{
    return TrimSqliteBlanks(text).isEmpty();
}

// The non-blank statements of text at the first count ranges, appended to out.
void appendStatements(const QString &text, const std::vector<TStatementRange> &ranges, size_t count,
                      QStringList &out)
{
    for (size_t i = 0; i < count; ++i) {
        const QStringView statement = QStringView(text).sliced(ranges[i].Start, ranges[i].End - ranges[i].Start);
        if (!isBlank(statement))
            out.append(statement.toString());
    }
}

} // namespace

bool IsBeginStatement(const QString &statement)
{
    // Most statements of a large script never mention the word: spare them the tokenizer. SQL
    // keywords fold ASCII letters only, and Qt's Unicode folding cost more than the split.
    if (!ContainsTextAscii(statement, QLatin1StringView("begin")))
        return false;
    TTokenizer tokenizer;
    tokenizer.SetText(statement);
    int count = tokenizer.TokenCount();
    while (count > 0 && tokenizer.GetTokens(count - 1)->FTokenType == TTokenType::ttSemicolon)
        --count;
    int i = 0;
    if (i >= count || !isWord(tokenizer.GetTokens(i++), "BEGIN"))
        return false;
    if (i < count
        && (isWord(tokenizer.GetTokens(i), "DEFERRED") || isWord(tokenizer.GetTokens(i), "IMMEDIATE")
            || isWord(tokenizer.GetTokens(i), "EXCLUSIVE")))
        ++i;
    if (i < count && isWord(tokenizer.GetTokens(i), "TRANSACTION")) {
        ++i;
        if (i < count && tokenizer.GetTokens(i)->FTokenType == TTokenType::ttUnknown)
            ++i;
    }
    return i == count;
}

struct TSQLScriptPasses::TState
{
    QIODevice &stream;
    TEncodingPtr encoding;
    ScriptCheckLimits limits;
    bool whole = false;
    bool done = false; // every statement handed out
    std::unique_ptr<TStringBuffer> buffer;
    QString chunk;
    // Text read and not yet handed out: the unfinished last statement of the chunks so far.
    QString carried;

    // Hands out every complete statement of carried and keeps the last one, from its first
    // character on, which the next chunk may continue.
    void takeCompleteStatements(QStringList &statements)
    {
        const std::vector<TStatementRange> ranges = SplitSQLStatementRanges(carried);
        if (ranges.empty())
            return;
        size_t last = ranges.size() - 1;
        // A trailing cut of blanks or comments alone may follow an unfinished statement that
        // the splitter cut off before it: carry that statement too.
        if (last > 0 && !hasTokens(carried.sliced(ranges[last].Start, ranges[last].End - ranges[last].Start)))
            --last;
        // A quote the chunk leaves open may close in the next one, and the semicolons after
        // its opening are then inside it: the statement it stands in is not finished. (The
        // trigger-aware cut does not hide them, as SQLite would not for a quote never closed.)
        if (const qsizetype open = OpenQuoteStart(carried); open >= 0)
            while (last > 0 && ranges[last - 1].End > open)
                --last;
        appendStatements(carried, ranges, last, statements);
        carried.remove(0, ranges[last].Start);
    }

    void takeAllStatements(QStringList &statements)
    {
        const std::vector<TStatementRange> ranges = SplitSQLStatementRanges(carried);
        appendStatements(carried, ranges, ranges.size(), statements);
        carried.clear();
    }
};

TSQLScriptPasses::TSQLScriptPasses(QIODevice &stream, const TEncodingPtr &encoding, const ScriptCheckLimits &limits)
    : m_state(std::make_unique<TState>(TState{stream, encoding, limits}))
{
    TState &s = *m_state;
    s.whole = !stream.isSequential() && stream.size() - stream.pos() < limits.wholeFileLimit;
    if (!s.encoding)
        s.encoding = EncodingFromByteOrderMark(stream.peek(4));
    if (!s.encoding)
        s.encoding = TEncoding::Default();
    if (s.encoding->CodePage() == TEncoding::UTF8()->CodePage())
        s.encoding = TEncoding::UTF8KeepingBytes();
    if (!s.whole) {
        s.buffer = std::make_unique<TStringBuffer>(&stream, s.encoding);
        s.chunk = QString(std::max(1, limits.chunkChars), QChar());
    }
}

TSQLScriptPasses::~TSQLScriptPasses() = default;

bool TSQLScriptPasses::Whole() const
{
    return m_state->whole;
}

bool TSQLScriptPasses::Next(QStringList &statements)
{
    TState &s = *m_state;
    statements.clear();
    if (s.done)
        return false;
    if (s.whole) {
        s.done = true;
        s.carried = LoadStringFromStream(s.stream, s.encoding.get());
        s.takeAllStatements(statements);
        return true;
    }
    const int read = s.buffer->ReadBuffer(s.chunk);
    if (read > 0)
        s.carried += QStringView(s.chunk).left(read);
    if (read < s.chunk.size()) {
        // The end of the stream: what is carried is the last statement, finished or not.
        s.done = true;
        s.takeAllStatements(statements);
        return read > 0 || !statements.isEmpty();
    }
    s.takeCompleteStatements(statements);
    return true;
}

bool HoldsKeptBytes(const QString &statement)
{
    // Kept bytes are rare: a pass without an early exit (a vector loop) looks for the units
    // they use before any is looked at closely.
    bool candidate = false;
    for (const QChar c : statement)
        candidate |= c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
    if (!candidate)
        return false;
    for (qsizetype i = 0; i < statement.size(); ++i)
        if (IsKeptByte(statement, i))
            return true;
    return false;
}

QString KeptBytesAsCasts(const QString &statement)
{
    QString out;
    const auto appendOutside = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            out += IsKeptByte(statement, i) ? QChar(QChar::ReplacementCharacter) : statement[i];
    };
    TTokenizer tokenizer;
    tokenizer.SetText(statement);
    qsizetype done = 0;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        const TToken &token = *tokenizer.GetTokens(i);
        if (token.FTokenType != TTokenType::ttLiteral || !HoldsKeptBytes(token.FValue))
            continue;
        const qsizetype start = token.FStartPos - 1;
        appendOutside(done, start);
        QString text = token.FValue.mid(1, token.FValue.size() - 2);
        text.replace(QLatin1String("''"), QLatin1String("'"));
        out += QLatin1String("cast(x'")
               + QString::fromLatin1(TEncoding::UTF8KeepingBytes()->GetBytes(text).toHex().toUpper())
               + QLatin1String("' as text)");
        done = start + token.FSize;
    }
    appendOutside(done, statement.size());
    return out;
}

bool CheckSQLScriptFile(const QString &fileName, const TEncodingPtr &encoding, const ScriptCheckLimits &limits)
{
    const std::unique_ptr<QIODevice> file = OpenFileForReading(fileName);
    TSQLScriptPasses passes(*file, encoding, limits);
    QStringList statements;
    while (passes.Next(statements))
        if (anyBegin(statements, statements.size()))
            return true;
    return false;
}

} // namespace vmx
