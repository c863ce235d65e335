#include "Taviro.SQLScript.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.Params.h"
#include "Vmx.Exceptions.h"
#include "Taviro.Tools.h"
#include "Vmx.Tokenizer.h"

#include <QLocale>

#include <vector>

namespace taviro {

using namespace vmx;

namespace {

inline bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

inline bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// The item Text[From, To) without the blanks SQLite skips around it, unless nothing is left of
// it. No character SQLite would read goes: the run hands SQLite what it would read in the whole
// text. Open: Text[From, To) ends inside quoted text left open.
void appendItem(const QString &Text, qsizetype From, qsizetype To, std::vector<TScriptItem> &Items, bool Open = false)
{
    const QStringView piece = QStringView(Text).mid(From, To - From);
    QStringView item = TrimSqliteBlanks(piece);
    if (Open && !item.isEmpty())
        item = piece.mid(item.data() - piece.data());
    if (!item.isEmpty())
        Items.push_back({item.data() - Text.constData(), item.size()});
}

void appendStatements(const QString &Text, qsizetype From, qsizetype To, std::vector<TScriptItem> &Items)
{
    if (To <= From)
        return;
    const bool whole = From == 0 && To == Text.size();
    const std::vector<TStatementRange> ranges = SplitSQLStatementRanges(whole ? Text : Text.mid(From, To - From));
    for (size_t k = 0; k < ranges.size(); ++k) {
        const TStatementRange &range = ranges[k];
        // Only the last piece can end inside quoted text: every other one ends at a ";" in code.
        const bool open = k + 1 == ranges.size() && range.End > range.Start && Text.at(From + range.End - 1) != u';'
                          && OpenQuoteStart(Text.mid(From + range.Start, range.End - range.Start)) >= 0;
        appendItem(Text, From + range.Start, From + range.End, Items, open);
    }
}

// Whether the text holds anything besides blanks and comments.
bool holdsCode(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (isBlankOrControl(c)) {
            ++i;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QStringView(u"*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 2;
        } else {
            return true;
        }
    }
    return false;
}

// Whether Text[From, To) ends inside a statement that has not been ended yet. A semicolon after
// the text would end such a statement together with the text before it, while after a finished
// one it stands alone (the splitter reads a trigger body to its END, so its semicolons do not
// count as ends).
bool endsInsideStatement(const QString &Text, qsizetype From, qsizetype To)
{
    const QString probe = Text.mid(From, To - From) + QStringLiteral("\n;");
    const std::vector<TStatementRange> ranges = SplitSQLStatementRanges(probe);
    if (ranges.empty())
        return false;
    const qsizetype start = ranges.back().Start;
    const qsizetype end = To - From;
    return start < end && holdsCode(QStringView(probe).mid(start, end - start));
}

struct DotLine
{
    qsizetype lineStart;
    qsizetype dot;
    qsizetype lineEnd; // at the line break, or the end of the text
};

} // namespace

std::vector<TScriptItem> SplitScriptItems(const QString &Text)
{
    // Lines whose first visible character is a dot; only they need the code-or-quote reading.
    // Dots are rare next to line breaks, so the search goes from dot to dot rather than line by
    // line, and looks back from each to its line start.
    std::vector<DotLine> candidates;
    const QStringView text(Text);
    const qsizetype n = Text.size();
    for (qsizetype dot = text.indexOf(u'.'); dot >= 0; dot = text.indexOf(u'.', dot + 1)) {
        qsizetype start = dot;
        while (start > 0 && isBlankOrControl(text[start - 1]) && !isLineBreak(text[start - 1]))
            --start;
        if (start > 0 && !isLineBreak(text[start - 1]))
            continue;
        qsizetype end = dot + 1;
        while (end < n && !isLineBreak(text[end]))
            ++end;
        candidates.push_back({start, dot, end});
        dot = end; // the other dots of this line come after its first visible character
    }

    std::vector<TScriptItem> items;
    if (candidates.empty()) {
        appendStatements(Text, 0, n, items);
        return items;
    }
    std::vector<qsizetype> dots;
    dots.reserve(candidates.size());
    for (const DotLine &line : candidates)
        dots.push_back(line.dot);
    const std::vector<bool> inCode = PositionsInCode(Text, dots);

    qsizetype segmentStart = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (!inCode[k])
            continue;
        const DotLine &line = candidates[k];
        // A dot command starts a statement of its own; inside one it is part of that
        // statement's text, which SQLite then refuses whole, before any of it runs.
        if (endsInsideStatement(Text, segmentStart, line.lineStart))
            continue;
        appendStatements(Text, segmentStart, line.lineStart, items);
        appendItem(Text, line.lineStart, line.lineEnd, items);
        segmentStart = line.lineEnd;
    }
    appendStatements(Text, segmentStart, n, items);
    return items;
}

QStringList SplitScript(const QString &Text)
{
    QStringList items;
    for (const TScriptItem &item : SplitScriptItems(Text))
        items.append(Text.mid(item.Start, item.Length));
    return items;
}

bool IsSQLStatement(QStringView Item)
{
    for (const QChar c : Item) {
        const char16_t u = c.unicode();
        const bool counts = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_' || u == u'*'
                            || u == u'-' || u == u'/' || u == u'.';
        if (counts)
            return u != u'.';
    }
    return true;
}

void SetParamFromText(TParam &Param, const QString &Text)
{
    if (SameTextAscii(Text, QLatin1String("NULL"))) {
        Param.DataType = ftString;
        Param.SetValue(Value::null());
        return;
    }
    if (Text.size() >= 2 && Text.startsWith(u'\'') && Text.endsWith(u'\'')) {
        Param.DataType = ftString;
        Param.SetValue(Value(Text.mid(1, Text.size() - 2)));
        return;
    }
    if (Text.size() >= 3 && (Text.at(0) == u'X' || Text.at(0) == u'x') && Text.at(1) == u'\'' && Text.endsWith(u'\'')) {
        const QString digits = Text.mid(2, Text.size() - 3);
        const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
        // Only a whole run of hexadecimal digits is a BLOB; anything else stays the text it is.
        bool valid = digits.size() % 2 == 0;
        for (const QChar c : digits)
            valid = valid && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (valid) {
            Param.DataType = ftBlob;
            Param.SetValue(Value(bytes));
            return;
        }
    }
    if (HasLeadingZero(Text)) {
        Param.DataType = ftString;
        Param.SetValue(Value(Text));
        return;
    }
    bool ok = false;
    const qint64 whole = Text.toLongLong(&ok);
    if (ok) {
        Param.DataType = ftLargeint;
        Param.SetValue(Value(whole));
        return;
    }
    const double real = QLocale().toDouble(Text, &ok);
    if (ok) {
        Param.DataType = ftFloat;
        Param.SetValue(Value(real));
        return;
    }
    Param.DataType = ftString;
    Param.SetValue(Value(Text));
}

void ExecuteDotCommand(const QString &Item, TParams &RunParams)
{
    TTokenizer tokenizer;
    tokenizer.SetText(Item);
    int count = tokenizer.TokenCount();
    if (count > 0 && tokenizer.GetTokens(count - 1)->FTokenType == TTokenType::ttSemicolon)
        --count;
    const auto syntaxError = [] { return Exception(QStringLiteral("Extended syntax error")); };
    if (count == 0 || tokenizer.GetTokens(0)->FTokenType != TTokenType::ttDot)
        throw syntaxError();
    const auto word = [&](int index, const char *text) {
        return SameTextAscii(tokenizer.GetTokens(index)->FValue, QLatin1String(text));
    };
    if (count == 3) {
        if (!word(1, "RESET") || !word(2, "PARAMS"))
            throw syntaxError();
        RunParams.Clear();
        return;
    }
    if (count != 6)
        throw syntaxError();
    if (!word(1, "SET") || !word(2, "PARAM") || tokenizer.GetTokens(3)->FTokenType != TTokenType::ttParam
        || tokenizer.GetTokens(4)->FValue != QLatin1String("="))
        return;
    const TToken *value = tokenizer.GetTokens(5);
    TParam scratch;
    if (word(5, "NULL")) {
        scratch.DataType = ftString;
        scratch.SetValue(Value::null());
    } else if (value->FTokenType == TTokenType::ttLiteral) {
        SetParamFromText(scratch, value->FValue);
    } else if (value->FTokenType == TTokenType::ttNumber) {
        bool ok = false;
        const double number = QLocale().toDouble(value->FValue, &ok);
        if (!ok)
            return;
        scratch.DataType = ftFloat;
        scratch.SetValue(Value(number));
    } else {
        return;
    }
    const QString &name = tokenizer.GetTokens(3)->FValue;
    TParam *param = RunParams.FindParam(name);
    if (!param)
        param = RunParams.CreateParam(scratch.DataType, name);
    param->DataType = scratch.DataType;
    param->SetValue(scratch.GetValue());
}

} // namespace taviro
