/*
 * Keeps a small table of text in memory, built columns first and rows after. The calls that take a
 * column name look up its index and go on to the calls by number, which check the position before
 * they touch a row. These checks are assertions, in force only in builds that keep them, so
 * callers must pass rows and columns that exist.
 */
#include "Vmx.SQLite3.RecordSet.h"

#include "Vmx.AsciiCase.h"

#include <QtGlobal>

namespace vmx {

namespace {

class TRecordSet : public IRecordSet
{
public:
    const QStringList &GetNames() const override { return FNames; }
    const std::vector<QStringList> &GetRecs() const override { return FRecs; }
    int GetRecordCount() const override { return int(FRecs.size()); }
    void Clear() override
    {
        // The names go as well as the rows, so columns have to be added again before the next row.
        FNames.clear();
        FRecs.clear();
    }
    void AddField(const QString &Name) override
    {
        // A row takes its width from FNames when it is appended; a column added later would leave
        // it one value short.
        Q_ASSERT_X(FRecs.empty(), "TRecordSet", "TRecordSet: Adding column is not allowed if result set not empty.");
        FNames.append(Name);
    }
    void Append() override
    {
        QStringList row;
        row.resize(FNames.size());
        FRecs.push_back(std::move(row));
    }
    QString GetValueByName(int RecNo, const QString &FieldName) const override
    {
        return GetValue(RecNo, FieldIndex(FieldName));
    }
    void SetValueByName(int RecNo, const QString &FieldName, const QString &Value) override
    {
        SetValue(RecNo, FieldIndex(FieldName), Value);
    }
    QString GetValue(int RecNo, int FieldNo) const override
    {
        CheckPosition(RecNo, FieldNo);
        return FRecs[size_t(RecNo)].at(FieldNo);
    }
    void SetValue(int RecNo, int FieldNo, const QString &Value) override
    {
        CheckPosition(RecNo, FieldNo);
        FRecs[size_t(RecNo)][FieldNo] = Value;
    }

private:
    int FieldIndex(const QString &Name) const
    {
        int index = -1;
        for (int i = 0; i < FNames.size() && index < 0; ++i)
            if (SameTextAscii(FNames.at(i), Name))
                index = i;
        Q_ASSERT_X(index >= 0, "TRecordSet", "unknown column");
        return index;
    }
    void CheckPosition(int RecNo, int FieldNo) const
    {
        Q_ASSERT(RecNo >= 0 && RecNo < GetRecordCount());
        Q_ASSERT(FieldNo >= 0 && FieldNo < FRecs[size_t(RecNo)].size());
        // Where assertions are compiled out nothing else uses the parameters, and the compiler
        // would warn.
        Q_UNUSED(RecNo);
        Q_UNUSED(FieldNo);
    }

    QStringList FNames;
    std::vector<QStringList> FRecs;
};

} // namespace

IRecordSetPtr CreateRecordSet()
{
    return std::make_shared<TRecordSet>();
}

} // namespace vmx
