#include "Vmx.Data.DateTime.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Iso8601.h"

#include <QRegularExpression>

namespace vmx {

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
    static const QRegularExpression compactTime(QStringLiteral("\\A\\s*(\\d\\d)(\\d\\d)(\\d\\d)?\\s*\\z"));
    const QRegularExpressionMatch compact = DataType() == ftTime ? compactTime.match(text) : QRegularExpressionMatch();
    const auto value = compact.hasMatch()
                           ? ParseDateTimeText(QStringLiteral("%1:%2:%3")
                                                   .arg(compact.captured(1), compact.captured(2),
                                                        compact.hasCaptured(3) ? compact.captured(3) : QStringLiteral("00")),
                                               ntJulianDay)
                           : ParseDateTimeText(text, ntJulianDay);
    if (!value)
        RaiseConvertError(text, QStringLiteral("date and time"));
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
