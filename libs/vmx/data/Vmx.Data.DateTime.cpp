#include "Vmx.Data.DateTime.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Iso8601.h"

#include <QRegularExpression>

namespace vmx {

namespace {

// A time of day with a fraction of its seconds, alone or after an ISO 8601 date, as SQLite's
// time() and datetime() read it: the fraction has as many digits as the user gave it, which a
// value written back from its milliseconds would not keep (10:00:00.5 as 10:00:00.500). Other
// texts are written in the layout the cell holds, so that what is shown entered again matches.
bool readsAsItStands(const QString &text, TFieldType type)
{
    static const QRegularExpression time(QStringLiteral("\\A[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+\\z"));
    static const QRegularExpression dateTime(
        QStringLiteral("\\A[0-9]{4}-[0-9][0-9]-[0-9][0-9][ T][0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+\\z"));
    switch (type) {
    case ftTime: return time.match(text).hasMatch();
    case ftDateTime: return dateTime.match(text).hasMatch();
    default: return false;
    }
}

} // namespace

void TDLDateTimeField::SetAsString(const QString &text)
{
    if (DataSet() && DataSet()->HoldsText(this, text))
        return;
    if (text.isEmpty()) {
        Clear();
        return;
    }
    // What is shown entered again changes nothing: a stored value that is no date shows as
    // it is, and read as a date it would become another value.
    if (!IsNull() && text == GetText(false))
        return;
    // Digits alone in a time field are its hours, minutes and seconds, as they are the year,
    // month and day of a date: never a day number whose time of day would be noon.
    static const QRegularExpression compactTime(QStringLiteral("\\A\\s*([0-9][0-9])([0-9][0-9])([0-9][0-9])?\\s*\\z"));
    const QRegularExpressionMatch compact = DataType() == ftTime ? compactTime.match(text) : QRegularExpressionMatch();
    const auto value = compact.hasMatch()
                           ? ParseDateTimeText(QStringLiteral("%1:%2:%3")
                                                   .arg(compact.captured(1), compact.captured(2),
                                                        compact.hasCaptured(3) ? compact.captured(3) : QStringLiteral("00")),
                                               ntJulianDay)
                           : ParseDateTimeText(text, ntJulianDay);
    if (!value)
        RaiseConvertError(text, QStringLiteral("date and time"));
    // Seconds with a fraction are stored as typed: 10:00:00.5 stays 10:00:00.5.
    const QString trimmed = text.trimmed();
    if (readsAsItStands(trimmed, DataType())) {
        const Value typed(trimmed);
        SetData(&typed);
        return;
    }
    SetAsDateTime(*value);
}

QString TDLDateTimeField::GetText(bool) const
{
    Value v;
    if (!GetData(&v) || v.isEmpty())
        return QString();
    // A record hands out a stored value that is no date as its text.
    if (v.type() == Value::Type::String)
        return v.toString();
    const double days = v.toDateTime();
    switch (DataType()) {
    case ftDate:
        return DateToText(days);
    case ftTime:
        return TimeToText(days);
    default:
        return DateTimeToText(days);
    }
}

void RegisterDateTimeFieldClasses()
{
    RegisterFieldClass(ftDateTime, [](TFieldType) -> std::unique_ptr<TField> {
        return std::make_unique<TDLDateTimeField>();
    });
    RegisterFieldClass(ftDate, [](TFieldType) -> std::unique_ptr<TField> {
        return std::make_unique<TDLDateField>();
    });
    RegisterFieldClass(ftTime, [](TFieldType) -> std::unique_ptr<TField> {
        return std::make_unique<TDLTimeField>();
    });
}

} // namespace vmx
