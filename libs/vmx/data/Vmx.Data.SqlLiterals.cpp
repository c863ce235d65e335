#include "Vmx.Data.SqlLiterals.h"

#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Value.h"
#include "Vmx.System.DataConversion.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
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
    // A marker is a run of one character followed by a letter, the run one longer than any run
    // of that character in the text: every marker of the written text is then found where it
    // was put, and nothing else is (text before a marker that ends with the same character
    // only makes the run longer, and replace() takes the leftmost match of run and letter,
    // which is the marker's own). A character the text does not hold gives markers of two
    // characters; the one of the shortest longest run keeps the literal short. The depth of
    // the expression is the same however many line breaks there are: SQLite refuses an
    // expression deeper than 1000.
    static const QString candidates = QStringLiteral("\\^~`|#@$%&*!?=+<>{}[]_:;");
    // Each ASCII character's place among the candidates (-1 for none).
    static const std::array<qint8, 128> places = [] {
        std::array<qint8, 128> out;
        out.fill(-1);
        for (qsizetype i = 0; i < candidates.size(); ++i)
            out[candidates.at(i).unicode()] = qint8(i);
        return out;
    }();
    // The longest run of each candidate, in one pass over the text.
    std::array<qsizetype, 24> longest{};
    qsizetype run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        run = i > 0 && value.at(i - 1).unicode() == c ? run + 1 : 1;
        if (c < 128 && places[c] >= 0)
            longest[size_t(places[c])] = std::max(longest[size_t(places[c])], run);
    }
    const size_t best = size_t(std::min_element(longest.begin(), longest.end()) - longest.begin());
    const QString marker(longest[best] + 1, candidates.at(qsizetype(best)));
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
