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

void appendStatements(const QString &Text, qsizetype From, qsizetype To, QStringList &Items)
{
    if (To <= From)
        return;
    QStringList statements;
    SplitSQLStatements(From == 0 && To == Text.size() ? Text : Text.mid(From, To - From), statements);
    for (const QString &statement : statements) {
        const QString trimmed = statement.trimmed();
        if (!trimmed.isEmpty())
            Items.append(trimmed);
    }
}

struct DotLine
{
    qsizetype lineStart;
    qsizetype dot;
    qsizetype lineEnd; // at the line break, or the end of the text
};

} // namespace

QStringList SplitScript(const QString &Text)
{
    // Lines whose first visible character is a dot; only they need the code-or-quote reading.
    std::vector<DotLine> candidates;
    const qsizetype n = Text.size();
    for (qsizetype start = 0; start < n;) {
        qsizetype end = start;
        while (end < n && !isLineBreak(Text.at(end)))
            ++end;
        qsizetype first = start;
        while (first < end && isBlankOrControl(Text.at(first)))
            ++first;
        if (first < end && Text.at(first) == u'.')
            candidates.push_back({start, first, end});
        start = end + (end + 1 < n && Text.at(end) == u'\r' && Text.at(end + 1) == u'\n' ? 2 : 1);
    }

    QStringList items;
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
        appendStatements(Text, segmentStart, line.lineStart, items);
        const QString dotItem = Text.mid(line.lineStart, line.lineEnd - line.lineStart).trimmed();
        if (!dotItem.isEmpty())
            items.append(dotItem);
        segmentStart = line.lineEnd;
    }
    appendStatements(Text, segmentStart, n, items);
    return items;
}

bool IsSQLStatement(const QString &Item)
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
