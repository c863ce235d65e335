#pragma once
// The date and time fields of every dataset of the process: their text is always the storage
// layout (yyyy-mm-dd, hh:nn:ss.zzz, or both), whatever the user's locale, and a text assigned
// to them is read by the tolerant date parser.
#include "Vmx.Data.Fields.h"

#include <QDateTime>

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

// The value typed into a date editor whose sections hold Shown: each run of digits fills the
// next section (a year takes four digits, every other section two), a separator after a run
// ends its section early, and sections not typed keep what Shown holds. An invalid value when
// the text holds anything but digits and separators, more sections than the editor has, or
// numbers that make no date and time. The grid's date editor and the fields read typed digits
// by it alike.
QDateTime TypedDateTime(const QString &typed, const QDateTime &shown, bool withTime);

// Makes these the default field classes for date-time, date and time fields.
void RegisterDateTimeFieldClasses();

} // namespace vmx
