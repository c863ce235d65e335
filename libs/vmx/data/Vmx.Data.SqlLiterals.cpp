#include "Vmx.Data.SqlLiterals.h"

#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Value.h"
#include "Vmx.Exceptions.h"
#include "Vmx.System.DataConversion.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace vmx {

namespace {

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Format strings are read in the C locale: the user's time separator never reaches SQL.
QString dateText(const QDateTime &dt)
{
    return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString timeText(const QDateTime &dt)
{
    return dt.time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// The shortest sequence of different Candidates that Text does not hold: the first candidate
// it lacks, else the first pair not side by side in it, else the first sequence of three, and
// so on (a text holds fewer
// sequences of a length than it has characters, so that one is found).
QString ScriptMarker(const QString &text, const QString &candidates)
{
    const qsizetype count = candidates.size();
    std::vector<qint8> places(128, -1);
    for (qsizetype i = 0; i < count; ++i)
        places[candidates.at(i).unicode()] = qint8(i);
    const auto place = [&places](QChar c) { return c.unicode() < 128 ? places[c.unicode()] : qint8(-1); };
    std::vector<bool> held(size_t(count), false);
    std::vector<bool> pairs(size_t(count * count), false);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qint8 b = place(text.at(i));
        if (b < 0)
            continue;
        held[size_t(b)] = true;
        if (const qint8 a = i > 0 ? place(text.at(i - 1)) : qint8(-1); a >= 0)
            pairs[size_t(a * count + b)] = true;
    }
    for (qsizetype a = 0; a < count; ++a)
        if (!held[size_t(a)])
            return QString(candidates.at(a));
    for (qsizetype a = 0; a < count; ++a)
        for (qsizetype b = 0; b < count; ++b)
            if (a != b && !pairs[size_t(a * count + b)])
                return QString(candidates.at(a)) + candidates.at(b);
    for (qsizetype length = 3; length <= count; ++length) {
        QSet<QStringView> held;
        qsizetype run = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            run = place(text.at(i)) >= 0 ? run + 1 : 0;
            if (run >= length)
                held.insert(QStringView(text).sliced(i + 1 - length, length));
        }
        // Sequences of different candidates in order, until one is not held.
        const std::function<bool(qsizetype, QString &)> next = [&](qsizetype depth, QString &sequence) {
            if (depth == length)
                return !held.contains(QStringView(sequence));
            for (qsizetype c = 0; c < count; ++c) {
                if (sequence.contains(candidates.at(c)))
                    continue;
                sequence += candidates.at(c);
                if (next(depth + 1, sequence))
                    return true;
                sequence.chop(1);
            }
            return false;
        };
        QString sequence;
        if (next(0, sequence))
            return sequence;
    }
    throw Exception(QStringLiteral("No marker for the script literal"));
}

} // namespace

QString FloatToSQLLiteral(double value)
{
    if (std::isnan(value))
        return QStringLiteral("null");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
    // Negative zero: the sign is a part of the value that a literal of "0" would lose.
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0.0");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // "3" would be read back as an integer; a real value stays real.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

QString TextToSQLLiteral(const QString &value)
{
    if (!value.contains(QChar(0)))
        return quoted(value);
    // A cast of the blob of its bytes would depend on the encoding of the database that reads
    // it; char(0) does not.
    QString out;
    qsizetype at = 0;
    while (at < value.size()) {
        if (!out.isEmpty())
            out += QLatin1String(" || ");
        if (value.at(at) == QChar(0)) {
            qsizetype end = at;
            while (end < value.size() && value.at(end) == QChar(0))
                ++end;
            out += QLatin1String("char(");
            for (qsizetype i = at; i < end; ++i)
                out += i == at ? QLatin1String("0") : QLatin1String(", 0");
            out += QLatin1Char(')');
            at = end;
        } else {
            qsizetype end = value.indexOf(QChar(0), at);
            if (end < 0)
                end = value.size();
            out += quoted(value.sliced(at, end - at));
            at = end;
        }
    }
    return out;
}

QString TextToScriptSQLLiteral(const QString &value)
{
    struct TBreak
    {
        QChar Character;
        QChar Letter;
        int Code;
    };
    static const TBreak breaks[] = {{QChar(0), u'0', 0}, {QChar(13), u'r', 13}, {QChar(10), u'n', 10}};
    bool holds[std::size(breaks)] = {};
    bool any = false;
    for (size_t i = 0; i < std::size(breaks); ++i) {
        holds[i] = value.contains(breaks[i].Character);
        any = any || holds[i];
    }
    if (!any)
        return quoted(value);
    // A marker is one punctuation character the text lacks, or a few different ones that
    // never stand side by side in it, followed by a letter. Its characters all differ and none
    // is a letter, so that no end of a marker is the start of another: every marker of the
    // written text is then found where it was put, and nothing else is, whatever text stands
    // around it. One or two characters serve unless the text holds every pair of them, however
    // long its runs are: the literal stays about as long as the text. The depth of the expression is the same however
    // many line breaks there are: SQLite refuses an expression deeper than 1000.
    static const QString candidates = QStringLiteral("\\^~`|#@$%&*!?=+<>{}[]_:;");
    const QString marker = ScriptMarker(value, candidates);
    QString literal;
    literal.reserve(value.size() + 16);
    for (const QChar c : value) {
        bool replaced = false;
        for (const TBreak &b : breaks)
            if (c == b.Character) {
                literal += marker;
                literal += b.Letter;
                replaced = true;
                break;
            }
        if (!replaced)
            literal += c;
    }
    QString out = quoted(literal);
    for (size_t i = 0; i < std::size(breaks); ++i)
        if (holds[i])
            out = QLatin1String("replace(") + out + QLatin1String(", ") + quoted(marker + breaks[i].Letter)
                  + QLatin1String(", char(") + QString::number(breaks[i].Code) + QLatin1String("))");
    return out;
}

QString Utf8TextToSQLLiteral(const QByteArray &bytes)
{
    if (IsValidUtf8(bytes.constData(), bytes.size()))
        return TextToSQLLiteral(QString::fromUtf8(bytes));
    return QLatin1String("cast(") + BlobToSQLLiteral(bytes) + QLatin1String(" as text)");
}

QString BlobToSQLLiteral(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("x''");
    return BytesToBlobLiteral(bytes);
}

QString StoredValueToSQLLiteral(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Boolean:
    case Value::Type::Int32:
    case Value::Type::Int64:
        return QString::number(value.toInt64());
    case Value::Type::Double:
        return FloatToSQLLiteral(value.toDouble());
    case Value::Type::String:
        return TextToSQLLiteral(value.toString());
    case Value::Type::RawText:
        return Utf8TextToSQLLiteral(value.toBytes());
    case Value::Type::Bytes:
        return BlobToSQLLiteral(value.toBytes());
    default:
        return QStringLiteral("NULL");
    }
}

bool FieldToSQLLiteral(const TField &field, QString &text)
{
    text.clear();
    if (field.IsNull()) {
        text = QStringLiteral("null");
        return true;
    }
    switch (field.DataType()) {
    case ftString:
    case ftMemo:
        text = TextToSQLLiteral(field.AsString());
        return true;
    case ftWideString:
    case ftWideMemo:
        text = TextToSQLLiteral(field.AsWideString());
        return true;
    case ftInteger:
        text = QString::number(field.AsInteger());
        return true;
    case ftLargeint:
        text = QString::number(field.AsLargeInt());
        return true;
    case ftBoolean:
        text = field.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case ftFloat:
    case ftCurrency:
        text = FloatToSQLLiteral(field.AsFloat());
        return true;
    case ftDate:
        text = quoted(dateText(DaysToQDateTime(field.AsDateTime())));
        return true;
    case ftTime:
        text = quoted(timeText(DaysToQDateTime(field.AsDateTime())));
        return true;
    case ftDateTime: {
        const QDateTime dt = DaysToQDateTime(field.AsDateTime());
        text = quoted(dateText(dt) + QLatin1Char(' ') + timeText(dt));
        return true;
    }
    case ftBlob:
    case ftGraphic:
        text = BlobToSQLLiteral(field.AsBytes());
        return true;
    case ftGuid:
        text = quoted(field.AsString());
        return true;
    default:
        return false;
    }
}

} // namespace vmx
