#include "Vmx.Data.DateTime.h"

#include "Vmx.Data.Iso8601.h"

namespace vmx {

void TDLDateTimeField::SetAsString(const QString &text)
{
    if (text.isEmpty()) {
        Clear();
        return;
    }
    const auto value = ParseDateTimeText(text, ntJulianDay);
    if (!value)
        RaiseConvertError(text, QStringLiteral("date and time"));
    SetAsDateTime(*value);
}

QString TDLDateTimeField::GetText(bool) const
{
    Value v;
    if (!GetData(&v) || v.isEmpty())
        return QString();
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
