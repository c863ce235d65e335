#include "Vmx.Data.SqlLiterals.h"

#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Value.h"
#include "Vmx.System.DataConversion.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <cmath>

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

} // namespace

QString FloatToSQLLiteral(double value)
{
    if (std::isnan(value))
        return QStringLiteral("null");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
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
    // A marker is a character the text does not hold followed by a letter: every place of that
    // character in the written text is then a marker, and nothing else is.
    QChar escape;
    for (const QChar candidate : QStringLiteral("\\^~`|#@$%&*!?=+<>{}[]_:;"))
        if (!value.contains(candidate)) {
            escape = candidate;
            break;
        }
    if (escape.isNull()) {
        // Text that holds every candidate: its pieces joined with char() of the line breaks.
        QString out;
        qsizetype at = 0;
        while (at < value.size()) {
            if (!out.isEmpty())
                out += QLatin1String(" || ");
            qsizetype end = at;
            const auto isBreak = [](QChar c) { return c == QChar(0) || c == QChar(13) || c == QChar(10); };
            if (isBreak(value.at(at))) {
                // SQLite takes 127 arguments of a function at least.
                QStringList codes;
                while (end < value.size() && isBreak(value.at(end)) && codes.size() < 100)
                    codes << QString::number(value.at(end++).unicode());
                out += QLatin1String("char(") + codes.join(QLatin1String(", ")) + QLatin1Char(')');
            } else {
                while (end < value.size() && !isBreak(value.at(end)))
                    ++end;
                out += quoted(value.sliced(at, end - at));
            }
            at = end;
        }
        return out;
    }
    QString literal;
    literal.reserve(value.size() + 16);
    for (const QChar c : value) {
        bool replaced = false;
        for (const TBreak &b : breaks)
            if (c == b.Character) {
                literal += escape;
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
            out = QLatin1String("replace(") + out + QLatin1String(", ") + quoted(QString(escape) + breaks[i].Letter)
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
