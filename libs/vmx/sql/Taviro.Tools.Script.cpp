#include "Taviro.Tools.Script.h"

#include "Vmx.System.FileTools.h"
#include "Vmx.System.TextBuffers.h"
#include "Vmx.Tokenizer.h"

#include <QFile>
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

// Splits carried (text read so far and not yet judged); tests every complete statement and
// keeps the unfinished last one, from its first character to the end, in carried.
bool testCompleteStatements(QString &carried)
{
    QStringList statements;
    SplitSQLStatements(carried, statements);
    if (statements.isEmpty())
        return false;
    qsizetype last = statements.size() - 1;
    // A trailing piece of blanks or comments alone may follow an unfinished statement that the
    // splitter cut off before it: carry that statement too.
    if (last > 0 && !hasTokens(statements[last]))
        --last;
    if (anyBegin(statements, last))
        return true;

    // Statements are pieces of carried in order; find where the kept one starts.
    qsizetype cursor = 0;
    for (qsizetype i = 0; i <= last && cursor >= 0; ++i) {
        const qsizetype at = carried.indexOf(statements[i], cursor);
        cursor = i < last ? (at < 0 ? -1 : at + statements[i].size()) : at;
    }
    if (cursor >= 0)
        carried.remove(0, cursor);
    else
        carried = statements.mid(last).join(QString());
    return false;
}

} // namespace

bool IsBeginStatement(const QString &statement)
{
    // Most statements of a large script never mention the word: spare them the tokenizer.
    if (!statement.contains(QLatin1String("BEGIN"), Qt::CaseInsensitive))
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

bool CheckSQLScriptFile(const QString &fileName, const TEncodingPtr &encoding, const ScriptCheckLimits &limits)
{
    QFile file(fileName);
    OpenFileForReading(file);

    if (file.size() < limits.wholeFileLimit) {
        QStringList statements;
        SplitSQLStatements(LoadStringFromStream(file, encoding.get()), statements);
        return anyBegin(statements, statements.size());
    }

    TEncodingPtr used = encoding;
    if (!used)
        used = EncodingFromByteOrderMark(file.peek(4));
    if (!used)
        used = TEncoding::Default();
    TStringBuffer buffer(&file, used);
    QString chunk(limits.chunkChars, QChar());
    QString carried;
    while (true) {
        const int read = buffer.ReadBuffer(chunk);
        if (read <= 0)
            break;
        carried += QStringView(chunk).left(read);
        if (testCompleteStatements(carried))
            return true;
        if (read < chunk.size())
            break;
    }
    QStringList statements;
    SplitSQLStatements(carried, statements);
    return anyBegin(statements, statements.size());
}

} // namespace vmx
