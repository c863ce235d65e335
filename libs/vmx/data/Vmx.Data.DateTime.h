#pragma once
// The date and time fields of every dataset of the process: their text is always the storage
// layout (yyyy-mm-dd, hh:nn:ss.zzz, or both), whatever the user's locale, and a text assigned
// to them is read by the tolerant date parser.
#include "Vmx.Data.Fields.h"

namespace vmx {

class TDLDateTimeField : public TDateTimeField
{
public:
    explicit TDLDateTimeField(TFieldType type = ftDateTime) : TDateTimeField(type) {}
    // Empty text clears the field; text that reads as no date raises a conversion error.
    void SetAsString(const QString &text) override;
    QString AsString() const override { return GetText(false); }

protected:
    QString GetText(bool displayText) const override;
};

class TDLDateField : public TDLDateTimeField
{
public:
    TDLDateField() : TDLDateTimeField(ftDate) {}
};

class TDLTimeField : public TDLDateTimeField
{
public:
    TDLTimeField() : TDLDateTimeField(ftTime) {}
};

// Makes these the default field classes for date-time, date and time fields.
void RegisterDateTimeFieldClasses();

} // namespace vmx
