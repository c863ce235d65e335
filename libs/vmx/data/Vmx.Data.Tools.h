#pragma once
// Small dataset routines: key values of the current record, value arrays, tolerant number
// parsing of texts that come from users and files.
#include "Vmx.Data.Value.h"

#include <QString>

#include <vector>

namespace vmx {

class TDataSet;

// The separators a text was written with (from the user's settings or a detected file layout).
struct TFormatSettings
{
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
};

// The values of the fields named in the ";"-separated list, in list order.
void GetFieldValues(const TDataSet &dataSet, const QString &fieldNames, std::vector<Value> &values);

// Null (or Unassigned) gives no values, an array its elements, any other value one element.
std::vector<Value> VariantToArray(const Value &value);

// An integer, also one written with thousand separators in groups of three ("1,234,567").
bool TryTextToInt64(const QString &text, qint64 &value, const TFormatSettings &settings);
// A number, also with thousand separators or as an accounting negative in parentheses.
bool TryTextToFloat(const QString &text, double &value, const TFormatSettings &settings);

} // namespace vmx
