#pragma once
// A small query result held as text: column names and rows of strings. Schema questions read
// pragma results through it; no dataset is involved.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vmx {

class IRecordSet
{
public:
    virtual ~IRecordSet() = default;
    virtual const QStringList &GetNames() const = 0;
    virtual const std::vector<QStringList> &GetRecs() const = 0;
    virtual int GetRecordCount() const = 0;
    virtual void Clear() = 0;
    // Only while the set holds no rows.
    virtual void AddField(const QString &Name) = 0;
    // A row of empty values, one per column.
    virtual void Append() = 0;
    // Column names are found ignoring letter case; the first of equal names wins.
    virtual QString GetValueByName(int RecNo, const QString &FieldName) const = 0;
    virtual void SetValueByName(int RecNo, const QString &FieldName, const QString &Value) = 0;
    virtual QString GetValue(int RecNo, int FieldNo) const = 0;
    virtual void SetValue(int RecNo, int FieldNo, const QString &Value) = 0;
};

using IRecordSetPtr = std::shared_ptr<IRecordSet>;

IRecordSetPtr CreateRecordSet();

} // namespace vmx
